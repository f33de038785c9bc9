/*
 * Tests of the channel, tag, tag-to-channel link, message-tag and platform-user stores, each
 * reached through its shared manager against the case's fresh database. rawExec, rawCount and
 * rawScalar read and change the same file on a separate connection, so each check sees exactly
 * what the manager wrote. The cases pin down each upsert's rules: what it answers, whether a
 * repeated row is replaced, absorbed or added, how the owner filters reads, and that a refused
 * platform-user list leaves no row behind.
 */
#include "StoreTestSupport.h"

#include "Core/ZantoRuntimeState.h"
#include "Databases/ZantoChannelDataMng.h"
#include "Databases/ZantoMessageTagDataMng.h"
#include "Databases/ZantoQEVUserDataMng.h"
#include "Databases/ZantoTagChannelDataMng.h"
#include "Databases/ZantoTagDataMng.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Each accessor hands out the process-wide manager, which StoreTestCase points at this case's
// database file; no manager is built per test.
class ChannelStoresTest : public StoreTestCase
{
protected:
    ZantoChannelDataMng &channels() { return *ZantoChannelDataMng::shareChannelDataMng(); }
    ZantoTagDataMng &tags() { return *ZantoTagDataMng::shareTagDataMng(); }
    ZantoTagChannelDataMng &links() { return *ZantoTagChannelDataMng::shareTagChannelDataMng(); }

    // A channel owned by the case's user; the fifth field is the id plus 100 as text (id 7 gives
    // "107"), and every channel gets the same logo.
    ZantoChannelData channel(qint64 id, const QString &name, qint64 order)
    {
        return ZantoChannelData{m_user, id, name, order, QString::number(id + 100), u"http://logo"_s};
    }

    // Names of the user's channels linked to any of `tagCodes`, in the order the store answers
    // them; a failed read (an empty optional) counts as no channels.
    QStringList channelNames(const QStringList &tagCodes)
    {
        QStringList names;
        const ZantoChannelDataList found = channels().getMyAllChannels(tagCodes).value_or(ZantoChannelDataList());
        for (const ZantoChannelData &c : found)
            names.append(c.channelName);
        return names;
    }
};

TEST_F(ChannelStoresTest, ChannelUpsertAnswersWhetherItWasKnown)
{
    // The first upsert answers false because the channel was unknown; the second, with the same
    // id, answers true and replaces the name, leaving a single row.
    EXPECT_FALSE(channels().updateChannelTable(channel(1, u"News"_s, 2)));
    EXPECT_TRUE(channels().updateChannelTable(channel(1, u"News 2"_s, 2)));
    EXPECT_EQ(rawCount(u"SELECT COUNT(*) FROM channel"_s), 1);
    EXPECT_EQ(rawScalar(u"SELECT channelName FROM channel"_s), u"News 2"_s);
    EXPECT_EQ(rawScalar(u"SELECT userType FROM channel"_s), u"0"_s);

    // A list in one transaction: known-before per channel.
    const auto known = channels().updateChannelTableList({channel(1, u"News"_s, 2), channel(2, u"Mail"_s, 1)});
    ASSERT_TRUE(known);
    // The answers follow the input order: channel 1 was stored above, so true; channel 2 is new,
    // so false.
    EXPECT_EQ(*known, (QList<bool>{true, false}));

    ASSERT_TRUE(links().updateTagChannelTableList({{m_user, u"t-news"_s, 1}, {m_user, u"t-mail"_s, 2}}));
    // Mail comes before News even though t-news is asked for first: the order is the store's, not
    // the tag list's.
    EXPECT_EQ(channelNames({u"t-news"_s, u"t-mail"_s}), (QStringList{u"Mail"_s, u"News"_s}));
    // An unknown tag and an empty tag list both give no channels, not all of them.
    EXPECT_EQ(channelNames({u"t-unknown"_s}), QStringList());
    EXPECT_EQ(channelNames({}), QStringList());

    // The channel and link tables are cleared by user id separately; together they leave both
    // empty, since only this user's rows were there.
    EXPECT_TRUE(channels().delectChannelTableUserId(m_user));
    EXPECT_TRUE(links().delectTagChannelTableUserId(m_user));
    EXPECT_EQ(rawCount(u"SELECT COUNT(*) FROM channel"_s) + rawCount(u"SELECT COUNT(*) FROM tagChannel"_s), 0);
}

TEST_F(ChannelStoresTest, TagsOfAChannelByDisplayOrder)
{
    ASSERT_TRUE(tags().updateTagTableList({{u"t-b"_s, u"B"_s, 2}, {u"t-a"_s, u"A"_s, 1}, {u"t-c"_s, u"C"_s, 0}}));
    // Upserting an existing code replaces its value and order (t-b becomes B2 at 3) without adding
    // a row, so three rows remain.
    ASSERT_TRUE(tags().updateTagTable({u"t-b"_s, u"B2"_s, 3}));
    EXPECT_EQ(rawCount(u"SELECT COUNT(*) FROM tag"_s), 3);
    ASSERT_TRUE(links().updateTagChannelTable({m_user, u"t-a"_s, 7}));
    ASSERT_TRUE(links().updateTagChannelTable({m_user, u"t-b"_s, 7}));
    ASSERT_TRUE(links().updateTagChannelTable({m_user, u"t-b"_s, 7})); // already there
    // Channel 7 linked for another user: the lookup below must not return t-c.
    ASSERT_TRUE(links().updateTagChannelTable({u"u-other"_s, u"t-c"_s, 7}));
    // Three links: the repeated t-b link added no row.
    EXPECT_EQ(rawCount(u"SELECT COUNT(*) FROM tagChannel"_s), 3);

    // Only the user's links to channel 7 count, so t-a comes first, then t-b, whose replaced value
    // is read back.
    const ZantoTagDataList found = tags().getMyAllTagsByChannelId(7).value_or(ZantoTagDataList());
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found.at(0).tagCode, u"t-a"_s);
    EXPECT_EQ(found.at(1).tagValue, u"B2"_s);
    EXPECT_EQ(found.at(0).displayOrder, 0); // not carried by this view
}

TEST_F(ChannelStoresTest, TagLookupAndMessageLinks)
{
    ASSERT_TRUE(links().updateTagChannelTable({m_user, u"t-a"_s, 7}));
    // Only the first case is found: the others are an unknown tag, the right tag under another
    // owner, a blank tag and a null tag.
    struct Case
    {
        QString tag;
        QString owner;
        bool found;
    } cases[] = {
        {u"t-a"_s, m_user, true}, {u"t-z"_s, m_user, false}, {u"t-a"_s, u"u-other"_s, false},
        {u" "_s, m_user, false},  {QString(), m_user, false},
    };
    for (const Case &c : cases) {
        int calls = 0;
        // The answer starts as the opposite of the expected value, so a callback that never set it
        // fails the check.
        bool answer = !c.found;
        // The callback must run exactly once and before the lookup returns, since calls is checked
        // right after.
        links().selectChannelNameByTagCode(c.tag, c.owner, [&](bool found) {
            ++calls;
            answer = found;
            // The store is free again: a call from the block is served.
            EXPECT_TRUE(links().updateTagChannelTable({m_user, u"t-a"_s, 7}));
        });
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(answer, c.found) << c.tag.toStdString();
    }

    auto &messageTags = *ZantoMessageTagDataMng::shareMessageTagDataMng();
    // Each pair inserts the same row twice: for u-me the second insert is absorbed, while with a
    // null owner both rows are kept.
    ASSERT_TRUE(messageTags.updateMessageTagTable({m_user, u"t-a"_s, u"m1"_s}));
    ASSERT_TRUE(messageTags.updateMessageTagTable({m_user, u"t-a"_s, u"m1"_s}));
    ASSERT_TRUE(messageTags.updateMessageTagTable({QString(), u"t-a"_s, u"m1"_s}));
    ASSERT_TRUE(messageTags.updateMessageTagTable({QString(), u"t-a"_s, u"m1"_s}));
    EXPECT_EQ(rawCount(u"SELECT COUNT(*) FROM messageTag WHERE userId='u-me'"_s), 1);
    EXPECT_EQ(rawCount(u"SELECT COUNT(*) FROM messageTag WHERE userId IS NULL"_s), 2); // blank owners never match
    // All three rows carry userType 0, whether or not the owner is null.
    EXPECT_EQ(rawCount(u"SELECT COUNT(*) FROM messageTag WHERE userType=0"_s), 3);
}

TEST_F(ChannelStoresTest, PlatformUsersAllOrNothing)
{
    auto &users = *ZantoQEVUserDataMng::sharedQEVUserDataMng();
    // The time carries milliseconds (999), so the read-back equality shows updateTime keeps them.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1700000000999, Qt::UTC);
    // An empty list answers false rather than an empty success.
    EXPECT_FALSE(users.addQEVUserDatas({}));
    ASSERT_TRUE(users.addQEVUserDatas({{m_user, u"q1"_s, u"Ann"_s, u"http://a"_s, u"ann"_s, u"app-1"_s, now},
                                       {m_user, u"q2"_s, u"Bob"_s, QString(), u"bob"_s, u"app-2"_s, now},
                                       {u"u-other"_s, u"q3"_s, u"Cid"_s, QString(), QString(), QString(), now}}));
    // Only the two rows owned by the user come back, q1 then q2; u-other's q3 is left out.
    ZantoQEVUserDataList mine = users.getMyQEVUserDataList().value_or(ZantoQEVUserDataList());
    ASSERT_EQ(mine.size(), 2);
    EXPECT_EQ(mine.at(0).updateTime, now);
    // q2's null head icon stays null rather than becoming an empty string.
    EXPECT_TRUE(mine.at(1).headIcon.isNull());

    // The trigger aborts any insert of qevUserId 'bad', so the next list fails on its second row
    // after its first could have been written.
    rawExec(u"CREATE TRIGGER refuse BEFORE INSERT ON qevuser WHEN NEW.qevUserId='bad' "
            "BEGIN SELECT RAISE(ABORT, 'refused'); END"_s);
    EXPECT_FALSE(users.addQEVUserDatas({{m_user, u"q4"_s, u"D"_s, {}, {}, {}, now}, {m_user, u"bad"_s, {}, {}, {}, {}, now}}));
    // Still three rows: q4, written before 'bad', was rolled back with it.
    EXPECT_EQ(rawCount(u"SELECT COUNT(*) FROM qevuser"_s), 3);

    // Clearing removes only the user's rows; u-other's q3 remains, hence the one row.
    EXPECT_TRUE(users.clearMyQEVUserDataList());
    EXPECT_EQ(users.getMyQEVUserDataList()->size(), 0);
    EXPECT_EQ(rawCount(u"SELECT COUNT(*) FROM qevuser"_s), 1);
}

} // namespace
