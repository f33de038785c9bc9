/*
 * Checks the JSON-carrying units byte for byte against hand-built wire::unit bytes rather than
 * against the codec itself. Encoding tests set a fixed sequence so the header is predictable, then
 * compare the whole unit. Decoding tests build units with the wire helpers and read the accessors
 * back. Together they pin the layout (header, optional addressee, four-byte JSON length, compact
 * JSON) and how decoding treats odd value types, malformed JSON and lying length fields. The last
 * test joins both sides: what the outgoing unit writes, the received unit reads.
 */
#include "Engine/ZantoBaseJsonPDU.h"
#include "Engine/ZantoLoginReadyPDU.h"
#include "Engine/ZantoMessagePDU.h"
#include "Engine/ZantoMessageResPDU.h"
#include "Engine/ZantoSocketJsonPDU.h"

#include "ProtocolBytes.h"
#include "support/TestSupport.h"

#include <QtCore/QJsonArray>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

class ZantoBaseJsonPDUTest : public ZantoTestCase
{
};

} // namespace

// Every JSON unit type with an empty body: 26 header bytes, one zero addressee byte and a zero
// four-byte JSON length make 31.
TEST_F(ZantoBaseJsonPDUTest, UnitWithoutJsonIs31Bytes)
{
    struct Case
    {
        const char *name;
        std::unique_ptr<ZantoBaseJsonPDU> pdu;
        quint32 command;
    };
    // Each type carries a fixed command; the acknowledgement's is the chat command with the top
    // bit set.
    Case cases[] = {
        {"chat message", std::make_unique<ZantoSocketJsonPDU>(), 0x20001},
        {"received chat message", std::make_unique<ZantoMessagePDU>(), 0x20001},
        {"acknowledgement", std::make_unique<ZantoMessageResPDU>(), 0x80020001u},
        {"login ready", std::make_unique<ZantoLoginReadyPDU>(), 0x1401},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.pdu->setM_Sequence(wire::sequence());
        EXPECT_EQ(c.pdu->m_Cmd(), c.command);
        QByteArray encoded;
        ASSERT_TRUE(c.pdu->encode(encoded));
        EXPECT_EQ(encoded.toHex(), wire::unit(c.command, wire::u8(0) + wire::be32(0)).toHex());

        // Without the addressee byte: 30.
        c.pdu->setIgnoreToUserName(true);
        encoded.clear();
        ASSERT_TRUE(c.pdu->encode(encoded));
        EXPECT_EQ(encoded.toHex(), wire::unit(c.command, wire::be32(0)).toHex());
    }
    // The base class has no command of its own.
    ZantoBaseJsonPDU base;
    EXPECT_EQ(base.m_Cmd(), 0u);
}

TEST_F(ZantoBaseJsonPDUTest, ChatMessageEncodesCompactJson)
{
    ZantoSocketJsonPDU pdu;
    pdu.setM_Sequence(wire::sequence());
    QJsonObject body;
    // msgId is the hex of the fixed sequence 0xA0..0xAF, which is why the expected text spells
    // a0a1...af.
    body[u"msgId"_s] = pdu.sequence();
    body[u"sendObjId"_s] = u"qev1001"_s;
    body[u"sendObjType"_s] = 1;
    body[u"sendTime"_s] = qint64(1700000000123);
    body[u"receiveId"_s] = u"qev1002"_s;
    body[u"tagList"_s] = QJsonArray{u"singleChat"_s};
    body[u"extJson"_s] = QJsonObject{{u"msgText"_s, u"你好"_s}};
    pdu.setParamdict(body);
    QByteArray encoded;
    ASSERT_TRUE(pdu.encode(encoded));

    // QJsonObject keeps its keys sorted.
    const QByteArray json = u"{\"extJson\":{\"msgText\":\"你好\"},\"msgId\":\"a0a1a2a3a4a5a6a7a8a9aaabacadaeaf\","
                            "\"receiveId\":\"qev1002\",\"sendObjId\":\"qev1001\",\"sendObjType\":1,"
                            "\"sendTime\":1700000000123,\"tagList\":[\"singleChat\"]}"_s.toUtf8();
    // The JSON is preceded by its byte length in four big-endian bytes, with no trailing newline.
    EXPECT_EQ(encoded, wire::unit(0x20001, wire::u8(0) + wire::jsonBody(json)));

    // With the sender's id in the addressee (a unit sent whole just over the
    // split threshold).
    pdu.setToUserName(u"qev1001"_s);
    encoded.clear();
    ASSERT_TRUE(pdu.encode(encoded));
    // shortText writes a length byte of 7 and then the seven bytes, so the unit grows by 7 over
    // the empty addressee.
    EXPECT_EQ(encoded, wire::unit(0x20001, wire::shortText("qev1001") + wire::jsonBody(json)));
}

TEST_F(ZantoBaseJsonPDUTest, AcknowledgementAndLoginReadyBodies)
{
    ZantoMessageResPDU ack;
    ack.setM_Sequence(wire::sequence(0x10)); // the received unit's sequence
    // A QVariantMap is written in sorted key order too, so callBack comes first.
    ack.setParamdict(QVariantMap{{u"msgId"_s, u"m1"_s}, {u"tag"_s, u"singleChat"_s},
                                 {u"callBack"_s, u"1"_s}, {u"success"_s, u"1"_s}});
    QByteArray encoded;
    ASSERT_TRUE(ack.encode(encoded));
    EXPECT_EQ(encoded, wire::unit(0x80020001u, wire::u8(0) + wire::jsonBody(
        R"({"callBack":"1","msgId":"m1","success":"1","tag":"singleChat"})"), wire::sequence(0x10)));

    ZantoLoginReadyPDU ready;
    ready.setM_Sequence(wire::sequence());
    ready.setParamdict(QJsonObject{{u"ver"_s, u"1.0.0"_s}, {u"sId"_s, u"qev1001"_s}});
    encoded.clear();
    ASSERT_TRUE(ready.encode(encoded));
    EXPECT_EQ(encoded, wire::unit(0x1401, wire::u8(0) + wire::jsonBody(R"({"sId":"qev1001","ver":"1.0.0"})")));
}

TEST_F(ZantoBaseJsonPDUTest, AcknowledgementBodyIsTheCompactWritersText)
{
    struct Case
    {
        QString msgId;
        bool success;
        QString tag;
    };
    // Each row compares setAcknowledgement with the same object passed through setParamdict, so
    // both paths must give identical bytes. The rows cover quotes, backslashes, non-ASCII text, a
    // newline, an empty msgId and an empty tag.
    const Case cases[] = {
        {u"0123456789abcdef0123456789abcdef"_s, true, u"singleChat"_s},
        {u"m1"_s, false, u"groupChat"_s},
        {u"m2"_s, true, QString()},
        {QString(), false, QString()},
        {u"m\"3"_s, true, u"singleChat"_s},
        {u"m4"_s, true, u"t\\ag"_s},
        {QString::fromUtf16(u"消息5"), true, QString::fromUtf16(u"标签")},
        {u"m6\n"_s, false, u"tag"_s},
    };
    for (const Case &c : cases) {
        QJsonObject body{{u"msgId"_s, c.msgId}, {u"callBack"_s, u"1"_s}, {u"success"_s, c.success ? u"1"_s : u"0"_s}};
        // An empty tag leaves the key out entirely rather than writing an empty string.
        if (!c.tag.isEmpty())
            body.insert(u"tag"_s, c.tag);
        ZantoMessageResPDU expected;
        expected.setM_Sequence(wire::sequence(0x10));
        expected.setParamdict(body);
        ZantoMessageResPDU ack;
        ack.setM_Sequence(wire::sequence(0x10));
        ack.setAcknowledgement(c.msgId, c.success, c.tag);
        QByteArray want, got;
        ASSERT_TRUE(expected.encode(want));
        ASSERT_TRUE(ack.encode(got));
        EXPECT_EQ(got, want) << qPrintable(c.msgId);
        // getParamDict must give back the same object, with success written as the text 1 or 0.
        EXPECT_EQ(ack.getParamDict(), std::optional<QJsonObject>(body)) << qPrintable(c.msgId);
    }
}

TEST_F(ZantoBaseJsonPDUTest, ReceivedChatMessageAnswersEveryKey)
{
    const QByteArray json = R"({"msgId":"m-1","sendObjId":"qev1002","sendObjType":1,"sendName":"李四",)"
                            R"("sendTime":1700000000123,"fromAppMoule":"chat","fromApp":"ZantoSDK",)"
                            R"("externalMsgId":"e-1","receiveId":"qev1001","extJson":{"msgType":1,"msgText":"hi"},)"
                            R"("tagList":["singleChat","extra"],"inDatabase":1})";
    // The addressee here is the sender's id, read into toUserName as raw bytes.
    const QByteArray data = wire::unit(0x20001, wire::shortText("qev1002") + wire::jsonBody(json), wire::sequence(0x30));
    ZantoMessagePDU pdu;
    ASSERT_TRUE(pdu.decode(data));
    EXPECT_EQ(pdu.m_Sequence(), wire::sequence(0x30));
    EXPECT_EQ(pdu.toUserName(), QByteArray("qev1002"));
    // jsonData answers the bytes as received, in wire key order, not a re-serialised copy.
    EXPECT_EQ(pdu.jsonData(), json);
    EXPECT_EQ(pdu.msgId(), u"m-1"_s);
    EXPECT_EQ(pdu.sendObjId(), u"qev1002"_s);
    EXPECT_EQ(pdu.sendObjType(), 1);
    EXPECT_EQ(pdu.sendName(), u"李四"_s);
    EXPECT_EQ(pdu.sendTime(), 1700000000123);
    EXPECT_EQ(pdu.fromAppMoule(), u"chat"_s);
    EXPECT_EQ(pdu.fromApp(), u"ZantoSDK"_s);
    EXPECT_EQ(pdu.externalMsgId(), u"e-1"_s);
    EXPECT_EQ(pdu.receiveId(), u"qev1001"_s);
    EXPECT_EQ(pdu.extJson().value(u"msgText"_s).toString(), u"hi"_s);
    EXPECT_EQ(pdu.tagList(), (QStringList{u"singleChat"_s, u"extra"_s}));
    EXPECT_EQ(pdu.inDatabase(), 1);
}

TEST_F(ZantoBaseJsonPDUTest, ReceivedValuesOfOtherTypesReadSafely)
{
    struct Case
    {
        const char *name;
        QByteArray json;
        qint64 sendTime;
        QString msgId;
        qint64 sendObjType;
    };
    // Each row traces one conversion. 1700000000123.0 and 1700000000123.75 both become
    // 1700000000123, so the fraction is dropped. The texts "1700000000123" and "2" are parsed as
    // numbers. A numeric msgId 12 becomes the text 12. Arrays, objects, null and 1e300 fall back
    // to zero or empty.
    const Case cases[] = {
        {"absent", "{}", 0, QString(), 0},
        {"floating-point time", R"({"sendTime":1700000000123.0,"msgId":12})", 1700000000123, u"12"_s, 0},
        {"fractional time", R"({"sendTime":1700000000123.75})", 1700000000123, QString(), 0},
        {"time as text", R"({"sendTime":"1700000000123","sendObjType":"2"})", 1700000000123, QString(), 2},
        {"wrong types", R"({"sendTime":[1],"msgId":{"a":1},"sendObjType":null,"tagList":"x","extJson":"y"})", 0,
         QString(), 0},
        {"huge number", R"({"sendTime":1e300})", 0, QString(), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZantoMessagePDU pdu;
        ASSERT_TRUE(pdu.decode(wire::unit(0x20001, wire::u8(0) + wire::jsonBody(c.json))));
        EXPECT_EQ(pdu.sendTime(), c.sendTime);
        EXPECT_EQ(pdu.msgId(), c.msgId);
        EXPECT_EQ(pdu.sendObjType(), c.sendObjType);
        // No row supplies a usable tagList or extJson, so both stay empty.
        EXPECT_TRUE(pdu.tagList().isEmpty());
        EXPECT_TRUE(pdu.extJson().isEmpty());
    }
}

TEST_F(ZantoBaseJsonPDUTest, MalformedOrNonObjectJsonAnswersNil)
{
    // A truncated object, an array, a bare string, and bytes that are not UTF-8.
    for (const QByteArray &json : {QByteArray("{\"msgId\":"), QByteArray("[1,2]"), QByteArray("\"text\""),
                                   QByteArray("\xff\xfe")}) {
        SCOPED_TRACE(json.constData());
        ZantoMessagePDU pdu;
        // The unit itself is well formed, so decode still succeeds; only the dictionary is absent.
        ASSERT_TRUE(pdu.decode(wire::unit(0x20001, wire::u8(0) + wire::jsonBody(json))));
        EXPECT_FALSE(pdu.getParamDict().has_value());
        EXPECT_TRUE(pdu.msgId().isEmpty());
        EXPECT_EQ(pdu.sendTime(), 0);
    }
    // No JSON at all: an empty dictionary.
    ZantoMessagePDU empty;
    ASSERT_TRUE(empty.decode(wire::unit(0x20001, wire::u8(0) + wire::be32(0))));
    // has_value separates this case from the malformed ones above, which answer no value at all.
    ASSERT_TRUE(empty.getParamDict().has_value());
    EXPECT_TRUE(empty.getParamDict()->isEmpty());
}

TEST_F(ZantoBaseJsonPDUTest, JsonLengthThatLiesIsRefused)
{
    struct Case
    {
        const char *name;
        QByteArray afterHeader;
    };
    // The rows declare 10 bytes with only 2 present, use 0xFFFFFFF0 as a negative length, cut the
    // length field to 2 bytes, omit it, or claim 0x7FFFFFFF bytes. Each must make decode fail
    // rather than read past the data.
    const Case cases[] = {
        {"length past the end", wire::u8(0) + wire::be32(10) + "{}"},
        {"negative length", wire::u8(0) + wire::be32(0xFFFFFFF0u) + "{}"},
        {"length field cut", wire::u8(0) + QByteArray::fromHex("0000")},
        {"no length field", wire::u8(0)},
        {"huge length", wire::u8(0) + wire::be32(0x7FFFFFFF) + "{}"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray unit = wire::unit(0x20001, c.afterHeader);
        const QByteArray exact(unit.constData(), unit.size());
        ZantoMessagePDU pdu;
        EXPECT_FALSE(pdu.decode(exact));
    }
}

TEST_F(ZantoBaseJsonPDUTest, WrittenUnitReadsBack)
{
    ZantoSocketJsonPDU out;
    // The outgoing chat unit has no addressee set, yet it still writes the empty addressee byte
    // that the received unit's decoder expects.
    out.setParamdict(QVariantMap{{u"msgId"_s, out.sequence()}, {u"sendTime"_s, qint64(1700000000999)},
                                 {u"tagList"_s, QStringList{u"singleChat"_s}}});
    QByteArray encoded;
    ASSERT_TRUE(out.encode(encoded));
    ZantoMessagePDU in;
    ASSERT_TRUE(in.decode(encoded));
    // The sequence travels in the header, so both sides agree on it without any JSON key.
    EXPECT_EQ(in.m_Sequence(), out.m_Sequence());
    EXPECT_EQ(in.msgId(), out.sequence());
    EXPECT_EQ(in.sendTime(), 1700000000999);
    EXPECT_EQ(in.tagList(), QStringList{u"singleChat"_s});

    // An acknowledgement from the server is matched by its header sequence.
    ZantoMessageResPDU ack;
    // sequence() is the hex of the header bytes, so the text compares equal to the sender's.
    ASSERT_TRUE(ack.decode(wire::unit(0x80020001u, wire::u8(0) + wire::jsonBody(R"({"success":"1"})"),
                                      out.m_Sequence())));
    EXPECT_EQ(ack.sequence(), out.sequence());
}
