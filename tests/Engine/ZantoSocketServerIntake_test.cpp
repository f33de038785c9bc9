// Split reassembly and the mapping of a received chat unit onto the stored
// message, the conversation row and the session preview.
#include "SessionTestSupport.h"

#include "Databases/ZantoChatListDataMng.h"
#include "Databases/ZantoMessageDataMng.h"
#include "Databases/ZantoSessionDataMng.h"
#include "Engine/ZantoBasePDU.h"
#include "Engine/ZantoMessagePDU.h"
#include "Engine/ZantoSplitedPDU.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Shorthand for the sequence bytes that tag a unit; each case uses its own first byte, so units
// from different cases never share a sequence.
QByteArray seq(quint8 first)
{
    return wire::sequence(first);
}

// The pieces of `original` (a unit body without addressee), `size` bytes each.
QList<ZantoSplitedPDU> piecesOf(const QByteArray &original, int size, const QByteArray &sequence,
                                const QString &md5 = QString())
{
    // One piece more than the whole pieces that fit, even when the length is an exact multiple.
    // For example, 60 bytes at 30 per piece gives 3 pieces, and the last has an empty body. The
    // 30-byte split of `original` is asserted to give 3 pieces, so that body is 60 to 89 bytes
    // long.
    const qint32 count = qint32(original.size() / size) + 1;
    QList<ZantoSplitedPDU> pieces;
    for (qint32 i = 0; i < count; ++i) {
        ZantoSplitedPDU piece;
        piece.setM_Sequence(sequence);
        piece.setM_SequenceIndex(i);
        piece.setM_SplitedNum(count);
        piece.setM_OriginalLength(qint32(original.size()));
        piece.setM_OriginalCommand(qint32(ZantoTesvoCommandMessage));
        // A null `md5` means the real digest of `original`. Any non-null string, such as the 32
        // zeros of the wrong-digest case, is announced in its place.
        piece.SetOriginalMD5(md5.isNull() ? ZantoBasePDU::md5(original.constData(), original.size()) : md5);
        // `mid` clamps at the end, so the last piece carries only the remainder, or nothing when
        // the length divides evenly.
        piece.setM_Body(original.mid(i * size, size));
        pieces.append(piece);
    }
    return pieces;
}

// Parses the stored `extJson`. Text that is not a JSON object yields an empty object, so lookups
// then return defaults rather than failing.
QJsonObject storedBody(const ZantoMessageDataPtr &m)
{
    return QJsonDocument::fromJson(m->extJson.toUtf8()).object();
}

} // namespace

class ZantoSocketServerIntakeTest : public SessionTestCase
{
protected:
    // The 50 padding bytes make the body long enough that a 30-byte split needs three pieces.
    const QByteArray original = wire::jsonBody(QByteArray(R"({"msgId":"abc","pad":")") + QByteArray(50, 'x') + "\"}");
};

TEST_F(ZantoSocketServerIntakeTest, ThreePiecesWithTheirDigestRebuildTheOriginalUnit)
{
    // All three pieces share the sequence, total length and digest, and differ only in index and
    // body.
    const QList<ZantoSplitedPDU> pieces = piecesOf(original, 30, seq(0x10));
    ASSERT_EQ(pieces.size(), 3);
    // Pieces that do not complete a unit return an empty array; only the piece that completes it
    // returns bytes.
    EXPECT_TRUE(server->onReceiveSplitedPDU(pieces[0]).isEmpty());
    EXPECT_TRUE(server->onReceiveSplitedPDU(pieces[1]).isEmpty());
    const QByteArray rebuilt = server->onReceiveSplitedPDU(pieces[2]);
    ASSERT_FALSE(rebuilt.isEmpty());
    // Header with the original command and the pieces' sequence, an empty
    // addressee, then the original body.
    EXPECT_EQ(rebuilt, wire::unit(ZantoTesvoCommandMessage, wire::u8(0) + original, seq(0x10)));
    ZantoMessagePDU decoded;
    // Decoding checks that the rebuilt bytes form a whole message unit, not just the right byte
    // string.
    ASSERT_TRUE(decoded.decode(rebuilt));
    EXPECT_EQ(decoded.msgId(), u"abc"_s);
    // After a completed unit the assembly state is back at rest: no last index (-1) and an empty
    // buffer.
    EXPECT_EQ(server->lastSplitedPDUIndex(), -1);
    EXPECT_EQ(server->splitedBodySize(), 0);
}

TEST_F(ZantoSocketServerIntakeTest, BrokenSequencesAreDroppedAndTheNextUnitStartsClean)
{
    // The well-formed run reused after every case. All its pieces carry sequence 0x20.
    const QList<ZantoSplitedPDU> good = piecesOf(original, 30, seq(0x20));

    struct Case
    {
        const char *name;
        QList<ZantoSplitedPDU> feed; // the last one would complete a unit
        bool completes;
    };
    // The 32-character all-zero string stands in place of the computed digest, so the pieces join
    // but the digest check fails.
    QList<ZantoSplitedPDU> wrongMd5 = piecesOf(original, 30, seq(0x20), QString(32, u'0'));
    QList<ZantoSplitedPDU> shortLength = piecesOf(original, 30, seq(0x20));
    for (ZantoSplitedPDU &p : shortLength)
        p.setM_OriginalLength(qint32(original.size()) + 1);
    QList<ZantoSplitedPDU> otherSequence = good;
    // Only the middle piece carries another sequence, so the run breaks halfway through.
    otherSequence[1].setM_Sequence(seq(0x70));
    QList<ZantoSplitedPDU> tooLong = good;
    // 200 bytes in place of 30 push the joined length past the announced total.
    tooLong[1].setM_Body(QByteArray(200, 'y'));
    QList<ZantoSplitedPDU> huge = piecesOf(original, 30, seq(0x20));
    // Only the first piece announces a length over the cap, so the unit is refused at its start.
    huge[0].setM_OriginalLength(ZantoSocketServer::MaxSplitedLength + 1);

    // The first two cases complete and the rest do not. A piece arriving before any first piece is
    // dropped and the ordered run that follows completes. A first piece in mid-assembly restarts
    // it, so the run ending at good[2] completes. A repeated index, a skipped index, a wrong
    // digest or length, a foreign sequence, surplus bytes or an oversized length each end without
    // a unit.
    const QList<Case> cases{
        {"second piece first, then in order", {good[1], good[0], good[1], good[2]}, true},
        {"a new first piece restarts", {good[0], good[1], good[0], good[1], good[2]}, true},
        {"repeated piece", {good[0], good[1], good[1], good[2]}, false},
        {"missing piece", {good[0], good[2]}, false},
        {"wrong digest", wrongMd5, false},
        {"wrong total length", shortLength, false},
        {"piece of another unit", otherSequence, false},
        {"more bytes than announced", tooLong, false},
        {"announced length over the cap", huge, false},
    };
    for (const Case &c : cases) {
        QByteArray rebuilt;
        for (const ZantoSplitedPDU &p : c.feed)
            rebuilt = server->onReceiveSplitedPDU(p);
        EXPECT_EQ(!rebuilt.isEmpty(), c.completes) << c.name;
        // Success or failure alike leaves no assembly in progress.
        EXPECT_EQ(server->lastSplitedPDUIndex(), -1) << c.name;
        // Whatever happened, a whole unit afterwards goes through.
        QByteArray next;
        // The same sequence 0x20 is fed again, so leftover state from the case would show up here
        // as a failure.
        for (const ZantoSplitedPDU &p : good)
            next = server->onReceiveSplitedPDU(p);
        EXPECT_FALSE(next.isEmpty()) << c.name;
    }
}

TEST_F(ZantoSocketServerIntakeTest, OnePieceCompletesAtOnceAndOtherCommandsAreIgnored)
{
    // 4096 is larger than the body, so `count` is 0 + 1 and the single piece holds the whole body.
    const QList<ZantoSplitedPDU> single = piecesOf(original, 4096, seq(0x30));
    ASSERT_EQ(single.size(), 1);
    EXPECT_FALSE(server->onReceiveSplitedPDU(single[0]).isEmpty());

    ZantoSplitedPDU notAPiece = single[0];
    // With its own command changed to a plain message, the piece is no longer handled as a split
    // piece and yields nothing.
    notAPiece.setM_Cmd(ZantoTesvoCommandMessage);
    EXPECT_TRUE(server->onReceiveSplitedPDU(notAPiece).isEmpty());

    // A split unit that claims to hold another split unit is refused.
    QList<ZantoSplitedPDU> nested = piecesOf(original, 4096, seq(0x31));
    nested[0].setM_OriginalCommand(qint32(ZantoTesvoCommandSplited));
    EXPECT_TRUE(server->onReceiveSplitedPDU(nested[0]).isEmpty());
}

TEST_F(ZantoSocketServerIntakeTest, ReceivedSplitPiecesAreStoredAsTheWholeMessage)
{
    addChatChannel();
    // Each '长' is 3 bytes in UTF-8, so the JSON exceeds 9000 bytes. At 4000 bytes per piece that
    // gives at least 3 pieces.
    QJsonObject b = body(u"peer"_s, u"singleChat"_s, {{u"msgText"_s, QString(3000, u'长')}});
    b.insert(u"msgId"_s, u"m-split"_s);
    const QByteArray json = QJsonDocument(b).toJson(QJsonDocument::Compact);
    const QByteArray whole = wire::jsonBody(json);
    const QList<ZantoSplitedPDU> pieces = piecesOf(whole, 4000, seq(0x40));
    ASSERT_GE(pieces.size(), 3);
    // Each piece is taken by value, so setting the addressee alters a copy that is then encoded
    // and fed as raw bytes.
    for (ZantoSplitedPDU piece : pieces) {
        piece.setToUserName(u"peer"_s);
        QByteArray bytes;
        ASSERT_TRUE(piece.encode(bytes));
        receive(bytes);
    }
    const auto stored = ZantoMessageDataMng::shareMessageDataMng()->getMessageByMsgId(u"m-split"_s, 0);
    // A single stored message, not one per piece, holding the full 3000-character text.
    ASSERT_TRUE(stored && stored->size() == 1);
    EXPECT_EQ(storedBody(stored->first()).value(u"msgText"_s).toString(), QString(3000, u'长'));

    // Garbage where a piece should be drops the unit in progress.
    receive(wire::unit(ZantoTesvoCommandSplited, wire::shortText("peer") + wire::be32(0), seq(0x41)));
    EXPECT_EQ(server->lastSplitedPDUIndex(), -1);
}

TEST_F(ZantoSocketServerIntakeTest, GroupMessageMapsOntoRecordRowAndSession)
{
    addChatChannel();
    QJsonObject b = body(u"peer"_s, u"groupChat"_s,
                         {{u"groupId"_s, u"g1"_s},
                          {u"pType"_s, 2},
                          {u"fromUserType"_s, 3},
                          {u"fromUserId"_s, 77},
                          {u"fromUserPid"_s, 78},
                          {u"fromChildPid"_s, 79},
                          {u"toUserPid"_s, 80},
                          {u"toChildPid"_s, 81},
                          {u"clazzId"_s, 9},
                          {u"logoUrl"_s, u"http://h/logo.png"_s},
                          {u"effectUsers"_s, QJsonArray{u"someone"_s, kMe}},
                          {u"selfDetail"_s, u"你被移出了群"_s},
                          {u"atIds"_s, QJsonArray{kMe}},
                          {u"detail"_s, u"详细"_s},
                          {u"picTips"_s, u"10,20"_s}});
    // `receiveChat` delivers the body as a received unit and returns the message id used to look
    // the result up.
    const QString id = receiveChat(b);

    const auto stored = ZantoMessageDataMng::shareMessageDataMng()->getMessageByMsgId(id, 2);
    ASSERT_TRUE(stored && stored->size() == 1);
    const ZantoMessageDataPtr m = stored->first();
    EXPECT_EQ(m->userId, kMe);
    EXPECT_EQ(m->userType, 2);
    EXPECT_EQ(m->status, 1);
    // The tag list is stored as a JSON array holding the chat tag from the body.
    EXPECT_EQ(m->tagList, uR"(["groupChat"])"_s);
    EXPECT_EQ(m->sendTime, QDateTime::fromMSecsSinceEpoch(1767225600000));
    const QJsonObject ext = storedBody(m);
    // `kMe` is among `effectUsers`. The preview and the title take `selfDetail`, while `msgText`
    // below keeps `detail`.
    EXPECT_EQ(ext.value(u"changeLastMsg"_s).toString(), u"你被移出了群"_s);
    EXPECT_EQ(ext.value(u"title"_s).toString(), u"你被移出了群"_s);
    // Set because `atIds` contains `kMe`.
    EXPECT_EQ(ext.value(u"isAtMessage"_s).toInt(), 1);
    EXPECT_EQ(ext.value(u"msgText"_s).toString(), u"详细"_s);
    // The body key `picTips` is stored under `picsTip`.
    EXPECT_EQ(ext.value(u"picsTip"_s).toString(), u"10,20"_s);

    const QString chatId = ZantoChatListDataMng::getChatListId(kMe, 2, u"g1"_s);
    EXPECT_EQ(m->chatId, chatId);
    const ZantoChatListDataPtr row = ZantoChatListDataMng::sharedChatListDataMng()->getChatList(kMe, chatId);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->userType, 2);
    // The row faces the sender. The message's `fromUserId` 77, `fromUserPid` 78 and `fromChildPid`
    // 79 become the row's `to*` fields. Its `toUserPid` 80 and `toChildPid` 81 become the row's
    // `from*` fields.
    EXPECT_EQ(row->toUserId, 77);
    EXPECT_EQ(row->toUserPid, 78);
    EXPECT_EQ(row->toChildPid, 79);
    EXPECT_EQ(row->fromUserPid, 80);
    EXPECT_EQ(row->fromChildPid, 81);
    EXPECT_EQ(row->toUserType, 3);
    EXPECT_EQ(row->clazzId, 9);
    EXPECT_EQ(row->logoUrl, u"http://h/logo.png"_s);
    EXPECT_EQ(row->groupId, u"g1"_s);
    EXPECT_EQ(row->lastMsg, u"你被移出了群"_s);
    // The row remembers the message that mentioned `kMe`.
    EXPECT_EQ(row->atMessageId, id);
    EXPECT_EQ(row->newMsgNum, 1);

    const ZantoSessionDataPtr session = ZantoSessionDataMng::sharedSessionDataMng()->getSession(
        kMe, ZantoSessionDataMng::getSessionId(kMe, 5));
    ASSERT_TRUE(session);
    // The session preview prefixes the sender name in brackets to the same text as the row.
    EXPECT_EQ(session->lastMsg, u"[peer]你被移出了群"_s);
}

TEST_F(ZantoSocketServerIntakeTest, VoiceStartsUnplayedAndMessagesWithoutIdOrBodyAreDropped)
{
    addChatChannel();
    const QString voice = receiveChat(body(u"peer"_s, u"singleChat"_s, {{u"msgType"_s, 3}}));
    const auto stored = ZantoMessageDataMng::shareMessageDataMng()->getMessageByMsgId(voice, 0);
    ASSERT_TRUE(stored && stored->size() == 1);
    // The text message above was stored with status 1. A message with `msgType` 3 is stored with
    // status 0 instead.
    EXPECT_EQ(stored->first()->status, 0);

    QList<ZantoPlatform::Notification> &received = watch(u"ZantoFromReceiveMessageNotification"_s);
    QJsonObject noId = body(u"peer"_s, u"singleChat"_s);
    // An empty `msgId` is enough to drop an otherwise complete body.
    noId.insert(u"msgId"_s, u""_s);
    receive(chatUnit(noId, seq(0x50)));
    // A JSON array instead of an object.
    receive(wire::unit(ZantoTesvoCommandMessage, wire::u8(0) + wire::jsonBody("[1,2]"), seq(0x51)));
    // A 32-bit 1000 ahead of only the two bytes "{}".
    receive(wire::unit(ZantoTesvoCommandMessage, wire::u8(0) + wire::be32(1000) + "{}", seq(0x52)));
    // None of the three units produced a receive notification.
    EXPECT_TRUE(received.isEmpty());
}

TEST_F(ZantoSocketServerIntakeTest, LastMessageTextByKind)
{
    // Types 1 and 4 preview the text itself. Types 2, 3 and 5 give fixed bracketed labels. Type 6
    // and type 0 give a null string.
    const QList<QPair<int, QString>> cases{
        {1, u"文字"_s}, {4, u"文字"_s}, {2, u"[图片]"_s}, {3, u"[语音]"_s}, {5, u"[文件]"_s}, {6, QString()}, {0, QString()}};
    for (const auto &[type, expected] : cases) {
        const QJsonObject b{{u"msgType"_s, type}, {u"msgText"_s, u"文字"_s}};
        EXPECT_EQ(ZantoSocketServer::getLastMsg(b), expected) << type;
    }
    // A text type with no `msgText` yields null rather than an empty string.
    EXPECT_TRUE(ZantoSocketServer::getLastMsg({{u"msgType"_s, 1}}).isNull());
}

// An acknowledgement that matches no unit waiting for one (DECISIONS 13)
// leaves a failed message failed.
TEST_F(ZantoSocketServerIntakeTest, AcknowledgementOfAnUnknownSequenceChangesNoMessage)
{
    const QByteArray sequence = seq(0x61);
    auto failed = std::make_shared<ZantoMessageData>();
    failed->userId = kMe;
    failed->msgId = u"local-1"_s;
    // The stored external id is the hex of the sequence the acknowledgement below carries, so only
    // the absence of a unit awaiting that sequence keeps the message unchanged.
    failed->externalMsgId = QString::fromLatin1(sequence.toHex());
    failed->chatId = u"chat"_s;
    failed->extJson = u"{}"_s;
    // Status 2 is the failed state this test expects to survive.
    failed->status = 2;
    ASSERT_TRUE(ZantoMessageDataMng::shareMessageDataMng()->updateMessageTable(failed));

    receive(wire::unit(ZantoTesvoCommandMessageResp,
                       wire::u8(0) + wire::jsonBody(R"({"msgId":"local-1","success":"1"})"), sequence));
    const ZantoMessageDataList stored =
        ZantoMessageDataMng::shareMessageDataMng()->getMessageByMsgId(u"local-1"_s, 0).value_or(ZantoMessageDataList());
    ASSERT_EQ(stored.size(), 1);
    // The acknowledgement reported success, yet the message stays failed.
    EXPECT_EQ(stored.first()->status, 2);
}

// A recall that arrives while no channel of its tag is known still marks the
// stored message recalled.
TEST_F(ZantoSocketServerIntakeTest, RecallBeforeTheChannelListIsKnownIsApplied)
{
    const QString original = receiveChat(body(u"qev1002"_s, u"singleChat"_s));
    const auto storedMessage = [&original] {
        return ZantoMessageDataMng::shareMessageDataMng()->getMessageByMsgId(original, 0).value_or(ZantoMessageDataList());
    };
    ASSERT_EQ(storedMessage().size(), 1);
    // `specialType` 1 together with `specialMsgId` targets the earlier message, and `detail`
    // becomes its new preview.
    receiveChat(body(u"qev1002"_s, u"singleChat"_s,
                     {{u"specialType"_s, 1}, {u"specialMsgId"_s, original}, {u"detail"_s, u"撤回了一条消息"_s}}));
    // The recall may land after `receiveChat` returns, so the stored body is polled for up to 3000
    // ms.
    ASSERT_TRUE(waitUntil([&] { return storedBody(storedMessage().first()).value(u"isCancelMessage"_s).toInt() == 1; },
                          3000));
    EXPECT_EQ(storedBody(storedMessage().first()).value(u"changeLastMsg"_s).toString(), u"撤回了一条消息"_s);
}
