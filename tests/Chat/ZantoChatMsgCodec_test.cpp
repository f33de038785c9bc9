/*
 * Pins down the chat message codec's outputs: the twelve-key socket body, the stored record and
 * its extJson, the bare content keys, the summary texts and the HTTP send parameters. It also
 * checks against the message store that a written record reads back as the message that was sent.
 * Each send case pairs a message and a context with its expected content keys. body() prefixes the
 * fixed header keys so that whole JSON objects can be compared regardless of key order.
 * convertToMessageData is also checked for what it changes on the message passed to it.
 */
#include "Messages/Rows/ZantoChatMsgCodec.h"

#include "support/TestSupport.h"

#include "Core/ZantoRuntimeState.h"
#include "Databases/ZantoDatabaseUtil.h"
#include "Databases/ZantoMessageDataMng.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QTimeZone>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Parses a JSON object; a syntax error fails the current test and prints the offending text, and a
// document that is not an object yields an empty object.
QJsonObject parse(const QString &json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json.toStdString();
    return doc.object();
}

// Used only to print bodies in failure messages, in compact form so that each fits on one line.
std::string dump(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// A single-chat context whose numeric ids are all distinct, so a key that carries the wrong id
// shows up as a mismatch against kHeader.
ZantoChatMsgContext singleContext()
{
    ZantoChatMsgContext c;
    c.qevUserId = u"u-me"_s;
    c.nickName = u"小明"_s;
    c.headIcon = u"http://img.test/me.png"_s;
    c.tagCode = u"singleChat"_s;
    c.chatId = u"chat-1"_s;
    c.sendName = u"小明"_s;
    c.toQevUserId = u"u-peer"_s;
    c.fromUserType = 1;
    c.fromUserPid = 11;
    c.fromChildPid = 12;
    c.toUserId = 21;
    c.toUserType = 2;
    c.toUserPid = 22;
    c.toChildPid = 23;
    c.clazzId = 7;
    return c;
}

// Keeps the single context's sender and ids; only the chat, the sender name and the group id
// change, the peer id becomes a null string, and mentions are accepted.
ZantoChatMsgContext groupContext()
{
    ZantoChatMsgContext c = singleContext();
    c.tagCode = u"groupChat"_s;
    c.chatId = u"chat-g"_s;
    c.sendName = u"三年二班"_s;
    c.groupId = u"g-1"_s;
    c.toQevUserId = QString();
    c.acceptsMentions = true;
    return c;
}

// The keys every body carries from the screen.
const char *const kHeader = R"("fromUserPid":11,"fromChildPid":12,"fromUserType":1,"toUserId":21,)"
                            R"("toUserPid":22,"toChildPid":23,"pType":2,"clazzId":7,"logoUrl":"http://img.test/me.png")";

// Wraps the header keys and the given content keys into one object; contentKeys must be
// comma-separated key-value pairs without braces, so "msgType":1 gives the header keys followed by
// msgType 1.
QJsonObject body(const QString &contentKeys)
{
    return parse(u"{"_s + QString::fromLatin1(kHeader) + u","_s + contentKeys + u"}"_s);
}

// A sent message of the given type whose 32-character msgId is reused as its sequence, with a
// fixed time of 1700000000123 ms since the epoch, which the socket body must carry unchanged as
// sendTime.
ZantoChatMsgData message(int type)
{
    ZantoChatMsgData m;
    m.msgId = u"0123456789abcdef0123456789abcdef"_s;
    m.sequence = m.msgId;
    m.msgType = type;
    m.isSender = true;
    m.msgTime = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123LL, Qt::UTC);
    return m;
}

// One kind of message to send, with the expected keys of the socket body and of the stored body,
// the record's receive id, and the mentions and quote flag that the conversion must leave on the
// message.
struct SendCase
{
    const char *name;
    ZantoChatMsgData msg;
    ZantoChatMsgContext ctx;
    QString sentContent;  // content keys of the socket/stored body (plus "title")
    QString storedOnly;   // keys only the stored body has ("" for none)
    // Expected receiveId of the stored record: the peer id in single chats, and an empty but not
    // null string in group chats, whose context peer id is null.
    QString receiveId;
    QStringList atUserIdsAfter;
    bool quoteAfter = false;
};

QList<SendCase> sendCases()
{
    QList<SendCase> cases;
    {
        ZantoChatMsgData m = message(1);
        m.msgText = u"你好$1$ 看 http://a.test/x 🙂"_s;
        // The text passes through unchanged, with its $1$ code and its link; the title is the
        // sender nickname, a colon, and then the text.
        cases.append({"text with emoji code and link", m, singleContext(),
                      uR"("title":"小明:你好$1$ 看 http://a.test/x 🙂","msgType":1,"msgText":"你好$1$ 看 http://a.test/x 🙂","duration":0)"_s,
                      u""_s, u"u-peer"_s, {}, false});
    }
    {
        ZantoChatMsgData m = message(2);
        m.pic = u"chat/p.jpg"_s;
        m.picsTip = u"300,200"_s;
        // The size tip is written under both picsTip and picTips.
        cases.append({"picture before upload", m, singleContext(),
                      uR"("title":"小明:[图片]","msgType":2,"pic":"chat/p.jpg","picsTip":"300,200","picTips":"300,200","duration":0)"_s,
                      u""_s, u"u-peer"_s, {}, false});
    }
    {
        ZantoChatMsgData m = message(3);
        m.sound = u"http://up.test/v.amr"_s;
        m.duration = 12;
        cases.append({"voice", m, singleContext(),
                      uR"("title":"小明:[语音]","msgType":3,"sound":"http://up.test/v.amr","duration":12)"_s, u""_s,
                      u"u-peer"_s, {}, false});
    }
    {
        ZantoChatMsgData m = message(5);
        m.docName = u"报告.pdf"_s;
        m.docType = u"pdf"_s;
        m.docSize = u"1.2M"_s;
        m.docUrl = u"http://up.test/r.pdf"_s;
        cases.append({"file", m, singleContext(),
                      uR"("title":"小明:[文件]","msgType":5,"duration":0,"fileName":"报告.pdf","fileType":"pdf","fileSize":"1.2M","fileUrl":"http://up.test/r.pdf")"_s,
                      u""_s, u"u-peer"_s, {}, false});
    }
    {
        ZantoChatMsgData m = message(1);
        m.msgText = u"@所有人 @李雷 开会"_s;
        ZantoChatMsgContext c = groupContext();
        c.atUserIds = {u"u-2"_s, u"all"_s, u"u-3"_s};
        // Three ids that include all collapse to just all, both in the stored body and on the
        // message; the socket body carries no mentions.
        cases.append({"group text mentioning everyone collapses to all", m, c,
                      uR"("title":"小明:@所有人 @李雷 开会","msgType":1,"msgText":"@所有人 @李雷 开会","duration":0)"_s,
                      uR"("atUserIds":["all"])"_s, u""_s, {u"all"_s}, false});
    }
    {
        ZantoChatMsgData m = message(1);
        m.msgText = u"@李雷 @韩梅梅"_s;
        ZantoChatMsgContext c = groupContext();
        c.atUserIds = {u"u-2"_s, u"u-3"_s};
        cases.append({"group text mentioning two", m, c,
                      uR"("title":"小明:@李雷 @韩梅梅","msgType":1,"msgText":"@李雷 @韩梅梅","duration":0)"_s,
                      uR"("atUserIds":["u-2","u-3"])"_s, u""_s, {u"u-2"_s, u"u-3"_s}, false});
    }
    {
        ZantoChatMsgData m = message(2);
        m.pic = u"http://up.test/p.jpg"_s;
        m.picsTip = u"100,100"_s;
        ZantoChatMsgContext c = groupContext();
        c.atUserIds = {u"u-2"_s};
        // Mentions are set on the context, but the picture keeps none: no atUserIds are stored and
        // none are left on the message.
        cases.append({"group picture never stores mentions", m, c,
                      uR"("title":"小明:[图片]","msgType":2,"pic":"http://up.test/p.jpg","picsTip":"100,100","picTips":"100,100","duration":0)"_s,
                      u""_s, u""_s, {}, false});
    }
    {
        ZantoChatMsgData m = message(1);
        m.msgText = u"同意"_s;
        ZantoChatMsgContext c = groupContext();
        c.quoteMsgId = u"q-1"_s;
        c.quoteData = std::make_shared<ZantoExtChatMsgData>();
        c.quoteData->senderNickName = u"李雷"_s;
        c.quoteData->msgType = 1;
        c.quoteData->msgText = u"明天见"_s;
        // The quote appears only in the stored body, as isQuoteMessage, the quoted msgId and the
        // quoted message as a JSON string; the message itself is marked as a quote.
        cases.append({"group text with a pending quote", m, c,
                      uR"("title":"小明:同意","msgType":1,"msgText":"同意","duration":0)"_s,
                      uR"("isQuoteMessage":1,"extActionMsgId":"q-1","extChatMsgData":"{\"isSender\":false,\"msgText\":\"明天见\",\"msgType\":1,\"senderNickName\":\"李雷\"}")"_s,
                      u""_s, {}, true});
    }
    {
        ZantoChatMsgData m = message(1);
        m.msgText = u"again"_s;
        m.sequence = u"fedcba9876543210fedcba9876543210"_s;
        m.status = 2;
        // Status 2 with a sequence that differs from msgId: both bodies carry msgId unchanged and
        // carry the new sequence as externalMsgId.
        cases.append({"resend keeps msgId with a new sequence", m, singleContext(),
                      uR"("title":"小明:again","msgType":1,"msgText":"again","duration":0)"_s, u""_s, u"u-peer"_s, {},
                      false});
    }
    return cases;
}

} // namespace

TEST(ZantoChatMsgCodec, SocketBodyStoredRecordAndExtJsonOfEveryKind)
{
    for (SendCase c : sendCases()) {
        SCOPED_TRACE(c.name);
        const QJsonObject sent = body(c.sentContent);

        const QJsonObject pdu = ZantoChatMsgCodec::getPDUWithChatMsgData(c.msg, c.ctx);
        // Exactly the twelve keys checked one by one below; any extra key fails here.
        EXPECT_EQ(pdu.size(), 12) << dump(pdu);
        EXPECT_EQ(pdu.value("msgId"_L1).toString(), c.msg.msgId);
        EXPECT_EQ(pdu.value("sendObjId"_L1).toString(), u"u-me");
        EXPECT_EQ(pdu.value("sendObjType"_L1).toInt(-1), 1);
        EXPECT_EQ(pdu.value("sendName"_L1).toString(), c.ctx.sendName);
        EXPECT_EQ(pdu.value("sendTime"_L1).toDouble(), 1'700'000'000'123.0);
        EXPECT_EQ(pdu.value("fromAppMoule"_L1).toString(), u"chat");
        EXPECT_EQ(pdu.value("fromApp"_L1).toString(), u"ZantoSDK");
        EXPECT_EQ(pdu.value("externalMsgId"_L1).toString(), c.msg.sequence);
        EXPECT_EQ(pdu.value("receiveId"_L1).toString(), c.ctx.toQevUserId);
        EXPECT_EQ(pdu.value("tagList"_L1).toArray(), QJsonArray{c.ctx.tagCode});
        EXPECT_EQ(pdu.value("inDatabase"_L1).toInt(-1), 1);
        EXPECT_EQ(pdu.value("extJson"_L1).toObject(), sent) << dump(pdu.value("extJson"_L1).toObject());
        EXPECT_EQ(ZantoChatMsgCodec::getExtJson(c.msg, c.ctx), sent);

        // A copy, because the conversion changes the message it is given, while the checks below
        // compare against the untouched c.msg.
        ZantoChatMsgData msg = c.msg;
        const ZantoMessageData record = ZantoChatMsgCodec::convertToMessageData(msg, c.ctx);
        EXPECT_EQ(record.userId, u"u-me");
        EXPECT_EQ(record.userType, 1);
        EXPECT_EQ(record.msgId, c.msg.msgId);
        EXPECT_EQ(record.sendObjId, u"u-me");
        EXPECT_EQ(record.sendObjType, 1);
        EXPECT_EQ(record.sendName, c.ctx.sendName);
        EXPECT_EQ(record.sendTime, c.msg.msgTime);
        EXPECT_EQ(record.fromAppMoule, u"chat");
        EXPECT_EQ(record.fromApp, u"ZantoSDK");
        EXPECT_EQ(record.status, c.msg.status);
        EXPECT_EQ(record.externalMsgId, c.msg.sequence);
        EXPECT_EQ(record.receiveId, c.receiveId);
        // QString equality treats null and empty as equal, so this line separately rules out a
        // null receive id.
        EXPECT_FALSE(record.receiveId.isNull());
        EXPECT_EQ(record.inDatabase, 1);
        // tagList is stored as JSON array text, for example ["singleChat"].
        EXPECT_EQ(record.tagList, u"[\"%1\"]"_s.arg(c.ctx.tagCode));
        EXPECT_EQ(record.chatId, c.ctx.chatId);

        // The stored body is the socket body plus the case's stored-only keys, which replace any
        // keys of the same name.
        QJsonObject stored = sent;
        if (!c.storedOnly.isEmpty()) {
            const QJsonObject extra = parse(u"{"_s + c.storedOnly + u"}"_s);
            for (auto it = extra.begin(); it != extra.end(); ++it)
                stored.insert(it.key(), it.value());
        }
        EXPECT_EQ(parse(record.extJson), stored) << record.extJson.toStdString();

        // The side effects on the shown message.
        EXPECT_EQ(msg.atUserIds, c.atUserIdsAfter);
        EXPECT_EQ(msg.isQuoteMessage, c.quoteAfter);
        if (c.quoteAfter) {
            EXPECT_EQ(msg.extActionMsgId, u"q-1");
            ASSERT_TRUE(msg.extChatMsgData);
            EXPECT_EQ(*msg.extChatMsgData, *c.ctx.quoteData);
        }
    }
}

// message(1) has no text, so only duration and msgType remain; QJsonObject lists its keys in
// sorted order.
TEST(ZantoChatMsgCodec, NilContentValuesAreAbsentButDurationIsAlwaysThere)
{
    const QJsonObject content = ZantoChatMsgCodec::getMsgExtJson(message(1));
    EXPECT_EQ(content.keys(), (QStringList{u"duration"_s, u"msgType"_s}));
}

TEST(ZantoChatMsgCodec, SummaryTexts)
{
    struct Case
    {
        const char *name;
        int type;
        bool own;
        bool group;
        QString text;
        QString tip;
        QString lastMsg;
        QString title;        // with nickname "小明"
        QString bareTitle;    // without nickname
    };
    // Only a received group message gets the sender nickname prefixed in lastMsg. Tips (type 4)
    // use their tip text and fall back to the message text. An unknown type gives null strings,
    // and empty text gives a null lastMsg but a prefixed title.
    const QList<Case> cases = {
        {"own text", 1, true, false, u"hi"_s, {}, u"hi"_s, u"小明:hi"_s, u"hi"_s},
        {"received group text", 1, false, true, u"hi"_s, {}, u"李雷:hi"_s, u"小明:hi"_s, u"hi"_s},
        {"own group text", 1, true, true, u"hi"_s, {}, u"hi"_s, u"小明:hi"_s, u"hi"_s},
        {"picture", 2, true, false, {}, {}, u"[图片]"_s, u"小明:[图片]"_s, u"[图片]"_s},
        {"received group voice", 3, false, true, {}, {}, u"李雷:[语音]"_s, u"小明:[语音]"_s, u"[语音]"_s},
        {"voice", 3, false, false, {}, {}, u"[语音]"_s, u"小明:[语音]"_s, u"[语音]"_s},
        {"file", 5, true, false, {}, {}, u"[文件]"_s, u"小明:[文件]"_s, u"[文件]"_s},
        {"tip is never prefixed", 4, true, false, u"text"_s, u"你撤回了一条消息"_s, u"text"_s,
         u"你撤回了一条消息"_s, u"你撤回了一条消息"_s},
        {"tip without tip text titles its text", 4, true, true, u"群公告"_s, {}, u"群公告"_s, u"群公告"_s,
         u"群公告"_s},
        {"announcement", 6, true, false, u"notice"_s, {}, u"notice"_s, u"小明:notice"_s, u"notice"_s},
        {"unknown kind", 9, true, false, u"x"_s, {}, QString(), QString(), QString()},
        {"empty text", 1, true, false, u""_s, {}, QString(), u"小明:"_s, u""_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZantoChatMsgData m = message(c.type);
        m.isSender = c.own;
        m.msgText = c.text;
        m.msgTip = c.tip;
        m.senderNickName = u"李雷"_s;
        const ZantoChatMsgContext ctx = c.group ? groupContext() : singleContext();
        EXPECT_EQ(ZantoChatMsgCodec::getLastMsg(m, ctx), c.lastMsg);
        // The line above treats null and empty as equal; this line tells them apart.
        EXPECT_EQ(ZantoChatMsgCodec::getLastMsg(m, ctx).isNull(), c.lastMsg.isNull());
        EXPECT_EQ(ZantoChatMsgCodec::getTitleByChatMsgData(m, u"小明"_s), c.title);
        EXPECT_EQ(ZantoChatMsgCodec::getTitleByChatMsgData(m, QString()), c.bareTitle);
    }
}

TEST(ZantoChatMsgCodec, HttpSendParameters)
{
    ZantoChatMsgData m = message(1);
    m.msgText = u"hi"_s;
    m.sequence = u"seq-2"_s;
    ZantoChatMsgContext single = singleContext();
    single.tagCode = u"qevSingleChat"_s;
    // Here fromAppMoule carries the tag code qevSingleChat, the extJson title has no nickname
    // prefix, and toAppUserId is the context's toUserId, 21.
    EXPECT_EQ(ZantoChatMsgCodec::httpRequestUrl(single), u"/msg/sendSingleChatMessage.htm");
    EXPECT_EQ(ZantoChatMsgCodec::getHttpRequestParams(m, single),
              parse(uR"({"fromAppMoule":"qevSingleChat","fromApp":"ZantoSDK","inDatabase":1,"needPush":1,
                 "receiveId":"u-peer","sendName":"小明","sendObjId":"u-me","tempMsgId":"seq-2",
                 "extJson":{"title":"hi","logoUrl":"http://img.test/me.png","toAppUserId":21,
                            "msgType":1,"msgText":"hi","duration":0}})"_s));

    ZantoChatMsgContext group = groupContext();
    group.atUserIds = {u"u-2"_s};
    group.quoteMsgId = u"q-1"_s;
    group.quoteData = std::make_shared<ZantoExtChatMsgData>();
    // Run for its effect on m, which the first test shows: the conversion sets the mentions and
    // quote on the message. The returned record is not used.
    ZantoMessageData stored = ZantoChatMsgCodec::convertToMessageData(m, group);
    Q_UNUSED(stored);
    EXPECT_EQ(ZantoChatMsgCodec::httpRequestUrl(group), u"/msg/groupMsgSend.htm");
    // In a group the receive id is the group id and the title keeps the nickname prefix. The
    // mentions go out as atIds, and the quoted msgId goes out as specialMsgId with specialType 2.
    EXPECT_EQ(ZantoChatMsgCodec::getHttpRequestParams(m, group),
              parse(uR"({"fromAppMoule":"groupChat","fromApp":"ZantoSDK","inDatabase":1,"needPush":1,
                 "receiveId":"g-1","sendName":"三年二班","sendObjId":"u-me","tempMsgId":"seq-2",
                 "extJson":{"title":"小明:hi","groupId":"g-1","msgType":1,"msgText":"hi","duration":0,
                            "atIds":["u-2"],"specialType":2,"specialMsgId":"q-1"}})"_s));
}

TEST(ZantoChatMsgCodec, StoredBodyAfterUploadAddsTheLocalPath)
{
    ZantoChatMsgData m = message(2);
    m.pic = u"http://up.test/p.jpg"_s;
    m.picsTip = u"10,20"_s;
    // The stored body after upload keeps the socket body's extJson and adds only localPath;
    // storedExtJsonAfterUpload returns it as text, hence the parse.
    const QJsonObject pdu = ZantoChatMsgCodec::getPDUWithChatMsgData(m, singleContext());
    QJsonObject expected = pdu.value("extJson"_L1).toObject();
    expected.insert("localPath"_L1, u"u-me/chat/p.jpg"_s);
    EXPECT_EQ(parse(ZantoChatMsgCodec::storedExtJsonAfterUpload(pdu, u"u-me/chat/p.jpg"_s)), expected);
}

class ZantoChatMsgCodecStore : public ZantoTestCase
{
protected:
    // The runtime avatar differs from the context's headIcon, so headUrl below shows whether the
    // reader took the current avatar or the body's logoUrl.
    void SetUp() override
    {
        ZantoTestCase::SetUp();
        ZantoDatabaseUtil::resetConnections();
        ZantoRuntimeState::setQevUserId(u"u-me"_s);
        ZantoRuntimeState::setHeadIcon(u"http://img.test/me-now.png"_s);
        ZantoDatabaseUtil::shareDatabaseUtil();
    }
    void TearDown() override
    {
        ZantoDatabaseUtil::resetConnections();
        ZantoTestCase::TearDown();
    }
};

// What the writer stores, the store's reader turns back into the message
// the row showed.
TEST_F(ZantoChatMsgCodecStore, WriterAndReaderAgree)
{
    ZantoMessageDataMng *store = ZantoMessageDataMng::shareMessageDataMng();
    for (SendCase c : sendCases()) {
        SCOPED_TRACE(c.name);
        ZantoChatMsgData sent = c.msg;
        sent.senderNickName = u"小明"_s;
        auto record = std::make_shared<ZantoMessageData>(ZantoChatMsgCodec::convertToMessageData(sent, c.ctx));
        ASSERT_TRUE(store->updateMessageTable(record));

        // Read back under the sender's own user type, so the row counts as the user's own.
        const ZantoChatMsgDataPtr read = store->getChatMessageByMsgId(sent.msgId, c.ctx.fromUserType);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->msgId, sent.msgId);
        EXPECT_EQ(read->sequence, sent.sequence);
        EXPECT_TRUE(read->isSender);
        EXPECT_EQ(read->headUrl, u"http://img.test/me-now.png"); // own: the current avatar
        EXPECT_EQ(read->msgType, sent.msgType);
        // A message with no text reads back with an empty text, not a null one.
        EXPECT_EQ(read->msgText, sent.msgText.isNull() ? u""_s : sent.msgText);
        EXPECT_EQ(read->pic, sent.pic);
        EXPECT_EQ(read->picsTip, sent.picsTip);
        EXPECT_EQ(read->sound, sent.sound);
        EXPECT_EQ(read->duration, sent.duration);
        EXPECT_EQ(read->docName, sent.docName);
        EXPECT_EQ(read->docType, sent.docType);
        EXPECT_EQ(read->docSize, sent.docSize);
        EXPECT_EQ(read->docUrl, sent.docUrl);
        EXPECT_EQ(read->status, sent.status);
        EXPECT_EQ(read->msgTime.toMSecsSinceEpoch(), sent.msgTime.toMSecsSinceEpoch());
        EXPECT_EQ(read->senderQevUserId, u"u-me");
        EXPECT_EQ(read->toUserType, 2);
        EXPECT_EQ(read->senderNickName, u"小明");
        EXPECT_EQ(read->atUserIds, sent.atUserIds);
        EXPECT_EQ(read->isQuoteMessage, sent.isQuoteMessage);
        EXPECT_EQ(read->extActionMsgId, sent.extActionMsgId);
        EXPECT_EQ(bool(read->extChatMsgData), bool(sent.extChatMsgData));
        if (sent.extChatMsgData && read->extChatMsgData)
            EXPECT_EQ(*read->extChatMsgData, *sent.extChatMsgData);
        // Wiped between cases: same msgId in several cases.
        ASSERT_TRUE(store->removeMyChatMessageByMsgId(sent.msgId, c.ctx.fromUserType));
    }

    // Read under another user type it is not the user's own.
    ZantoChatMsgData pic = message(2);
    pic.pic = u"http://up.test/p.jpg"_s;
    ZantoChatMsgContext ctx = singleContext();
    ctx.fromUserType = 3;
    auto record = std::make_shared<ZantoMessageData>(ZantoChatMsgCodec::convertToMessageData(pic, ctx));
    record->userType = 1; // the same row seen from the user's other role
    ASSERT_TRUE(store->updateMessageTable(record));
    // Type 1 finds the row by its overwritten userType, though the row was converted with
    // fromUserType 3; the checks below expect it to be read as someone else's message.
    const ZantoChatMsgDataPtr other = store->getChatMessageByMsgId(pic.msgId, 1);
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->isSender);
    EXPECT_EQ(other->headUrl, u"http://img.test/me.png"); // the body's logoUrl
}
