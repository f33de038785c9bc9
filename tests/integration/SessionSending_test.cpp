// Sent messages end to end (over the socket, whole and split, and over
// HTTP), split units received with good and bad digests, and the message
// server going away and coming back.
#include "IntegrationSupport.h"

#include "Core/ZantoRuntimeState.h"
#include "Databases/ZantoChatListDataMng.h"
#include "Databases/ZantoMessageDataMng.h"
#include "Engine/ZantoAsyncUtil.h"
#include "Engine/ZantoSocketJsonPDU.h"
#include "Engine/ZantoSocketServer.h"
#include "Network/ZantoNetworkNotifications.h"
#include "Platform/NotificationCenter.h"

#include <QtCore/QCryptographicHash>

using namespace Qt::Literals::StringLiterals;

namespace {

// Type code of the unit that carries one split piece; kMessage is the type of the whole chat unit,
// and each piece records it as the type of the original it belongs to.
constexpr quint32 kSplit = 0x5000;
constexpr quint32 kMessage = 0x20001;

// A message as the conversation screen sends it: the socket unit, the stored
// record (status 0) and the conversation row.
struct Outgoing
{
    // The unit's sequence becomes msgId, so the socket unit, the stored record and the server's
    // acknowledgement all carry one id.
    std::shared_ptr<ZantoSocketJsonPDU> pdu;
    QString msgId;
    QString text;
    QString chatId;
};

// Builds the chat body the way the conversation screen does. Its title is the sender id, a colon
// and at most the first 20 characters of the text, e.g. "qev1001:你好，李四". sendTime is read from the
// clock on each call, so two calls for the same id and text can differ only in that field.
QJsonObject outgoingBody(const QString &id, const QString &to, const QString &text)
{
    const QString own = ZantoRuntimeState::qevUserId();
    const QJsonObject ext{
        {u"title"_s, own + u":"_s + text.left(20)}, {u"fromUserPid"_s, 0}, {u"fromChildPid"_s, 0}, {u"fromUserType"_s, 0},
        {u"toUserId"_s, 0},  {u"toUserPid"_s, 0}, {u"toChildPid"_s, 0}, {u"pType"_s, 0}, {u"clazzId"_s, 0},
        {u"logoUrl"_s, u""_s}, {u"msgType"_s, 1}, {u"msgText"_s, text}, {u"duration"_s, 0},
    };
    return {
        {u"msgId"_s, id},          {u"sendObjId"_s, own},
        {u"sendObjType"_s, 1},     {u"sendName"_s, own},
        {u"sendTime"_s, double(QDateTime::currentMSecsSinceEpoch())},
        {u"fromAppMoule"_s, u"chat"_s}, {u"fromApp"_s, u"ZantoSDK"_s},
        {u"externalMsgId"_s, id},  {u"receiveId"_s, to},
        {u"extJson"_s, ext},       {u"tagList"_s, QJsonArray{u"singleChat"_s}},
        {u"inDatabase"_s, 1},
    };
}

// Order matters: the unit is created first because its sequence supplies msgId, and msgId is
// needed by the body, the stored record and the row. The record is written before anything is
// sent, so the tests can watch its status move from 0 to 1 once acknowledged, or to 2 once failed.
Outgoing compose(const QString &to, const QString &text)
{
    Outgoing m;
    m.pdu = std::make_shared<ZantoSocketJsonPDU>();
    m.msgId = m.pdu->sequence();
    m.text = text;
    const QString own = ZantoRuntimeState::qevUserId();
    m.chatId = ZantoChatListDataMng::getChatListId(own, 0, to, 0);
    const QJsonObject body = outgoingBody(m.msgId, to, text);
    m.pdu->setParamdict(body);

    auto stored = std::make_shared<ZantoMessageData>();
    stored->userId = own;
    stored->userType = 0;
    stored->msgId = m.msgId;
    stored->chatId = m.chatId;
    stored->sendObjId = own;
    stored->sendObjType = 1;
    stored->sendName = own;
    stored->sendTime = QDateTime::currentDateTime();
    stored->fromAppMoule = u"chat"_s;
    stored->fromApp = u"ZantoSDK"_s;
    // Only the nested ext object is stored, in compact JSON. Readers parse msgText and tipMsg from
    // it, not from the whole body.
    stored->extJson = QString::fromUtf8(QJsonDocument(body.value(u"extJson"_s).toObject()).toJson(QJsonDocument::Compact));
    stored->externalMsgId = m.msgId;
    stored->receiveId = to;
    stored->inDatabase = 1;
    // A JSON array held as text, matching the body's tagList.
    stored->tagList = uR"(["singleChat"])"_s;
    stored->status = 0;
    ZantoMessageDataMng::shareMessageDataMng()->updateMessageTable(stored);

    ZantoChatListDataMng *chats = ZantoChatListDataMng::sharedChatListDataMng();
    // A row is added only when the conversation has none. An existing row is left untouched, so
    // its lastMsg is not updated by later composes.
    if (!chats->getChatList(own, m.chatId)) {
        auto row = std::make_shared<ZantoChatListData>();
        row->qevUserId = own;
        row->chatId = m.chatId;
        row->tagCode = u"singleChat"_s;
        row->toQevUserId = to;
        row->sessionType = 5;
        row->lastMsg = text;
        row->lastMsgTime = stored->sendTime;
        chats->addChatList(row);
    }
    return m;
}

// The screen's send: a refused send marks the message failed.
bool send(const Outgoing &m)
{
    // While the client is not logged in, the call is refused at once. The status is then set to 2
    // synchronously, so a caller can read it without waiting.
    const bool sent = ZantoSocketServer::sharedSocketServer()->sendSocketJsonPDU(m.pdu);
    if (!sent)
        ZantoMessageDataMng::shareMessageDataMng()->modifyChatMsgStatus(m.msgId, 2, 0);
    return sent;
}

// Returns -1 when no record has this id, for example after an HTTP send has renamed the message to
// the server's id.
qint64 statusOf(const QString &msgId)
{
    const ZantoMessageDataList stored = ZantoMessageDataMng::shareMessageDataMng()->getMessageByMsgId(msgId, 0)
                                            .value_or(ZantoMessageDataList());
    return stored.isEmpty() ? -1 : stored.first()->status;
}

// ASCII text that makes the unit's original body (JSON length field + JSON)
// exactly `bodyLength` bytes.
QString textForBodyLength(const QString &id, const QString &to, qsizetype bodyLength)
{
    // Two passes. It measures the body with 100 'a's, then adds or removes the difference, one
    // byte per ASCII character. Example: if base is 500 and bodyLength is 20000, the text becomes
    // 19600 'a's. bodyLength must be at least base − 100. The result only holds if sendTime
    // serialises to the same length later; the check after setParamdict confirms it.
    QString text(100, u'a');
    const qsizetype base = 4 + QJsonDocument(outgoingBody(id, to, text)).toJson(QJsonDocument::Compact).size();
    text = QString(100 + (bodyLength - base), u'a');
    return text;
}

// Piece layout, all integers big-endian: index, count, the original's total size, the original's
// type, then the 32-character hex digest (piece 0 only), then the slice length and the slice. It
// is wrapped in a split unit addressed to qev1002, under the original's sequence.
QByteArray splitPiece(qint32 index, qint32 count, const QByteArray &original, const QByteArray &digest,
                      const QByteArray &sequence, const QByteArray &slice)
{
    QByteArray body = RawPeer::be32(quint32(index)) + RawPeer::be32(quint32(count))
        + RawPeer::be32(quint32(original.size())) + RawPeer::be32(kMessage);
    if (index == 0)
        body += digest;
    body += RawPeer::be32(quint32(slice.size())) + slice;
    return RawPeer::unit(kSplit, sequence, body, "qev1002");
}

} // namespace

class SessionSendingTest : public SessionIntegrationTest
{
protected:
    // Payloads of every chat-changed notification seen since watchChatChanged, as maps.
    QList<QVariantMap> chatChanged;

    // Call this before the sends whose notices are checked; notifications posted earlier are not
    // collected.
    void watchChatChanged()
    {
        ZantoPlatform::NotificationCenter::defaultCenter().addObserver(
            ZantoChatChangedNotification, host.get(),
            [this](const ZantoPlatform::Notification &n) { chatChanged.append(n.object.toMap()); });
    }

    // True if any collected notice has this noticeType and msgId. The tests look for type 2 after
    // a socket send and type 3 after an HTTP send's outcome.
    bool noticeFor(int noticeType, const QString &msgId) const
    {
        for (const QVariantMap &n : chatChanged) {
            if (n.value(u"noticeType"_s).toInt() == noticeType && n.value(u"msgId"_s).toString() == msgId)
                return true;
        }
        return false;
    }
};

TEST_F(SessionSendingTest, SocketMessageReachesThePeerAndBecomesSent)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    RawPeer peer;
    ASSERT_EQ(peer.login(platform.messagePort(), u"qev1002"_s), 0);
    watchChatChanged();

    const Outgoing m = compose(u"qev1002"_s, u"你好，李四"_s);
    ASSERT_TRUE(send(m));
    // Right after the send, the unit waits for the server's answer. It leaves the pending set only
    // when the acknowledgement arrives, which the last check confirms.
    EXPECT_EQ(ZantoSocketServer::sharedSocketServer()->pendingAckCount(), 1);
    ASSERT_TRUE(peer.waitForChats(1));
    EXPECT_EQ(peer.chats().first().body.value(u"msgId"_s).toString(), m.msgId);
    EXPECT_EQ(peer.chats().first().body.value(u"extJson"_s).toObject().value(u"msgText"_s).toString(), m.text);

    ASSERT_TRUE(waitUntil([&] { return statusOf(m.msgId) == 1; }));
    EXPECT_EQ(row(m.chatId)->lastMsgStatus, 1);
    EXPECT_TRUE(noticeFor(2, m.msgId));
    EXPECT_EQ(ZantoSocketServer::sharedSocketServer()->pendingAckCount(), 0);
}

TEST_F(SessionSendingTest, LongMessagesTravelSplitBothWays)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    RawPeer peer;
    ASSERT_EQ(peer.login(platform.messagePort(), u"qev1002"_s), 0);

    struct Case
    {
        qsizetype bodyLength; // original body: JSON length field + JSON
        int pieces;           // split pieces the server receives
    };
    // Encoded units at the threshold are the body plus 27 bytes (header and
    // an empty addressee).
    const QList<Case> cases{
        {15359 - 27, 0}, // encoded 15,359: whole
        {15360 - 27, 0}, // encoded 15,360: split path, but whole again with the addressee
        {20000, 2},      // 15,360 + 4,640
        {30720, 3},      // 15,360 + 15,360 + an empty last piece
    };
    // The server's splitPieces statistic counts for the whole login, so the expected value is
    // cumulative: 0, 0, 2, then 5.
    int piecesSoFar = 0;
    int chats = 0;
    for (const Case &c : cases) {
        // compose stores "x" as the text. Only the unit's body is rebuilt at the exact length, and
        // msgId is kept, so the acknowledgement still finds the stored record.
        Outgoing m = compose(u"qev1002"_s, u"x"_s);
        const QString exact = textForBodyLength(m.msgId, u"qev1002"_s, c.bodyLength);
        m.pdu->setParamdict(outgoingBody(m.msgId, u"qev1002"_s, exact));
        // Confirms the derived text produced exactly the body length the case needs.
        ASSERT_EQ(4 + m.pdu->jsonData().size(), c.bodyLength);

        ASSERT_TRUE(send(m)) << c.bodyLength;
        ++chats;
        ASSERT_TRUE(peer.waitForChats(chats)) << c.bodyLength;
        EXPECT_EQ(peer.chats().last().body.value(u"extJson"_s).toObject().value(u"msgText"_s).toString(), exact);
        ASSERT_TRUE(waitUntil([&] { return statusOf(m.msgId) == 1; })) << c.bodyLength;
        piecesSoFar += c.pieces;
        EXPECT_EQ(control->userStat(u"qev1001"_s, u"splitPieces"_s), piecesSoFar) << c.bodyLength;
    }

    // The other way: the server relays a long message as pieces.
    const QByteArray seq = RawPeer::newSequence();
    // 20000 '长' characters take 60000 bytes in UTF-8, well past one piece. The stored text must
    // come back whole.
    QJsonObject body = peer.chatBody(u"qev1001"_s, QString(20000, u'长'), 1, seq);
    peer.sendChat(body, seq);
    const QString id = body.value(u"msgId"_s).toString();
    ASSERT_TRUE(waitUntil([&] { return !storedMessages(id).isEmpty(); }, 10000));
    const QJsonObject stored = QJsonDocument::fromJson(storedMessages(id).first()->extJson.toUtf8()).object();
    EXPECT_EQ(stored.value(u"msgText"_s).toString(), QString(20000, u'长'));
    ASSERT_TRUE(waitUntil([&] { return control->undelivered(u"qev1001"_s) == 0; }));
    expectStoredOnce({id});
}

TEST_F(SessionSendingTest, SplitUnitWithAWrongDigestIsDroppedWithoutStoring)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    // count is size / 15360 + 1, so an original of exactly one multiple gets an empty last piece.
    // A 20000-byte original gives pieces of 15360 and 4640 bytes.
    const auto piecesOf = [](const QJsonObject &body, bool goodDigest) {
        const QByteArray original = RawPeer::jsonBody(body);
        const QByteArray sequence = QByteArray::fromHex(body.value(u"msgId"_s).toString().toLatin1());
        QByteArray digest = QCryptographicHash::hash(original, QCryptographicHash::Md5).toHex();
        // Flipping the first hex character keeps the digest's length and format but makes it
        // wrong.
        if (!goodDigest)
            digest[0] = digest[0] == '0' ? '1' : '0';
        constexpr int size = 15360;
        const qint32 count = qint32(original.size() / size) + 1;
        QList<QByteArray> pieces;
        for (qint32 i = 0; i < count; ++i)
            pieces.append(splitPiece(i, count, original, digest, sequence, original.mid(i * size, size)));
        return pieces;
    };
    // Writes raw bytes straight onto qev1001's connection through the control channel, bypassing
    // the server's own framing.
    const auto inject = [&](const QByteArray &bytes) {
        ASSERT_TRUE(control->ok(u"raw qev1001 "_s + QString::fromLatin1(bytes.toHex())));
    };

    const QJsonObject bad = chatFrom(u"qev1002"_s, u"qev1001"_s, QString(3000, u'错'));
    const QList<QByteArray> badPieces = piecesOf(bad, false);
    ASSERT_EQ(badPieces.size(), 2);
    for (const QByteArray &piece : badPieces)
        inject(piece);

    // A good unit behind it, its second piece first (dropped), then in order.
    const QJsonObject good = chatFrom(u"qev1002"_s, u"qev1001"_s, QString(3000, u'对'));
    const QList<QByteArray> goodPieces = piecesOf(good, true);
    // A second piece with no first piece before it must be dropped without disturbing the pieces
    // that follow.
    inject(goodPieces.at(1));
    for (const QByteArray &piece : goodPieces)
        inject(piece);

    ASSERT_TRUE(waitUntil([&] { return !storedMessages(good.value(u"msgId"_s).toString()).isEmpty(); }));
    // A fixed wait lets a late store of the bad unit show up before the checks.
    waitUntil([] { return false; }, 500);
    EXPECT_TRUE(storedMessages(bad.value(u"msgId"_s).toString()).isEmpty());
    expectStoredOnce({good.value(u"msgId"_s).toString()});
    // Only the good unit was acknowledged.
    ASSERT_TRUE(waitUntil([&] { return control->userStat(u"qev1001"_s, u"acks"_s) == 1; }));
    // The same kind of wait for a late second acknowledgement.
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(control->userStat(u"qev1001"_s, u"acks"_s), 1);
    EXPECT_EQ(ZantoSocketServer::sharedSocketServer()->lastSplitedPDUIndex(), -1);
}

TEST_F(SessionSendingTest, HttpSendsReachThePeerAndBecomeSent)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    RawPeer peer;
    ASSERT_EQ(peer.login(platform.messagePort(), u"qev1002"_s), 0);
    watchChatChanged();
    const QString own = ZantoRuntimeState::qevUserId();

    // Uses compose for the stored record and the row, then replaces chatId with the group form for
    // groupChat. The record and the request go to ZantoAsyncUtil; tempMsgId carries the local id
    // that a success may replace.
    const auto httpSend = [&](const QString &tag, const QString &receiveId, const QString &path, int sendType) {
        Outgoing m = compose(receiveId, u"经由HTTP发送"_s);
        m.chatId = tag == u"groupChat"_s ? ZantoChatListDataMng::getChatListId(own, 0, receiveId)
                                         : ZantoChatListDataMng::getChatListId(own, 0, receiveId, 0);
        // The first stored record under the local id, or null if there is none.
        const ZantoMessageDataPtr stored = storedMessages(m.msgId).value(0);
        QJsonObject ext{{u"title"_s, m.text}, {u"logoUrl"_s, u""_s}, {u"msgType"_s, 1}, {u"msgText"_s, m.text}};
        if (tag == u"groupChat"_s)
            ext.insert(u"groupId"_s, receiveId);
        const QVariantMap params{
            {u"fromAppMoule"_s, tag},        {u"fromApp"_s, u"ZantoSDK"_s}, {u"inDatabase"_s, 1},
            {u"needPush"_s, 1},              {u"receiveId"_s, receiveId},   {u"sendName"_s, own},
            {u"sendObjId"_s, own},           {u"tempMsgId"_s, m.msgId},     {u"extJson"_s, ext.toVariantMap()},
        };
        ZantoAsyncUtil::sharedInstance()->perform(0, {{u"sendType"_s, sendType},
                                                      {u"chatId"_s, m.chatId},
                                                      {u"msgData"_s, QVariant::fromValue(stored)},
                                                      {u"requestUrl"_s, path},
                                                      {u"requestParams"_s, params},
                                                      {u"fromUserType"_s, 0}});
        return m;
    };

    // A platform single chat: the peer gets it under the server's id, and
    // the stored message is renamed to that id.
    const Outgoing single = httpSend(u"qevSingleChat"_s, u"qev1002"_s, u"/msg/sendSingleChatMessage.htm"_s, 1);
    ASSERT_TRUE(peer.waitForChats(1));
    const QString serverId = peer.chats().first().body.value(u"msgId"_s).toString();
    ASSERT_TRUE(waitUntil([&] { return statusOf(serverId) == 1; }));
    // Nothing is stored under the local id any more.
    EXPECT_EQ(statusOf(single.msgId), -1); // renamed
    EXPECT_TRUE(noticeFor(3, single.msgId));

    // A group: every other member gets it.
    const Outgoing group = httpSend(u"groupChat"_s, u"g2001"_s, u"/msg/groupMsgSend.htm"_s, 2);
    ASSERT_TRUE(peer.waitForChats(2));
    const QString groupServerId = peer.chats().at(1).body.value(u"msgId"_s).toString();
    ASSERT_TRUE(waitUntil([&] { return statusOf(groupServerId) == 1; }));
    Q_UNUSED(group);

    // Refused (unknown receiver, errorCode 1): failed, with the server's text as the tip.
    const Outgoing refused = httpSend(u"qevSingleChat"_s, u"qev9999"_s, u"/msg/sendSingleChatMessage.htm"_s, 1);
    ASSERT_TRUE(waitUntil([&] { return statusOf(refused.msgId) == 2; }));
    const QJsonObject body =
        QJsonDocument::fromJson(storedMessages(refused.msgId).first()->extJson.toUtf8()).object();
    EXPECT_EQ(body.value(u"tipMsg"_s).toString(), u"接收者不存在"_s);
    EXPECT_TRUE(noticeFor(3, refused.msgId));

    // A success without the server's id keeps the local one; the server's
    // time becomes the message's time.
    control->httpPost(u"/test/setReply"_s, {{u"path"_s, u"/msg/sendSingleChatMessage.htm"_s},
                                            {u"body"_s, uR"({"success":1,"sendTime":1700000000000})"_s}});
    const Outgoing noId = httpSend(u"qevSingleChat"_s, u"qev1002"_s, u"/msg/sendSingleChatMessage.htm"_s, 1);
    ASSERT_TRUE(waitUntil([&] { return statusOf(noId.msgId) == 1; }));
    // The stored time equals the reply's sendTime, read as milliseconds since the epoch.
    EXPECT_EQ(storedMessages(noId.msgId).first()->sendTime, QDateTime::fromMSecsSinceEpoch(1700000000000));
}

TEST_F(SessionSendingTest, MessageServerRestartReconnectsAndFailsWhatWasInFlight)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    ZantoSocketServer *server = ZantoSocketServer::sharedSocketServer();
    QStringList delivered;

    // Before the fault: one message each way.
    const QJsonObject before = chatFrom(u"qev1002"_s, u"qev1001"_s, u"故障之前"_s);
    control->deliver(u"qev1001"_s, before);
    delivered << before.value(u"msgId"_s).toString();
    ASSERT_TRUE(waitUntil([&] { return control->undelivered(u"qev1001"_s) == 0; }));

    // A message the server takes but never answers, then the server dies.
    ASSERT_TRUE(control->ok(u"chat-ack off"_s));
    const Outgoing inFlight = compose(u"qev1002"_s, u"没有回应"_s);
    ASSERT_TRUE(send(inFlight));
    // Waiting until the server has counted the chat ensures the unit left before the stop;
    // otherwise it could be refused instead of failed in flight.
    ASSERT_TRUE(waitUntil([&] { return control->userStat(u"qev1001"_s, u"chats"_s) == 1; }));
    // A baseline count, so the wait needs a new disconnect rather than one from an earlier test
    // step.
    const int disconnects = host->count(u"socketServerDisconnected"_s);
    ASSERT_TRUE(control->ok(u"server stop"_s));
    ASSERT_TRUE(host->waitFor(u"socketServerDisconnected"_s, disconnects + 1));
    EXPECT_FALSE(server->logined());
    // What waited for an answer ends failed, not sending.
    ASSERT_TRUE(waitUntil([&] { return statusOf(inFlight.msgId) == 2; }));
    // The disconnect empties the pending set as it fails the message.
    EXPECT_EQ(server->pendingAckCount(), 0);

    // Sent while the server is away: refused at once, failed.
    const Outgoing meanwhile = compose(u"qev1002"_s, u"服务器不在"_s);
    EXPECT_FALSE(send(meanwhile));
    // No wait is needed: send writes status 2 as soon as the socket refuses.
    EXPECT_EQ(statusOf(meanwhile.msgId), 2);
    // Delivered while we are away: kept by the server for the next login.
    const QJsonObject during = chatFrom(u"qev1003"_s, u"qev1001"_s, u"故障期间"_s);
    control->deliver(u"qev1001"_s, during);
    delivered << during.value(u"msgId"_s).toString();

    // The server comes back: the client reconnects by itself.
    const int connects = host->count(u"socketServerConnected"_s);
    // Acknowledgements are turned back on before the restart, so sends after reconnection can
    // become sent.
    ASSERT_TRUE(control->ok(u"chat-ack on"_s));
    ASSERT_TRUE(control->ok(u"server start"_s));
    ASSERT_TRUE(host->waitFor(u"socketServerConnected"_s, connects + 1, 30000));
    EXPECT_TRUE(host->last(u"socketServerConnected"_s).flag);
    EXPECT_TRUE(server->logined());

    const Outgoing after = compose(u"qev1002"_s, u"恢复之后"_s);
    ASSERT_TRUE(send(after));
    ASSERT_TRUE(waitUntil([&] { return statusOf(after.msgId) == 1; }));

    // Nothing the server delivered is lost or stored twice.
    ASSERT_TRUE(waitUntil([&] { return control->undelivered(u"qev1001"_s) == 0; }));
    // Covers the message delivered before the stop and the one kept for the next login.
    expectStoredOnce(delivered);
    ASSERT_TRUE(waitUntil([&] { return row(singleChatId(u"qev1003"_s)) != nullptr; }));
    // A count of 1 shows the message held during the outage was counted once, not once per
    // delivery attempt.
    EXPECT_EQ(row(singleChatId(u"qev1003"_s))->newMsgNum, 1);
}
