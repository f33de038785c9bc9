// Decodes one unit with every unit kind. A decode that succeeds must read
// back what it decoded when the unit is written again.

#include "Engine/ZantoBasePDU.h"
#include "Engine/ZantoFindEntryRespPDU.h"
#include "Engine/ZantoMessagePDU.h"
#include "Engine/ZantoMessageResPDU.h"
#include "Engine/ZantoSplitedPDU.h"

#include <QtCore/QtEndian>

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void decodeBase(const QByteArray &data)
{
    ZantoBasePDU pdu;
    if (!pdu.decode(data))
        return;
    check(pdu.m_decodeRange().location <= quint64(data.size()));
    // Header and addressee written again equal what was read (the length
    // field aside: the writer leaves it provisional).
    QByteArray again;
    if (!pdu.encode(again))
        return;
    check(quint64(again.size()) == pdu.m_decodeRange().location);
    check(again.mid(4) == data.left(again.size()).mid(4));
}

void decodeJson(const QByteArray &data)
{
    ZantoMessagePDU pdu;
    if (!pdu.decode(data))
        return;
    (void)pdu.msgId();
    (void)pdu.sendObjId();
    (void)pdu.sendObjType();
    (void)pdu.sendName();
    (void)pdu.sendTime();
    (void)pdu.fromAppMoule();
    (void)pdu.fromApp();
    (void)pdu.externalMsgId();
    (void)pdu.receiveId();
    (void)pdu.extJson();
    (void)pdu.tagList();
    (void)pdu.inDatabase();

    QByteArray again;
    if (!pdu.encode(again))
        return;
    ZantoMessageResPDU back;
    check(back.decode(again));
    check(back.jsonData() == pdu.jsonData());
    check(back.m_Sequence() == pdu.m_Sequence());
}

void decodeSplit(const QByteArray &data)
{
    ZantoSplitedPDU pdu;
    if (!pdu.decode(data))
        return;
    check(pdu.m_SequenceIndex() >= 0 && pdu.m_SequenceIndex() < pdu.m_SplitedNum());
    check(pdu.m_BodyLength() == quint64(pdu.m_Body().size()));
    QByteArray again;
    if (!pdu.encode(again))
        return;
    ZantoSplitedPDU back;
    check(back.decode(again));
    check(back.m_Body() == pdu.m_Body());
    check(back.m_OriginalLength() == pdu.m_OriginalLength());
    if (pdu.m_SequenceIndex() == 0)
        check(back.GetOriginalMD5() == pdu.GetOriginalMD5());
}

void decodeEntryResult(const QByteArray &data)
{
    ZantoFindEntryRespPDU pdu;
    if (pdu.decode(data))
        check(pdu.getServerPort() >= 0 && pdu.getServerPort() <= 65535);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte chooses whether the length field is made to match, so
    // both honest and lying lengths are explored.
    const bool fixLength = (bytes[0] & 1) == 0;
    // An exact-size copy: a read past the end is an ASan report.
    QByteArray data(reinterpret_cast<const char *>(bytes) + 1, qsizetype(size - 1));
    if (fixLength && data.size() >= 4)
        qToBigEndian<qint32>(qint32(data.size()), data.data());

    decodeBase(data);
    decodeJson(data);
    decodeSplit(data);
    decodeEntryResult(data);
    return 0;
}
