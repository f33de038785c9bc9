// The quoted message inside a message body ("extChatMsgData"), in its flat
// form and the server's nested one: any text parses to a record or to
// nothing, and a record's own JSON reads back as the same record.
//
// The input is the JSON text (UTF-8).

#include "Core/ZantoExtChatMsgData.h"
#include "Core/ZantoRuntimeState.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The log sink would write files: its lines are not what is checked.
    ZantoRuntimeState::setEnableLog(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::shared_ptr<ZantoExtChatMsgData> quote = ZantoExtChatMsgData::parseContentJsonStr(text);
    if (!quote)
        return 0;
    const QString again = quote->getContentJsonStr();
    const std::shared_ptr<ZantoExtChatMsgData> reread = ZantoExtChatMsgData::parseContentJsonStr(again);
    if (!reread || !(*reread == *quote))
        std::abort();
    return 0;
}
