// The text of a received document: any bytes decode to a text, and a
// GB 18030 document's re-encoding is UTF-16LE with its mark that decodes to
// the same text.
//
// The input is the document's bytes.

#include "Widgets/internal/ZantoTextDecoding.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const ZantoTextDecoding::Encoding encoding = ZantoTextDecoding::detect(bytes);
    const QString text = ZantoTextDecoding::decode(bytes);
    if (encoding == ZantoTextDecoding::Encoding::Utf8)
        check(text == QString::fromUtf8(bytes));
    const std::optional<QByteArray> utf16 = ZantoTextDecoding::reencodeGb18030ToUtf16(bytes);
    if (!utf16)
        return 0;
    check(encoding == ZantoTextDecoding::Encoding::Gb18030);
    check(utf16->size() % 2 == 0 && utf16->startsWith("\xff\xfe"));
    check(ZantoTextDecoding::detect(*utf16) == ZantoTextDecoding::Encoding::Utf16LE);
    check(ZantoTextDecoding::decode(*utf16) == text);
    return 0;
}
