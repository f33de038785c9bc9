/*
 * Tests of the conversation-list and session stores, each reached through its shared manager, with
 * raw queries on a separate connection checking the stored columns. Conversation and session ids
 * are the MD5 digest of their owner, type and peer text. A user's conversations sort pinned first
 * by pin time, then by last-message time, with undated ones last. Updates are keyed by user and id
 * and refuse blank ids, and unread counts can be checked against the stored value before they are
 * written.
 */
#include "StoreTestSupport.h"

#include "Databases/ZantoChatListDataMng.h"
#include "Databases/ZantoSessionDataMng.h"

#include <QtCore/QCryptographicHash>

using namespace Qt::Literals::StringLiterals;

namespace {

// The lowercase hex MD5 of the text's UTF-8 (32 characters), the form the ids are checked against.
QString md5(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

// A UTC time from whole seconds; at(0) is the epoch, which the inserts below write as the unpinned
// orderTime.
QDateTime at(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

class ChatListStoreTest : public StoreTestCase
{
protected:
    ZantoChatListDataMng &store() { return *ZantoChatListDataMng::sharedChatListDataMng(); }

    // A single chat of session type 5, owned by the user unless another owner is named. Its
    // orderTime is left unset, and toUserId is above the 32-bit range so that the read-back shows
    // all 64 bits are kept.
    ZantoChatListDataPtr chat(const QString &chatId, qint64 lastSeconds, const QString &owner = QString())
    {
        auto c = std::make_shared<ZantoChatListData>();
        c->qevUserId = owner.isNull() ? m_user : owner;
        c->sessionType = 5;
        c->chatId = chatId;
        c->tagCode = u"qevSingleChat"_s;
        c->toQevUserId = u"u-peer"_s;
        c->chatTitle = u"Title "_s + chatId;
        c->lastMsgTime = at(lastSeconds);
        c->toUserId = 6000000000LL;
        return c;
    }

    // The ids of the user's type-5 conversations in the order the store answers; a failed read
    // gives an empty list.
    QStringList order()
    {
        QStringList ids;
        const auto rows = store().getAllChatLists(m_user, 5).value_or(ZantoChatListDataList());
        for (const auto &row : rows)
            ids.append(row->chatId);
        return ids;
    }
};

TEST_F(ChatListStoreTest, ConversationIdsAreStableDigests)
{
    // Each id must equal the MD5 of its text: owner-type-peer-type for two users, owner-type-group
    // for a group, owner-type for a session. A null owner is written as "(null)" in that text.
    struct Case
    {
        QString id;
        QString text;
    } cases[] = {
        {ZantoChatListDataMng::getChatListId(u"u1"_s, 1, u"u2"_s, 2), u"u1-1-u2-2"_s},
        {ZantoChatListDataMng::getChatListId(u"u2"_s, 2, u"u1"_s, 1), u"u2-2-u1-1"_s},
        {ZantoChatListDataMng::getChatListId(u"u1"_s, 1, u"g9"_s), u"u1-1-g9"_s},
        {ZantoChatListDataMng::getChatListId(QString(), 1, u"g9"_s), u"(null)-1-g9"_s},
        {ZantoSessionDataMng::getSessionId(u"u1"_s, 5), u"u1-5"_s},
        {ZantoSessionDataMng::getSessionId(QString(), 12), u"(null)-12"_s},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.id, md5(c.text)) << c.text.toStdString();
        EXPECT_EQ(c.id.size(), 32);
    }
    // Swapping the two sides changes the id, so it is not symmetric in its users; building it
    // again with the same input gives the same id.
    EXPECT_NE(cases[0].id, cases[1].id);
    EXPECT_EQ(ZantoChatListDataMng::getChatListId(u"u1"_s, 1, u"u2"_s, 2), cases[0].id);
}

TEST_F(ChatListStoreTest, InsertFillsUnpinnedTimeOnTheCallersRecord)
{
    auto c = chat(u"c1"_s, 100);
    // orderTime was never set: the insert writes the epoch into the caller's own record as well as
    // into the row.
    ASSERT_TRUE(store().addChatList(c));
    EXPECT_EQ(c->orderTime, at(0));
    auto stored = store().getChatList(m_user, u"c1"_s);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->orderTime, at(0));
    EXPECT_EQ(stored->toUserId, 6000000000LL);
    EXPECT_EQ(stored->chatTitle, u"Title c1"_s);
    EXPECT_TRUE(stored->atMessageId.isNull());
    // The column holds the epoch as the real value 0.0.
    EXPECT_EQ(rawScalar(u"SELECT orderTime FROM chatList"_s), u"0.0"_s);
    // A null record is refused.
    EXPECT_FALSE(store().addChatList(nullptr));

    // A second insert of the same conversation adds a row; the look-up
    // answers one of them.
    ASSERT_TRUE(store().addChatList(chat(u"c1"_s, 100)));
    EXPECT_EQ(rawCount(u"SELECT COUNT(*) FROM chatList"_s), 2);
    // Two rows now share c1, and getChatList still answers with one of them.
    EXPECT_TRUE(store().getChatList(m_user, u"c1"_s));
    EXPECT_FALSE(store().getChatList(m_user, u"c-none"_s));
}

TEST_F(ChatListStoreTest, PinnedFirstThenByLastMessage)
{
    ASSERT_TRUE(store().addChatList(chat(u"old"_s, 100)));
    ASSERT_TRUE(store().addChatList(chat(u"new"_s, 300)));
    ASSERT_TRUE(store().addChatList(chat(u"mid"_s, 200)));
    // A conversation with no last-message time sorts after the dated ones.
    auto noTime = chat(u"no-time"_s, 0);
    noTime->lastMsgTime = QDateTime();
    ASSERT_TRUE(store().addChatList(noTime));
    // A different session type and another owner: both are left out of order() but counted by the
    // unfiltered getAllChatLists below.
    auto otherType = chat(u"type-9"_s, 999);
    otherType->sessionType = 9;
    ASSERT_TRUE(store().addChatList(otherType));
    ASSERT_TRUE(store().addChatList(chat(u"someone-else"_s, 999, u"u-other"_s)));

    // Nothing is pinned yet, so the newest last message comes first (300, 200, 100), then the
    // undated conversation.
    EXPECT_EQ(order(), (QStringList{u"new"_s, u"mid"_s, u"old"_s, u"no-time"_s}));
    // Pinned at 50 and 60: pinned conversations come before the rest, the later pin first, so mid
    // precedes old.
    ASSERT_TRUE(store().modifyChatListTopTime(m_user, u"old"_s, at(50)));
    ASSERT_TRUE(store().modifyChatListTopTime(m_user, u"mid"_s, at(60)));
    EXPECT_EQ(order(), (QStringList{u"mid"_s, u"old"_s, u"new"_s, u"no-time"_s}));
    // An invalid time unpins mid, which falls back among the unpinned by its last message (200),
    // after new (300).
    ASSERT_TRUE(store().modifyChatListTopTime(m_user, u"mid"_s, QDateTime()));
    EXPECT_EQ(order(), (QStringList{u"old"_s, u"new"_s, u"mid"_s, u"no-time"_s}));
    // Called with no arguments, it reads every row: all six, whatever the owner or type.
    EXPECT_EQ(store().getAllChatLists()->size(), 6);
}

TEST_F(ChatListStoreTest, UpdatesNeedAConversationId)
{
    ASSERT_TRUE(store().addChatList(chat(u"c1"_s, 100)));
    // The time carries milliseconds, so the read-back equality shows they are kept.
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(1700000000456, Qt::UTC);
    // Text, status, time and unread count are all set in one call.
    EXPECT_TRUE(store().modifyChatListLastMsg(m_user, u"c1"_s, u"hello"_s, 2, t, 4));
    EXPECT_TRUE(store().modifyChatListTitleLogo(m_user, u"c1"_s, u"New"_s, u"http://logo"_s));
    EXPECT_TRUE(store().modifyChatListAtMsgId(m_user, u"c1"_s, u"m9"_s));
    auto row = store().getChatList(m_user, u"c1"_s);
    EXPECT_EQ(row->lastMsg, u"hello"_s);
    EXPECT_EQ(row->lastMsgStatus, 2);
    EXPECT_EQ(row->lastMsgTime, t);
    EXPECT_EQ(row->newMsgNum, 4);
    EXPECT_EQ(row->chatTitle, u"New"_s);
    EXPECT_EQ(row->logoUrl, u"http://logo"_s);
    EXPECT_EQ(row->atMessageId, u"m9"_s);

    EXPECT_TRUE(store().modifyChatListMsgNum(m_user, u"c1"_s, 0));
    EXPECT_TRUE(store().modifyChatListMsgStatus(m_user, u"c1"_s, 1));
    EXPECT_TRUE(store().modifyChatListMsgStatusAndDate(m_user, u"c1"_s, 0, at(5)));
    // The text-only form changes lastMsg alone; the time set just before stays at(5).
    EXPECT_TRUE(store().modifyChatListLastMsg(m_user, u"c1"_s, u"bye"_s));
    // A null message id clears the field back to null.
    EXPECT_TRUE(store().modifyChatListAtMsgId(m_user, u"c1"_s, QString()));
    row = store().getChatList(m_user, u"c1"_s);
    EXPECT_EQ(row->newMsgNum, 0);
    EXPECT_EQ(row->lastMsgStatus, 0);
    EXPECT_EQ(row->lastMsgTime, at(5));
    EXPECT_EQ(row->lastMsg, u"bye"_s);
    EXPECT_TRUE(row->atMessageId.isNull());

    // Null, empty and whitespace-only ids (U+2006 included) are refused, both for updates and for
    // removal.
    for (const QString &blank : {QString(), u""_s, u" \n\u2006"_s}) {
        EXPECT_FALSE(store().modifyChatListMsgNum(m_user, blank, 3));
        EXPECT_FALSE(store().removeChatList(m_user, blank));
    }
    // An id that matches no row still answers true.
    EXPECT_TRUE(store().modifyChatListMsgNum(m_user, u"c-none"_s, 3));
    EXPECT_TRUE(store().removeChatList(m_user, u"c1"_s));
    EXPECT_FALSE(store().getChatList(m_user, u"c1"_s));
}

class SessionStoreTest : public StoreTestCase
{
protected:
    ZantoSessionDataMng &store() { return *ZantoSessionDataMng::sharedSessionDataMng(); }

    // A session whose id is built from its owner and type; its unread count starts at 2.
    ZantoSessionDataPtr session(qint64 type, qint64 orderSeconds, const QString &owner = QString())
    {
        auto s = std::make_shared<ZantoSessionData>();
        s->qevUserId = owner.isNull() ? m_user : owner;
        s->sessionType = type;
        s->sessionId = ZantoSessionDataMng::getSessionId(s->qevUserId, type);
        s->sessionTitle = u"S%1"_s.arg(type);
        s->newMsgNum = 2;
        s->orderTime = at(orderSeconds);
        return s;
    }
};

TEST_F(SessionStoreTest, UnreadCountWithAndWithoutValidation)
{
    auto s = session(5, 100);
    ASSERT_TRUE(store().addSession(s));
    // The session row is written with userType 0.
    EXPECT_EQ(rawScalar(u"SELECT userType FROM session"_s), u"0"_s);
    // The id of a session that was never stored.
    const QString missing = ZantoSessionDataMng::getSessionId(m_user, 77);
    // With validation, a count equal to the stored 2 answers false and a new count of 5 answers
    // true. For a missing row, validation answers false for 0 and true for 3. Without validation
    // the same count answers true, and a blank id always answers false.
    struct Case
    {
        const char *name;
        QString sessionId;
        qint64 count;
        bool validate;
        bool answer;
    } cases[] = {
        {"same count, validated", s->sessionId, 2, true, false},
        {"same count, not validated", s->sessionId, 2, false, true},
        {"new count, validated", s->sessionId, 5, true, true},
        {"missing row, 0 validated", missing, 0, true, false},
        {"missing row, 3 validated", missing, 3, true, true},
        {"blank id", u" "_s, 3, false, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(store().modifySessionMsgNum(m_user, c.sessionId, c.count, c.validate), c.answer) << c.name;
    // The validated 5 is what stays, and the missing-row cases made no row, as the count of one
    // shows.
    EXPECT_EQ(store().getSession(m_user, s->sessionId)->newMsgNum, 5);
    EXPECT_EQ(rawCount(u"SELECT COUNT(*) FROM session"_s), 1);
}

TEST_F(SessionStoreTest, OwnSessionsNewestFirst)
{
    ASSERT_TRUE(store().addSession(session(5, 100)));
    ASSERT_TRUE(store().addSession(session(12, 300)));
    ASSERT_TRUE(store().addSession(session(13, 200)));
    auto undated = session(14, 0);
    undated->orderTime = QDateTime();
    ASSERT_TRUE(store().addSession(undated));
    ASSERT_TRUE(store().addSession(session(5, 999, u"u-other"_s)));

    QList<qint64> types;
    const auto sessions = store().getAllSessions(m_user).value_or(ZantoSessionDataList());
    for (const auto &s : sessions)
        types.append(s->sessionType);
    // Newest orderTime first: 12 (300), 13 (200), 5 (100), then the undated 14; u-other's session
    // is left out.
    EXPECT_EQ(types, (QList<qint64>{12, 13, 5, 14}));

    const QString id = ZantoSessionDataMng::getSessionId(m_user, 12);
    // Text, last-message time, unread count and orderTime are all set in one call.
    EXPECT_TRUE(store().modifySessionLastMsg(m_user, id, u"last"_s, at(400), 9, at(401)));
    EXPECT_TRUE(store().modifySessionChannel(m_user, id, u"Channel"_s, u"http://c"_s));
    auto row = store().getSession(m_user, id);
    EXPECT_EQ(row->lastMsg, u"last"_s);
    EXPECT_EQ(row->lastMsgTime, at(400));
    EXPECT_EQ(row->newMsgNum, 9);
    EXPECT_EQ(row->orderTime, at(401));
    EXPECT_EQ(row->sessionTitle, u"Channel"_s);
    EXPECT_EQ(row->logoUrl, u"http://c"_s);
    // The text-only form changes lastMsg alone.
    EXPECT_TRUE(store().modifySessionLastMsg(m_user, id, u"only text"_s));
    EXPECT_EQ(store().getSession(m_user, id)->lastMsg, u"only text"_s);
    // A null session id is refused.
    EXPECT_FALSE(store().modifySessionChannel(m_user, QString(), u"x"_s, u"y"_s));
    // Another owner cannot read the user's session by its id.
    EXPECT_FALSE(store().getSession(u"u-other"_s, id));
    // A null record is refused.
    EXPECT_FALSE(store().addSession(nullptr));
}

} // namespace
