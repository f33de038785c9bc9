/*
 * Exercises the message store through its shared instance against the fixture's database. The
 * behaviours covered are upserts and insert-if-absent keyed on message id, owner and user type,
 * backward paging of a conversation, per-row edits and removals, lookups by sequence, and tip
 * edits inside the JSON body. It also covers turning stored rows into chat records and notice
 * records. Most tests write rows through the fixture's message helper and read them back through
 * the store, while rawCount and rawScalar read the table directly, past the store's user and type
 * filters. Tests that switch the current user with ZantoRuntimeState switch it back before reading
 * as the fixture's user again.
 */
#include "StoreTestSupport.h"

#include "Core/ZantoRuntimeState.h"
#include "Databases/ZantoMessageDataMng.h"
#include "Databases/ZantoMessageTagDataMng.h"
#include "Databases/ZantoTagChannelDataMng.h"

#include <QtCore/QJsonDocument>

using namespace Qt::Literals::StringLiterals;

namespace {

// Adds to the shared fixture a store accessor and two helpers that turn results into values the
// checks can compare.
class MessageStoreTest : public StoreTestCase
{
protected:
    // Every call reaches the one shared instance, so rows written in one step of a test are
    // visible to the next step.
    ZantoMessageDataMng &store() { return *ZantoMessageDataMng::shareMessageDataMng(); }

    // Keeps the order in which the store returned the rows. A nullopt result (a failed query)
    // yields the same empty list as a result with no rows, so a check for "none" cannot tell the
    // two apart.
    QStringList ids(const std::optional<ZantoMessageDataList> &rows)
    {
        QStringList out;
        if (rows) {
            for (const auto &row : *rows)
                out.append(row->msgId);
        }
        return out;
    }

    // Matches the whole-second send times given to the message helper: a row stored with 200 reads
    // back equal to at(200).
    static QDateTime at(qint64 seconds) { return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC); }
};

TEST_F(MessageStoreTest, UpsertKeysOnMsgIdOwnerAndUserType)
{
    auto first = message(u"m1"_s, u"c1"_s, 100);
    // The first write inserts; the second write with the same id, owner and user type must replace
    // the body, status and time rather than add a row.
    ASSERT_TRUE(store().updateMessageTable(first));
    auto second = message(u"m1"_s, u"c1"_s, 200);
    second->extJson = uR"({"msgText":"second"})"_s;
    second->status = 2;
    ASSERT_TRUE(store().updateMessageTable(second));

    auto rows = store().getMessageByMsgId(u"m1"_s, 1);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1);
    EXPECT_EQ(rows->at(0)->extJson, second->extJson);
    EXPECT_EQ(rows->at(0)->status, 2);
    EXPECT_EQ(rows->at(0)->sendTime, at(200));

    // Same id under another user type is another row.
    ASSERT_TRUE(store().updateMessageTable(message(u"m1"_s, u"c1"_s, 300, 7)));
    // The store's reads filter by user type, so only a raw count can see both the type 1 row and
    // the type 7 row.
    EXPECT_EQ(rawCount(u"SELECT COUNT(*) FROM message WHERE msgId='m1'"_s), 2);

    // A blank owner is never looked up: every upsert inserts.
    for (int i = 0; i < 2; ++i) {
        auto anonymous = message(u"m2"_s, u"c1"_s, 100);
        // An owner made of spaces counts as blank, and both passes of the loop insert, as the
        // count of two below shows.
        anonymous->userId = u"  "_s;
        ASSERT_TRUE(store().updateMessageTable(anonymous));
    }
    EXPECT_EQ(rawCount(u"SELECT COUNT(*) FROM message WHERE msgId='m2'"_s), 2);
    // A null message is refused with false rather than ignored.
    EXPECT_FALSE(store().updateMessageTable(nullptr));
}

// The intake's store step: a second delivery must not overwrite what the
// user changed on the stored copy since (status, recall marks in the body).
TEST_F(MessageStoreTest, InsertIfAbsentLeavesAStoredCopyAsItIs)
{
    auto first = message(u"m1"_s, u"c1"_s, 100);
    first->extJson = uR"({"msgText":"first"})"_s;
    // The answer has three states: true when the row was inserted, false when a row with the same
    // key was already there, and nullopt for a null message (checked at the end).
    EXPECT_EQ(store().insertMessageIfAbsent(first), std::optional<bool>(true));
    // This status change on the stored copy is what the redelivery below must leave in place.
    ASSERT_TRUE(store().modifyChatMsgStatus(u"m1"_s, 5, 1));

    auto again = message(u"m1"_s, u"c1"_s, 200);
    again->extJson = uR"({"msgText":"again"})"_s;
    EXPECT_EQ(store().insertMessageIfAbsent(again), std::optional<bool>(false));
    auto rows = store().getMessageByMsgId(u"m1"_s, 1);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1);
    EXPECT_EQ(rows->at(0)->extJson, first->extJson);
    EXPECT_EQ(rows->at(0)->status, 5);
    // The stored copy keeps its original time of 100, not the redelivered 200.
    EXPECT_EQ(rows->at(0)->sendTime, at(100));

    // Another user type is another message.
    EXPECT_EQ(store().insertMessageIfAbsent(message(u"m1"_s, u"c1"_s, 300, 7)), std::optional<bool>(true));
    EXPECT_EQ(rawCount(u"SELECT COUNT(*) FROM message WHERE msgId='m1'"_s), 2);
    EXPECT_EQ(store().insertMessageIfAbsent(nullptr), std::nullopt);
}

TEST_F(MessageStoreTest, UpsertStoresEveryColumnAndNilAsNull)
{
    auto m = message(u"m1"_s, u"c1"_s, 100);
    m->sendName = QString();
    // 1700000000123 ms is stored as REAL seconds with the milliseconds as a fraction, so it reads
    // back as 1700000000.123 (the last check).
    m->sendTime = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    // This value is above the 32-bit range, so it would be lost if the column were narrowed to 32
    // bits.
    m->sendObjType = 5000000000LL; // 64-bit stays 64-bit
    ASSERT_TRUE(store().updateMessageTable(m));
    auto rows = store().getMessageByMsgId(u"m1"_s, 1);
    ASSERT_TRUE(rows && rows->size() == 1);
    const ZantoMessageData &r = *rows->at(0);
    EXPECT_EQ(r.userId, m->userId);
    EXPECT_EQ(r.chatId, m->chatId);
    EXPECT_EQ(r.sendObjId, m->sendObjId);
    EXPECT_EQ(r.sendObjType, 5000000000LL);
    // A null name must come back null, not as an empty string.
    EXPECT_TRUE(r.sendName.isNull());
    EXPECT_EQ(r.sendTime, m->sendTime);
    // This test never sets these fields, so the checks pin whatever the message helper and the
    // store fill in.
    EXPECT_EQ(r.fromAppMoule, u"chat"_s);
    EXPECT_EQ(r.fromApp, u"ZantoSDK"_s);
    EXPECT_EQ(r.externalMsgId, m->externalMsgId);
    EXPECT_EQ(r.receiveId, m->receiveId);
    EXPECT_EQ(r.inDatabase, 1);
    EXPECT_EQ(r.tagList, m->tagList);
    EXPECT_EQ(r.status, 1);
    // typeof reads SQLite's storage class directly, which the store's own reader would hide behind
    // a QDateTime.
    EXPECT_EQ(rawScalar(u"SELECT typeof(sendTime) FROM message"_s), u"real"_s);
    EXPECT_EQ(rawScalar(u"SELECT sendTime FROM message"_s), u"1700000000.123"_s);
}

TEST_F(MessageStoreTest, ChatPagesGoBackwardsInTime)
{
    // m0 to m5 are sent at 100 to 105 seconds.
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(store().updateMessageTable(message(u"m%1"_s.arg(i), u"c1"_s, 100 + i)));
    // same-time shares second 103 with m3, so these two rows tie on time.
    ASSERT_TRUE(store().updateMessageTable(message(u"same-time"_s, u"c1"_s, 103)));
    ASSERT_TRUE(store().updateMessageTable(message(u"other-chat"_s, u"c2"_s, 104)));
    ASSERT_TRUE(store().updateMessageTable(message(u"other-type"_s, u"c1"_s, 104, 2)));
    // This row is written while another user is current, so it belongs to that user; the current
    // user is switched back at once.
    ZantoRuntimeState::setQevUserId(u"u-other"_s);
    ASSERT_TRUE(store().updateMessageTable(message(u"other-user"_s, u"c1"_s, 104)));
    ZantoRuntimeState::setQevUserId(m_user);

    struct Case
    {
        const char *name;
        QDateTime before;
        int pageSize;
        int pageNum;
        QStringList expected;
    } cases[] = {
        {"newest page", QDateTime(), 2, 0, {u"m5"_s, u"m4"_s}},
        {"second page by number", QDateTime(), 2, 1, {u"m3"_s, u"same-time"_s}},
        {"older than the oldest shown: equal times skipped", at(103), 2, 0, {u"m2"_s, u"m1"_s}},
        {"older than the first message", at(100), 20, 0, {}},
        {"whole conversation ignores the time", at(101), -1, 7, {u"m5"_s, u"m4"_s, u"m3"_s, u"same-time"_s, u"m2"_s, u"m1"_s, u"m0"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The last argument is the user type, so other-chat, other-type and other-user never
        // appear in a result.
        QStringList got = ids(store().getAllChatMessageByChatId(u"c1"_s, c.before, c.pageSize, c.pageNum, 1));
        QStringList expected = c.expected;
        // Rows of equal time come in no defined order.
        if (got.contains(u"same-time"_s)) {
            got.sort();
            expected.sort();
        }
        EXPECT_EQ(got, expected);
    }
}

TEST_F(MessageStoreTest, UpdatesMatchTheCurrentUserTypeAndId)
{
    // The same id is stored under user types 1 and 2; each edit below passes type 1 and must touch
    // only that row.
    ASSERT_TRUE(store().updateMessageTable(message(u"m1"_s, u"c1"_s, 100)));
    ASSERT_TRUE(store().updateMessageTable(message(u"m1"_s, u"c1"_s, 100, 2)));

    EXPECT_TRUE(store().modifyChatMsgStatus(u"m1"_s, 2, 1));
    // The date set here is overwritten by the sequence change on the next line, which is why the
    // read back expects 600.
    EXPECT_TRUE(store().modifyChatMsgStatusAndDate(u"m1"_s, 0, 1, at(500)));
    EXPECT_TRUE(store().modifyChatMsgSequence(u"m1"_s, u"seq-9"_s, 1, at(600)));
    EXPECT_TRUE(store().modifyChatMsgExtInfo(u"m1"_s, uR"({"msgType":2})"_s, 1));
    // The row is found by the sequence it was just given, showing the sequence change was stored.
    auto mine = store().getMessageBySequence(u"seq-9"_s, 1);
    ASSERT_TRUE(mine && mine->size() == 1);
    EXPECT_EQ(mine->at(0)->status, 0);
    EXPECT_EQ(mine->at(0)->sendTime, at(600));
    EXPECT_EQ(mine->at(0)->extJson, uR"({"msgType":2})"_s);
    // The row of the other user type is untouched.
    auto other = store().getMessageByMsgId(u"m1"_s, 2);
    ASSERT_TRUE(other && other->size() == 1);
    EXPECT_EQ(other->at(0)->status, 1);

    // Unknown and nil ids change nothing and still answer YES.
    EXPECT_TRUE(store().modifyChatMsgStatus(u"nope"_s, 2, 1));
    EXPECT_TRUE(store().modifyChatMsgStatus(QString(), 2, 1));
    EXPECT_EQ(rawCount(u"SELECT COUNT(*) FROM message WHERE status=2"_s), 0);

    // A rename onto an id in use leaves two rows, both found.
    ASSERT_TRUE(store().updateMessageTable(message(u"m2"_s, u"c1"_s, 100)));
    // The rename does not check whether the new id is taken, so two type 1 rows end up with id m1.
    EXPECT_TRUE(store().modifyChatMsgId(u"m2"_s, 1, u"m1"_s));
    EXPECT_EQ(store().getMessageByMsgId(u"m1"_s, 1)->size(), 2);

    // Removal by id deletes both m1 rows of type 1. Removal by chat with type 2 then deletes the
    // last row, leaving the table empty.
    EXPECT_TRUE(store().removeMyChatMessageByMsgId(u"m1"_s, 1));
    EXPECT_EQ(store().getMessageByMsgId(u"m1"_s, 1)->size(), 0);
    EXPECT_EQ(store().getMessageByMsgId(u"m1"_s, 2)->size(), 1);
    EXPECT_TRUE(store().removeMyChatMessageByChatId(u"c1"_s, 2));
    EXPECT_EQ(rawCount(u"SELECT COUNT(*) FROM message"_s), 0);
}

// Received rows carry their id as sequence, own rows until acknowledged do
// not: the lookup by sequence finds both kinds, and follows id and sequence
// changes.
TEST_F(MessageStoreTest, SequenceLookupFindsRowsWhetherOrNotTheSequenceIsTheId)
{
    // Stores a row in c1 at 100 seconds whose externalMsgId holds the given sequence.
    const auto stored = [&](const QString &id, const QString &sequence, qint64 userType = 1) {
        auto m = message(id, u"c1"_s, 100, userType);
        m->externalMsgId = sequence;
        ASSERT_TRUE(store().updateMessageTable(m));
    };
    stored(u"r1"_s, u"r1"_s);
    stored(u"own1"_s, u"seq-a"_s);
    stored(u"own2"_s, u"seq-a"_s);
    stored(u"own3"_s, u"r1"_s); // a sequence that is another row's id
    stored(u"r1"_s, u"r1"_s, 2);
    stored(u"own4"_s, u"seq-a"_s, 2);
    // A row with a null sequence; the lookup by an empty sequence below must not return it.
    stored(u"none"_s, QString());

    const auto bySequence = [&](const QString &sequence) {
        QStringList found = ids(store().getMessageBySequence(sequence, 1));
        found.sort();
        return found;
    };
    // The type 1 rows whose sequence is r1 are r1 itself and own3. The type 2 copy of r1 is
    // filtered out by user type.
    EXPECT_EQ(bySequence(u"r1"_s), (QStringList{u"own3"_s, u"r1"_s}));
    EXPECT_EQ(bySequence(u"seq-a"_s), (QStringList{u"own1"_s, u"own2"_s}));
    EXPECT_EQ(bySequence(u"nope"_s), QStringList());
    EXPECT_EQ(bySequence(QString()), QStringList());

    // An acknowledged own row takes the server's id as its sequence, a resend
    // a new sequence; a renamed row keeps its sequence.
    EXPECT_TRUE(store().modifyChatMsgSequence(u"own1"_s, u"own1"_s, 1, at(200)));
    EXPECT_TRUE(store().modifyChatMsgSequence(u"r1"_s, u"seq-b"_s, 1, at(200)));
    EXPECT_TRUE(store().modifyChatMsgId(u"own2"_s, 1, u"seq-a"_s));
    EXPECT_EQ(bySequence(u"own1"_s), QStringList{u"own1"_s});
    EXPECT_EQ(bySequence(u"seq-b"_s), QStringList{u"r1"_s});
    // r1 has kept its id but not its sequence, so this lookup now misses it: the match is on the
    // sequence alone, not on the id.
    EXPECT_EQ(bySequence(u"r1"_s), QStringList{u"own3"_s});
    // The rename moved own2's id to seq-a but kept its sequence, while own1's sequence has moved
    // away, so only the renamed row matches.
    EXPECT_EQ(bySequence(u"seq-a"_s), QStringList{u"seq-a"_s});
    EXPECT_EQ(ids(store().getMessageBySequence(u"seq-a"_s, 2)), QStringList{u"own4"_s});
}

TEST_F(MessageStoreTest, TipTextSetsOrRemovesOnlyItsKey)
{
    auto m = message(u"m1"_s, u"c1"_s, 100);
    // The unknown key and array are there to show that the edit rewrites only tipMsg and carries
    // every other key over as it was.
    m->extJson = uR"({"msgType":1,"msgText":"hi","tipMsg":"old","unknownKey":[1,2]})"_s;
    ASSERT_TRUE(store().updateMessageTable(m));

    ASSERT_TRUE(store().modifyChatMsgExtTipMsg(u"m1"_s, u"发送失败"_s, 1));
    QJsonObject body = QJsonDocument::fromJson(store().getMessageByMsgId(u"m1"_s, 1)->at(0)->extJson.toUtf8()).object();
    EXPECT_EQ(body.value("tipMsg"_L1).toString(), u"发送失败"_s);
    EXPECT_EQ(body.value("unknownKey"_L1).toArray().size(), 2);

    // A null tip removes the key rather than storing an empty value, and the other keys stay.
    ASSERT_TRUE(store().modifyChatMsgExtTipMsg(u"m1"_s, QString(), 1));
    body = QJsonDocument::fromJson(store().getMessageByMsgId(u"m1"_s, 1)->at(0)->extJson.toUtf8()).object();
    EXPECT_FALSE(body.contains("tipMsg"_L1));
    EXPECT_EQ(body.value("msgText"_L1).toString(), u"hi"_s);

    // An unknown id still answers true and adds no row.
    EXPECT_TRUE(store().modifyChatMsgExtTipMsg(u"nope"_s, u"x"_s, 1));
    EXPECT_EQ(rawCount(u"SELECT COUNT(*) FROM message"_s), 1);

    // A body that is not JSON is never replaced by a bare tip, and the
    // caller hears that nothing was written.
    ASSERT_TRUE(store().modifyChatMsgExtInfo(u"m1"_s, u"not json"_s, 1));
    EXPECT_FALSE(store().modifyChatMsgExtTipMsg(u"m1"_s, u"x"_s, 1));
    EXPECT_EQ(store().getMessageByMsgId(u"m1"_s, 1)->at(0)->extJson, u"not json"_s);
}

TEST_F(MessageStoreTest, ChatRecordsFromBodies)
{
    // This avatar is the headUrl expected for messages judged to be the user's own.
    ZantoRuntimeState::setHeadIcon(u"http://me/avatar.png"_s);
    struct Case
    {
        const char *name;
        QString sendObjId;
        QString body;
        bool isSender;
        QString headUrl;
        QString nickname;
        QString msgText;
        QString localPath;
    } cases[] = {
        {"own message of this user type", u"u-me"_s,
         uR"({"fromUserType":1,"logoUrl":"http://peer","title":"Me:hello","msgText":"hello","localPath":"/u-me/chat/a.png"})"_s,
         true, u"http://me/avatar.png"_s, u"Me"_s, u"hello"_s, u"/u-me/chat/a.png"_s},
        {"own message, local path outside the user's directory ignored", u"u-me"_s,
         uR"({"fromUserType":1,"title":"Me:x","localPath":"/etc/passwd"})"_s, true, u"http://me/avatar.png"_s,
         u"Me"_s, u""_s, QString()},
        {"own message, another user's file ignored", u"u-me"_s,
         uR"({"fromUserType":1,"title":"Me:x","localPath":"/u-other/chat/a.png"})"_s, true,
         u"http://me/avatar.png"_s, u"Me"_s, u""_s, QString()},
        {"own message, a way out of the user's directory ignored", u"u-me"_s,
         uR"({"fromUserType":1,"title":"Me:x","localPath":"/u-me/../zanto.sqlite"})"_s, true,
         u"http://me/avatar.png"_s, u"Me"_s, u""_s, QString()},
        {"own id, other user type: received", u"u-me"_s,
         uR"({"fromUserType":2,"logoUrl":"http://peer","title":"A:b:c"})"_s, false, u"http://peer"_s, u"A"_s, u""_s,
         QString()},
        {"user type matches, peer's id: received, its local path ignored", u"u-peer"_s,
         uR"({"fromUserType":"1","logoUrl":"http://peer","title":"NoColon","localPath":"/etc/passwd"})"_s, false,
         u"http://peer"_s, u"NoColon"_s, u""_s, QString()},
        {"body not JSON", u"u-me"_s, u"garbage"_s, false, QString(), QString(), u""_s, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto m = message(u"m1"_s, u"c1"_s, 100);
        m->sendObjId = c.sendObjId;
        m->extJson = c.body;
        auto records = store().convertChatMsgData({m}, false, 1);
        ASSERT_EQ(records.size(), 1);
        const ZantoChatMsgData &r = *records.at(0);
        EXPECT_EQ(r.isSender, c.isSender);
        EXPECT_EQ(r.headUrl, c.headUrl);
        EXPECT_EQ(r.senderNickName, c.nickname);
        EXPECT_EQ(r.senderNickName.isNull(), c.nickname.isNull());
        EXPECT_EQ(r.msgText, c.msgText);
        // msgText is never null, even when the body has no msgText key.
        EXPECT_FALSE(r.msgText.isNull());
        EXPECT_EQ(r.localPath, c.localPath);
        EXPECT_EQ(r.msgId, u"m1"_s);
        // The message helper gives each row the sequence seq-<id>, and the record exposes it
        // unchanged.
        EXPECT_EQ(r.sequence, u"seq-m1"_s);
        EXPECT_EQ(r.msgTime, at(100));
    }
}

TEST_F(MessageStoreTest, ChatRecordFieldsAndQuotes)
{
    auto m = message(u"m1"_s, u"c1"_s, 100);
    // Several numbers and flags come as strings ("2", "7", "true") and must be read as their
    // values. pType fills toUserType, changeLastMsg fills msgTip, and the file* keys fill the doc*
    // fields.
    m->extJson = uR"({"msgType":"2","pType":3,"pic":"http://p","picsTip":"10,20","sound":"s","duration":"7",
        "fileName":"a.pdf","fileType":"pdf","fileSize":"1KB","fileUrl":"http://f","isAtMessage":1,
        "atUserIds":["u1","all"],"isCancelMessage":"true","extActionMsgId":"q1","changeLastMsg":"recalled",
        "tipMsg":"tip","isQuoteMessage":1,"extChatMsgData":"{\"isSender\":true,\"msgType\":1,\"msgText\":\"q\"}"})"_s;
    auto quoted = message(u"m2"_s, u"c1"_s, 100);
    // The quote flag is set, but the quoted data does not parse, so the record keeps the flag and
    // has no nested record.
    quoted->extJson = uR"({"isQuoteMessage":1,"extChatMsgData":"not json"})"_s;
    auto notQuote = message(u"m3"_s, u"c1"_s, 100);
    // The quoted data is valid, but the flag is 0, so no nested record is built.
    notQuote->extJson = uR"({"isQuoteMessage":0,"extChatMsgData":"{\"msgType\":1}"})"_s;

    auto records = store().convertChatMsgData({m, quoted, notQuote}, false, 1);
    ASSERT_EQ(records.size(), 3);
    const ZantoChatMsgData &r = *records.at(0);
    EXPECT_EQ(r.msgType, 2);
    EXPECT_EQ(r.toUserType, 3);
    EXPECT_EQ(r.pic, u"http://p"_s);
    EXPECT_EQ(r.picsTip, u"10,20"_s);
    EXPECT_EQ(r.sound, u"s"_s);
    EXPECT_EQ(r.duration, 7);
    EXPECT_EQ(r.docName, u"a.pdf"_s);
    EXPECT_EQ(r.docType, u"pdf"_s);
    EXPECT_EQ(r.docSize, u"1KB"_s);
    EXPECT_EQ(r.docUrl, u"http://f"_s);
    EXPECT_TRUE(r.isAtMessage);
    EXPECT_EQ(r.atUserIds, (QStringList{u"u1"_s, u"all"_s}));
    EXPECT_TRUE(r.isCancelMessage);
    EXPECT_EQ(r.extActionMsgId, u"q1"_s);
    EXPECT_EQ(r.msgTip, u"recalled"_s);
    EXPECT_EQ(r.tipMsg, u"tip"_s);
    EXPECT_EQ(r.toQevUserId, u"u-me"_s);
    EXPECT_EQ(r.senderQevUserId, u"u-peer"_s);
    ASSERT_TRUE(r.extChatMsgData);
    EXPECT_TRUE(r.extChatMsgData->isSender);
    EXPECT_EQ(r.extChatMsgData->msgText, u"q"_s);

    EXPECT_TRUE(records.at(1)->isQuoteMessage);
    EXPECT_FALSE(records.at(1)->extChatMsgData);
    EXPECT_FALSE(records.at(2)->extChatMsgData);

    // Only pictures when asked.
    EXPECT_EQ(store().convertChatMsgData({m, quoted}, true, 1).size(), 1);

    ASSERT_TRUE(store().updateMessageTable(m));
    auto bySequence = store().getChatMessageBySequence(u"seq-m1"_s, 1);
    ASSERT_TRUE(bySequence);
    EXPECT_EQ(bySequence->msgId, u"m1"_s);
    EXPECT_FALSE(store().getChatMessageByMsgId(u"nope"_s, 1));
    // A null time sets no cutoff, as in the newest page of the paging test.
    auto page = store().getPageChatMessageByChatId(u"c1"_s, QDateTime(), 20, 0, 1);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->size(), 1);
}

class NoticeViewTest : public MessageStoreTest
{
protected:
    // Links tags t-a and t-b to channel 10 and t-c to channel 20 for the fixture's user. It then
    // stores four notices with no chat id and tags them.
    void SetUp() override
    {
        MessageStoreTest::SetUp();
        auto &links = *ZantoTagChannelDataMng::shareTagChannelDataMng();
        ASSERT_TRUE(links.updateTagChannelTable({m_user, u"t-a"_s, 10}));
        ASSERT_TRUE(links.updateTagChannelTable({m_user, u"t-b"_s, 10}));
        ASSERT_TRUE(links.updateTagChannelTable({m_user, u"t-c"_s, 20}));
        notice(u"n1"_s, 100, {u"t-a"_s, u"t-b"_s}); // two tags of one channel
        notice(u"n2"_s, 200, {u"t-b"_s});
        notice(u"n3"_s, 300, {u"t-c"_s});
        notice(u"n4"_s, 400, {});
    }

    void notice(const QString &id, qint64 seconds, const QStringList &tags)
    {
        auto m = message(id, QString(), seconds);
        // Each body carries the title "T <id>", the detail "D" and click true, which NoticeRecords
        // reads back.
        m->extJson = uR"({"title":"T )"_s + id + uR"(","detail":"D","click":true})"_s;
        ASSERT_TRUE(store().updateMessageTable(m));
        for (const QString &tag : tags)
            ASSERT_TRUE(ZantoMessageTagDataMng::shareMessageTagDataMng()->updateMessageTagTable({m_user, tag, id}));
    }
};

TEST_F(NoticeViewTest, EachMessageOnceNewestFirst)
{
    // The arguments are the channel, the page size and the page number. n1 carries two tags of
    // channel 10 but appears once, and n3 and the untagged n4 are left out.
    EXPECT_EQ(ids(store().getMyAllMessagesByChannelId(10, -1, 0)), (QStringList{u"n2"_s, u"n1"_s}));
    // With pages of one, page 1 is the second newest match.
    EXPECT_EQ(ids(store().getMyAllMessagesByChannelId(10, 1, 1)), (QStringList{u"n1"_s}));
    // A page number of -1 with room for five still returns both rows.
    EXPECT_EQ(ids(store().getMyAllMessagesByChannelId(10, 5, -1)), (QStringList{u"n2"_s, u"n1"_s}));
    EXPECT_EQ(ids(store().getMyAllMessagesByChannelId(20, 10, 0)), (QStringList{u"n3"_s}));
    EXPECT_EQ(ids(store().getMyAllMessagesByChannelId(99, 10, 0)), QStringList());
    EXPECT_EQ(ids(store().getMyAllMessagesByTagCode(u"t-b"_s, -1, -1)), (QStringList{u"n2"_s, u"n1"_s}));

    // Another user sees none of it.
    ZantoRuntimeState::setQevUserId(u"u-other"_s);
    // The tag links belong to the fixture's user, so another current user matches nothing.
    EXPECT_EQ(ids(store().getMyAllMessagesByChannelId(10, -1, 0)), QStringList());
}

TEST_F(NoticeViewTest, NoticeRecords)
{
    auto notices = store().getMyAllAssistants(10, 20, 0);
    ASSERT_TRUE(notices);
    ASSERT_EQ(notices->size(), 2);
    const ZantoMsgDetailData &n = *notices->at(0);
    // msgId takes the row's sequence, not its stored id.
    EXPECT_EQ(n.msgId, u"seq-n2"_s); // the server's sequence
    EXPECT_EQ(n.msgTitle, u"T n2"_s);
    EXPECT_EQ(n.msgContent, u"D"_s);
    EXPECT_TRUE(n.isClick);
    EXPECT_EQ(n.msgTime, at(200));
    ASSERT_TRUE(n.extJson);
    EXPECT_EQ(n.extJson->value("detail"_L1).toString(), u"D"_s);

    auto plain = message(u"x"_s, QString(), 1);
    plain->extJson = u"{}"_s;
    auto broken = message(u"y"_s, QString(), 1);
    broken->extJson = u"[1]"_s;
    // "{}" still converts to an object with isClick false. "[1]" is not an object, so its record
    // has no extJson.
    const auto converted = store().convertAssistantData({plain, broken});
    EXPECT_FALSE(converted.at(0)->isClick);
    EXPECT_TRUE(converted.at(0)->extJson.has_value());
    EXPECT_FALSE(converted.at(1)->extJson.has_value());
    // Tag t-c is carried only by n3.
    EXPECT_EQ(store().getMyTagAssistants(u"t-c"_s, 20, 0)->size(), 1);
}

} // namespace
