/*
 * Tests of the chat-draft store through its shared manager. Each draft is kept per user and
 * conversation, with its text, line breaks and U+FEFF-wrapped mentions read back exactly as saved,
 * along with the mention map and list. Blank text deletes the row, blank ids are refused, and text
 * longer than kMaxDraftLength is cut without splitting a surrogate pair. The last case checkpoints
 * the store, repairs a copy with ZantoDatabaseUtil::repair and reads the draft back through a
 * manager opened on that copy.
 */
#include "StoreTestSupport.h"

#include "Databases/ZantoChatDraftDataMng.h"
#include "Databases/ZantoDatabaseUtil.h"

#include <QtCore/QFile>

using namespace Qt::Literals::StringLiterals;

namespace {

class ChatDraftStoreTest : public StoreTestCase
{
protected:
    ZantoChatDraftDataMng &drafts() { return *ZantoChatDraftDataMng::sharedChatDraftDataMng(); }

    // A draft with only the conversation and the text set; its mentions are left empty.
    static ZantoChatDraft draft(const QString &chatId, const QString &text)
    {
        ZantoChatDraft d;
        d.chatId = chatId;
        d.draft = text;
        return d;
    }
};

} // namespace

TEST_F(ChatDraftStoreTest, OneDraftPerConversationAndUserUntilCleared)
{
    ZantoChatDraft first = draft(u"c1"_s, u"还没写完[微笑]\n第二行"_s);
    // The mention token is the shown name between two U+FEFF marks; atUserDict maps that exact
    // token to the mentioned id.
    const QString token = u"\uFEFF@李四\uFEFF"_s;
    first.draft += token + u' ';
    first.atUserDict.insert(token, u"qev1002"_s);
    first.atUserList = {u"qev1002"_s};
    ASSERT_TRUE(drafts().saveDraft(m_user, first));
    ASSERT_TRUE(drafts().saveDraft(m_user, draft(u"c2"_s, u"另一段"_s)));
    // The same conversation id under another user is a separate row, as the counts below show.
    ASSERT_TRUE(drafts().saveDraft(u"u-other"_s, draft(u"c1"_s, u"别人的"_s)));

    std::optional<ZantoChatDraft> read = drafts().getDraft(m_user, u"c1"_s);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->draft, first.draft);
    EXPECT_EQ(read->atUserDict, first.atUserDict);
    EXPECT_EQ(read->atUserList, first.atUserList);
    // draftTime reads back valid although the test never sets it.
    EXPECT_TRUE(read->draftTime.isValid());
    // getAllDrafts maps conversation id to text for the given user only: u-me has two, and
    // u-other's c1 is kept apart.
    EXPECT_EQ(drafts().getAllDrafts(m_user).size(), 2);
    EXPECT_EQ(drafts().getAllDrafts(m_user).value(u"c2"_s), u"另一段"_s);
    EXPECT_EQ(drafts().getAllDrafts(u"u-other"_s).value(u"c1"_s), u"别人的"_s);
    // A draft that starts with a mention reads back whole (a leading U+FEFF
    // is what text readers like to drop).
    ZantoChatDraft leading = draft(u"c3"_s, u"\uFEFF@王五\uFEFF 你看"_s);
    leading.atUserDict.insert(u"\uFEFF@王五\uFEFF"_s, u"qev1003"_s);
    leading.atUserList = {u"qev1003"_s};
    ASSERT_TRUE(drafts().saveDraft(m_user, leading));
    read = drafts().getDraft(m_user, u"c3"_s);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->draft, leading.draft);
    EXPECT_EQ(read->atUserDict, leading.atUserDict);
    EXPECT_EQ(drafts().getAllDrafts(m_user).value(u"c3"_s), leading.draft);
    // Removed so that the later checks see only c1, c2 and u-other's c1.
    ASSERT_TRUE(drafts().removeDraft(m_user, u"c3"_s));

    // One line for the list, without the mention marks.
    EXPECT_EQ(ZantoChatDraftDataMng::displayText(first.draft), u"还没写完[微笑] 第二行@李四 "_s);

    // A new text replaces the old one; blank or marks only clears it.
    ASSERT_TRUE(drafts().saveDraft(m_user, draft(u"c1"_s, u"改过了"_s)));
    // The replacement carried no mentions, and the old map is gone with the old text: a save
    // replaces the whole draft.
    EXPECT_EQ(drafts().getDraft(m_user, u"c1"_s)->draft, u"改过了"_s);
    EXPECT_TRUE(drafts().getDraft(m_user, u"c1"_s)->atUserDict.isEmpty());
    EXPECT_EQ(rawCount(u"SELECT COUNT(*) FROM chatDraft WHERE chatId='c1'"_s), 2); // this user's and the other's
    // Whitespace and a line break only: the save succeeds, but the draft is deleted, so getDraft
    // answers nothing.
    ASSERT_TRUE(drafts().saveDraft(m_user, draft(u"c1"_s, u" \n "_s)));
    EXPECT_FALSE(drafts().getDraft(m_user, u"c1"_s));
    // Mention marks alone count as blank too; with c1 already cleared, the user has no drafts
    // left.
    ASSERT_TRUE(drafts().saveDraft(m_user, draft(u"c2"_s, u"\uFEFF\uFEFF"_s)));
    EXPECT_TRUE(drafts().getAllDrafts(m_user).isEmpty());
    // The other user's draft under the same conversation id is untouched by this user's clearing.
    EXPECT_EQ(drafts().getDraft(u"u-other"_s, u"c1"_s)->draft, u"别人的"_s);
    ASSERT_TRUE(drafts().removeDraft(u"u-other"_s, u"c1"_s));
    // The table is empty: clearing by blank text deleted the rows rather than keeping empty ones.
    EXPECT_EQ(rawCount(u"SELECT COUNT(*) FROM chatDraft"_s), 0);

    // Blank ids are refused; broken mentions leave the text.
    EXPECT_FALSE(drafts().saveDraft(u" "_s, draft(u"c1"_s, u"x"_s)));
    // A null conversation id is refused, just as the blank user id above.
    EXPECT_FALSE(drafts().saveDraft(m_user, draft(QString(), u"x"_s)));
    // A row written on the separate connection, with '{broken' where the mention data goes.
    ASSERT_TRUE(rawExec(u"INSERT INTO chatDraft VALUES ('u-me', 'c9', 'text', '{broken', 1)"_s));
    read = drafts().getDraft(m_user, u"c9"_s);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->draft, u"text"_s);
    // Mentions that cannot be read come back as none instead of failing the whole read.
    EXPECT_TRUE(read->atUserList.isEmpty());
}

TEST_F(ChatDraftStoreTest, ALongDraftIsKeptCutBeforeAPairItWouldHalve)
{
    // The text is kMaxDraftLength − 1 single-unit characters, then an emoji (two UTF-16 units) and
    // one more character: max + 2 units in all. Cutting at kMaxDraftLength would keep only the
    // emoji's high half.
    QString text(ZantoChatDraftDataMng::kMaxDraftLength - 1, u'字');
    text += u"😀尾"_s;
    ASSERT_TRUE(drafts().saveDraft(m_user, draft(u"c1"_s, text)));
    const QString kept = drafts().getDraft(m_user, u"c1"_s)->draft;
    // The pair is dropped whole, leaving max − 1 units, one below the limit.
    EXPECT_EQ(kept.size(), ZantoChatDraftDataMng::kMaxDraftLength - 1);
    EXPECT_FALSE(kept.back().isHighSurrogate());
}

// A repair carries the drafts with the messages.
TEST_F(ChatDraftStoreTest, ARepairCarriesTheDrafts)
{
    ASSERT_TRUE(drafts().saveDraft(m_user, draft(u"c1"_s, u"修复后还在"_s)));
    // QFile::copy takes the file alone, so the WAL must first be folded back into it, or the draft
    // could be missing from the copy.
    ASSERT_TRUE(checkpointWhole());
    const QString path = dataRoot() + u"/damaged.sqlite"_s;
    ASSERT_TRUE(QFile::copy(databasePath(), path));
    ASSERT_EQ(ZantoDatabaseUtil::repair(path, u"test"_s), ZantoDatabaseUtil::CheckOutcome::Replaced);
    // The repair's notices are taken here and not checked.
    ZantoDatabaseUtil::takeNotices();
    // A manager of its own on the repaired copy, not the shared one that follows the case's
    // database.
    ZantoChatDraftDataMng repaired(path);
    const std::optional<ZantoChatDraft> kept = repaired.getDraft(m_user, u"c1"_s);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->draft, u"修复后还在"_s);
}
