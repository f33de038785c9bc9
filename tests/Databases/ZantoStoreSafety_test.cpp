// Values that look like SQL are only ever bound: ids, titles and bodies with
// quotes, "%", ";" and "--" are stored and found as they are, and the schema
// is untouched afterwards.
#include "StoreTestSupport.h"

#include "Core/ZantoRuntimeState.h"
#include "Databases/ZantoChannelDataMng.h"
#include "Databases/ZantoChatListDataMng.h"
#include "Databases/ZantoDatabaseQueue.h"
#include "Databases/ZantoGroupMemberDataMng.h"
#include "Databases/ZantoMessageDataMng.h"
#include "Databases/ZantoMessageTagDataMng.h"
#include "Databases/ZantoTagChannelDataMng.h"

#include <atomic>
#include <thread>

using namespace Qt::Literals::StringLiterals;

namespace {

// Each value mixes quotes, LIKE wildcards, comment markers or statement separators; the loop below
// runs every one through each manager, and the count checks later read the number of rows from
// this array's size.
const QString kNasty[] = {
    u"it's"_s,
    u"\"double\""_s,
    u"100%"_s,
    u"_%"_s,
    u"a'; DROP TABLE message; --"_s,
    u"x' OR '1'='1"_s,
    u"-- comment"_s,
    u"semi;colon"_s,
    u"') UNION SELECT * FROM chatList --"_s,
};

// Adds nothing to StoreTestCase, so each test gets that fixture's setup unchanged.
class StoreSafetyTest : public StoreTestCase
{
};

TEST_F(StoreSafetyTest, SqlLookingValuesAreStoredAndFoundAsTheyAre)
{
    auto &messages = *ZantoMessageDataMng::shareMessageDataMng();
    auto &chats = *ZantoChatListDataMng::sharedChatListDataMng();
    auto &members = *ZantoGroupMemberDataMng::sharedGroupMemberDataMng();
    int i = 0;
    for (const QString &nasty : kNasty) {
        SCOPED_TRACE(nasty.toStdString());
        // With the user id set to the value, owner columns carry it as well as ids and texts.
        ZantoRuntimeState::setQevUserId(nasty); // the owner too
        auto m = message(nasty, nasty, 100 + i);
        m->extJson = uR"({"msgType":1,"msgText":)"_s + u'"' + QString(nasty).replace(u'"', u"\\\""_s) + u"\"}"_s;
        m->externalMsgId = nasty;
        ASSERT_TRUE(messages.updateMessageTable(m));
        // The second upsert of the same message must find the existing row; the counts at 86
        // depend on one row per value.
        ASSERT_TRUE(messages.updateMessageTable(m)); // found again: still one row

        auto byId = messages.getMessageByMsgId(nasty, 1);
        ASSERT_TRUE(byId);
        ASSERT_EQ(byId->size(), 1);
        EXPECT_EQ(byId->at(0)->msgId, nasty);
        EXPECT_EQ(messages.getMessageBySequence(nasty, 1)->size(), 1);
        EXPECT_EQ(messages.getAllChatMessageByChatId(nasty, QDateTime(), 20, 0, 1)->size(), 1);
        EXPECT_EQ(messages.getChatMessageByMsgId(nasty, 1)->msgText, nasty);
        EXPECT_TRUE(messages.modifyChatMsgExtTipMsg(nasty, nasty, 1));

        ASSERT_TRUE(ZantoMessageTagDataMng::shareMessageTagDataMng()->updateMessageTagTable({nasty, nasty, nasty}));
        ASSERT_TRUE(ZantoTagChannelDataMng::shareTagChannelDataMng()->updateTagChannelTable({nasty, nasty, 5}));
        EXPECT_EQ(messages.getMyAllMessagesByTagCode(nasty, -1, 0)->size(), 1);
        // Channel 5 gains a tag row on every pass, yet exactly one message is expected each time.
        EXPECT_EQ(messages.getMyAllMessagesByChannelId(5, -1, 0)->size(), 1);

        auto chat = std::make_shared<ZantoChatListData>();
        chat->qevUserId = nasty;
        chat->chatId = nasty;
        chat->chatTitle = nasty;
        ASSERT_TRUE(chats.addChatList(chat));
        ASSERT_TRUE(chats.modifyChatListLastMsg(nasty, nasty, nasty));
        auto row = chats.getChatList(nasty, nasty);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->chatTitle, nasty);
        EXPECT_EQ(row->lastMsg, nasty);

        auto member = std::make_shared<ZantoGroupMemberData>();
        member->groupId = u"g"_s;
        member->memberId = nasty;
        ASSERT_TRUE(members.addGroupMemberList({member}));
        ++i;
    }
    // One entry per value, so nine rows are expected in each table.
    const std::size_t count = std::size(kNasty);
    EXPECT_EQ(rawCount(u"SELECT COUNT(*) FROM message"_s), qint64(count));
    EXPECT_EQ(rawCount(u"SELECT COUNT(*) FROM chatList"_s), qint64(count));
    // No table made or dropped (the search index's own tables left aside).
    EXPECT_EQ(rawCount(u"SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name NOT LIKE 'messageSearch%'"_s), 11);

    // IN-lists bind every element: a quote inside an id matches exactly it.
    QStringList nastyIds(std::begin(kNasty), std::end(kNasty));
    // Entries 0 and 5 both contain a single quote; exactly those two members must go, leaving
    // count - 2.
    ASSERT_TRUE(members.deleteBatchGroupMember(u"g"_s, {kNasty[0], kNasty[5]}));
    EXPECT_EQ(members.getGroupMemberList(u"g"_s)->size(), qsizetype(count) - 2);
    // The full list still names the two already deleted; the call must succeed and leave no
    // member.
    ASSERT_TRUE(members.deleteBatchGroupMember(u"g"_s, nastyIds));
    EXPECT_EQ(members.getGroupMemberList(u"g"_s)->size(), 0);
    // The owner becomes the value holding a DROP TABLE statement; only the call's success is
    // checked.
    ZantoRuntimeState::setQevUserId(kNasty[4]);
    EXPECT_TRUE(ZantoChannelDataMng::shareChannelDataMng()->getMyAllChannels(nastyIds));
}

TEST_F(StoreSafetyTest, NestedCallOnOneManagerIsRefused)
{
    auto &messages = *ZantoMessageDataMng::shareMessageDataMng();
    ASSERT_TRUE(messages.updateMessageTable(message(u"m1"_s, u"c1"_s, 100)));
    // Starting at true means a false afterwards shows the nested write ran and was refused.
    bool nested = true;
    // Stays empty only if the nested read returns no list at all, not an empty one.
    std::optional<ZantoMessageDataList> nestedRead;
    ASSERT_TRUE(messages.queue()->inDatabase([&](ZantoSqlDatabase &) {
        nested = messages.modifyChatMsgStatus(u"m1"_s, 2, 1);
        nestedRead = messages.getMessageByMsgId(u"m1"_s, 1);
    }));
    EXPECT_FALSE(nested);
    EXPECT_FALSE(nestedRead.has_value());
    // Outside the queue's callback the same write succeeds, so the refusal came from nesting
    // alone.
    EXPECT_TRUE(messages.modifyChatMsgStatus(u"m1"_s, 2, 1));
}

TEST_F(StoreSafetyTest, TwoManagersWritingOneTableAtOnceBothSucceed)
{
    // The upsert's own connection and the inherited one of another manager
    // instance: four connections on one file, writing at the same time.
    ZantoMessageDataMng first(databasePath());
    // A second instance on the same file, so the two threads write through separate managers.
    ZantoMessageDataMng second(databasePath());
    // Atomic because both threads increment it.
    std::atomic<int> failures{0};
    const auto run = [&](ZantoMessageDataMng *store, const QString &prefix) {
        for (int i = 0; i < 150; ++i) {
            // The a and b prefixes keep the ids of the two threads distinct, giving 300 different
            // rows.
            const QString id = prefix + QString::number(i);
            if (!store->updateMessageTable(message(id, u"c"_s, i)))
                ++failures;
            if (!store->modifyChatMsgStatus(id, 2, 1))
                ++failures;
        }
    };
    std::thread a(run, &first, u"a"_s);
    std::thread b(run, &second, u"b"_s);
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
    // 2 threads × 150 messages, each set to status 2 by modifyChatMsgStatus.
    EXPECT_EQ(rawCount(u"SELECT COUNT(*) FROM message WHERE status=2"_s), 300);
}

} // namespace
