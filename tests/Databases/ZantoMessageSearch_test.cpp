// Searching a conversation: the full-text index, which the store's writes
// leave to a worker off the thread that wrote, the search by long and short
// texts, the background build of the index for messages stored before it
// existed, and a repair that rebuilds the index instead of copying it.
#include "FaultFileLayer.h"
#include "IndexWriters.h"
#include "StoreTestSupport.h"

#include "Core/ZantoConfigUtil.h"
#include "Core/ZantoRuntimeState.h"
#include "Databases/ZantoDatabaseQueue.h"
#include "Databases/ZantoDatabaseUtil.h"
#include "Databases/ZantoMessageDataMng.h"
#include "Databases/ZantoMessageSearchDataMng.h"
#include "Databases/ZantoMessageSearchIndexer.h"
#include "Databases/internal/ZantoMessageSearchSql.h"
#include "Databases/internal/ZantoSqlSalvage.h"
#include "Databases/internal/ZantoSqlVfs.h"

#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QScopeGuard>
#include <QtCore/QThreadPool>

#include <sqlite3.h>

#include <thread>

using namespace Qt::Literals::StringLiterals;

namespace {

QString body(const QString &text, int msgType = 1, bool recalled = false)
{
    QJsonObject b{{u"msgType"_s, msgType}, {u"msgText"_s, text}, {u"title"_s, u"Peer:x"_s}, {u"fromUserType"_s, 2}};
    if (recalled)
        b.insert(u"isCancelMessage"_s, 1);
    return QString::fromUtf8(QJsonDocument(b).toJson(QJsonDocument::Compact));
}

QString compiledScript(int version)
{
    QFile file(u":/schema/db_%1.sql"_s.arg(version));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class MessageSearchTest : public StoreTestCase
{
protected:
    ZantoMessageDataMng &store() { return *ZantoMessageDataMng::shareMessageDataMng(); }
    ZantoMessageSearchDataMng &search() { return *ZantoMessageSearchDataMng::sharedMessageSearchDataMng(); }

    void put(const QString &msgId, const QString &chatId, qint64 seconds, const QString &extJson)
    {
        auto m = message(msgId, chatId, seconds, 0);
        m->extJson = extJson;
        ASSERT_TRUE(store().updateMessageTable(m));
    }

    QStringList found(const QString &chatId, const QString &text, int limit = 50)
    {
        const std::optional<ZantoMessageSearchPage> page = search().searchChatMessages(chatId, text, limit, 0);
        if (!page)
            return {u"<failed>"_s};
        QStringList ids;
        for (const ZantoChatMsgDataPtr &m : page->messages)
            ids.append(m->msgId);
        return ids;
    }

    // Every page of a search, each going on where the last one ended (ten
    // at most).
    QStringList foundByPages(const QString &chatId, const QString &text, int pageSize)
    {
        QStringList all;
        std::optional<ZantoMessageSearchDataMng::Continuation> after;
        for (int pages = 0; pages < 10; ++pages) {
            const std::optional<ZantoMessageSearchPage> page =
                search().searchChatMessages(chatId, text, pageSize, 0, after);
            if (!page)
                return all << u"<failed>"_s;
            for (const ZantoChatMsgDataPtr &m : page->messages)
                all.append(m->msgId);
            if (!page->more)
                break;
            after = ZantoMessageSearchDataMng::Continuation{page->lastTime, page->lastRowid};
        }
        return all;
    }

    // A copy of the store, whole (nothing of it left in a WAL), holding 50
    // messages of "c1" whose index is complete: a file for a repair.
    void copyWithMessages(const QString &path)
    {
        for (int i = 0; i < 50; ++i)
            put(u"m%1"_s.arg(i), u"c1"_s, 100 + i, body(u"修复前的消息%1"_s.arg(i)));
        ASSERT_TRUE(checkpointWhole());
        ASSERT_TRUE(QFile::copy(databasePath(), path));
        ASSERT_EQ(ZantoSqlProbe(path).scalar(u"SELECT COUNT(*) FROM message"_s), u"50"_s);
    }

    // Rows of messages in the index (its own progress row left out).
    qint64 indexRows() { return rawCount(u"SELECT COUNT(*) FROM messageSearch WHERE rowid >= 0"_s); }

    // Has the index take what the writes left to it, as every write of the
    // managers asks, and waits until it has.
    void follow()
    {
        ZantoMessageSearchIndexer::follow(search().queue());
        ASSERT_TRUE(waitUntil(
            [this] { return !ZantoMessageSearchIndexer::isMerging() && search().searchIndexQueued() == false; },
            60000));
    }

    // `count` text messages of the current user in `chatId`, straight into
    // the table, and taken into the index as the upkeep takes them: the i-th
    // sent at `from + i` seconds, with id `prefix` i, its text `text(i)` as
    // an SQL expression of i.
    void putMany(const QString &chatId, const QString &prefix, int count, qint64 from, const QString &text)
    {
        ASSERT_TRUE(rawExec(
            u"WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < %1) "
            "INSERT INTO message (userId, userType, msgId, chatId, sendTime, extJson, status) "
            "SELECT '%2', 0, '%3' || i, '%4', %5 + i, json_object('msgType', 1, 'msgText', %6), 1 FROM n"_s
                .arg(count)
                .arg(m_user, prefix, chatId)
                .arg(from)
                .arg(text)));
        ASSERT_NO_FATAL_FAILURE(follow());
    }
};

// A statement of the search on a connection of the test's own.
class SearchStatement
{
public:
    SearchStatement(const QString &path, const char *sql)
    {
        sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_prepare_v2(m_db, sql, -1, &m_stmt, nullptr);
    }
    ~SearchStatement()
    {
        sqlite3_finalize(m_stmt);
        sqlite3_close(m_db);
    }
    SearchStatement(const SearchStatement &) = delete;
    SearchStatement &operator=(const SearchStatement &) = delete;

    bool prepared() const { return m_stmt != nullptr; }

    // What the store plans to do with it, one line a step.
    QStringList plan() const
    {
        QStringList lines;
        sqlite3_stmt *explain = nullptr;
        const QByteArray sql = "EXPLAIN QUERY PLAN " + QByteArray(sqlite3_sql(m_stmt));
        sqlite3_prepare_v2(m_db, sql.constData(), -1, &explain, nullptr);
        while (explain && sqlite3_step(explain) == SQLITE_ROW)
            lines.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(explain, 3))));
        sqlite3_finalize(explain);
        return lines;
    }

    void bind(int index, const QString &value)
    {
        const QByteArray utf8 = value.toUtf8();
        sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    void bind(int index, qint64 value) { sqlite3_bind_int64(m_stmt, index, value); }

    // Runs it to its end: the rows' first column, and how many steps of the
    // statement's program that took.
    std::pair<QStringList, int> run()
    {
        QStringList rows;
        sqlite3_reset(m_stmt);
        sqlite3_stmt_status(m_stmt, SQLITE_STMTSTATUS_VM_STEP, 1);
        while (sqlite3_step(m_stmt) == SQLITE_ROW)
            rows.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, 0))));
        return {rows, sqlite3_stmt_status(m_stmt, SQLITE_STMTSTATUS_VM_STEP, 0)};
    }

private:
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_stmt = nullptr;
};

} // namespace

TEST_F(MessageSearchTest, FindsChineseAndLatinByAnyPartNewestFirst)
{
    put(u"a1"_s, u"c1"_s, 100, body(u"明天下午三点开会，地点在三楼会议室"_s));
    put(u"a2"_s, u"c1"_s, 200, body(u"Meeting notes: see https://example.org/Doc"_s));
    put(u"a3"_s, u"c1"_s, 300, body(u"会议改到明天上午"_s));
    put(u"a4"_s, u"c1"_s, 400, body(u"会议室已订好 100% ok_1"_s));
    put(u"a5"_s, u"c1"_s, 500, body(u"😀 会议"_s));
    put(u"b1"_s, u"c2"_s, 600, body(u"另一个会议"_s)); // another conversation
    put(u"p1"_s, u"c1"_s, 700, body(u"会议图片"_s, 2)); // a picture's text is not searched
    put(u"r1"_s, u"c1"_s, 800, body(u"会议撤回了"_s, 1, true));
    put(u"n1"_s, u"c1"_s, 900, body(u"公告：会议取消"_s, 6));

    struct Case
    {
        const char *name;
        QString text;
        QStringList ids;
    };
    const Case cases[] = {
        {"two Chinese characters, by scanning", u"会议"_s, {u"n1"_s, u"a5"_s, u"a4"_s, u"a3"_s, u"a1"_s}},
        {"one character", u"室"_s, {u"a4"_s, u"a1"_s}},
        {"three and more, through the index", u"会议室"_s, {u"a4"_s, u"a1"_s}},
        {"six characters", u"三点开会，地"_s, {u"a1"_s}},
        {"Latin, any case", u"EXAMPLE.org/doc"_s, {u"a2"_s}},
        {"two Latin letters, any case", u"Ok"_s, {u"a4"_s}},
        {"LIKE wildcards are plain text", u"0%"_s, {u"a4"_s}},
        {"an underscore is plain text", u"k_"_s, {u"a4"_s}},
        {"a query-language word is plain text", u"see AND"_s, {}},
        {"quotes are plain text", u"\"会议"_s, {}},
        {"an emoji beside text", u"😀 会"_s, {u"a5"_s}},
        {"nothing matches", u"不存在的词"_s, {}},
        {"blank", u"   "_s, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(found(u"c1"_s, c.text), c.ids) << c.name;
    EXPECT_EQ(found(u"c2"_s, u"会议"_s), QStringList{u"b1"_s});

    // Another user's conversation with the same id shows nothing here.
    ZantoRuntimeState::setQevUserId(u"u-other"_s);
    EXPECT_TRUE(found(u"c1"_s, u"会议"_s).isEmpty());
    ZantoRuntimeState::setQevUserId(m_user);
}

TEST_F(MessageSearchTest, PagesContinueWhereTheLastOneEnded)
{
    // Equal times too: the rowid orders them.
    for (int i = 0; i < 7; ++i)
        put(u"m%1"_s.arg(i), u"c1"_s, 1000 + i / 2, body(u"第%1条测试消息"_s.arg(i)));
    for (const QString &text : {u"测试消息"_s, u"测试"_s}) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(foundByPages(u"c1"_s, text, 3),
                  (QStringList{u"m6"_s, u"m5"_s, u"m4"_s, u"m3"_s, u"m2"_s, u"m1"_s, u"m0"_s}));
    }
}

// A page of a search stops after its rows: no statement a search runs sorts
// what it found as a whole, and the walk goes along the conversation's index
// newest first.
TEST_F(MessageSearchTest, NoSearchStatementSortsItsMatches)
{
    putMany(u"c1"_s, u"m"_s, 50, 100, u"'会议 ' || i"_s);
    struct Case
    {
        const char *name;
        const char *sql;
        QString uses; // a step the plan must hold
    };
    const Case cases[] = {
        {"the walk", ZantoMessageSearchSql::kWalk, u"idx_message_chat"_s},
        {"the walk after a page", ZantoMessageSearchSql::kWalkAfter, u"idx_message_chat"_s},
        {"the walk to its edge", ZantoMessageSearchSql::kWalkToEdge, u"idx_message_chat"_s},
        {"the walk after a page to its edge", ZantoMessageSearchSql::kWalkAfterToEdge, u"idx_message_chat"_s},
        {"the walk's edge", ZantoMessageSearchSql::kWalkEdge, u"COVERING INDEX idx_message_chat"_s},
        {"the walk's edge after a page", ZantoMessageSearchSql::kWalkEdgeAfter, u"COVERING INDEX idx_message_chat"_s},
        {"the index's matches", ZantoMessageSearchSql::kMatches, u"VIRTUAL TABLE"_s},
        {"counting the index's matches", ZantoMessageSearchSql::kCountMatches, u"VIRTUAL TABLE"_s},
        {"the page's rows", ZantoMessageSearchSql::kRows, u"INTEGER PRIMARY KEY"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SearchStatement statement(databasePath(), c.sql);
        ASSERT_TRUE(statement.prepared());
        const QStringList plan = statement.plan();
        EXPECT_TRUE(plan.filter(u"TEMP B-TREE"_s).isEmpty()) << plan.join(u" | "_s).toStdString();
        EXPECT_FALSE(plan.filter(c.uses).isEmpty()) << plan.join(u" | "_s).toStdString();
    }
}

// A short text (no trigram holds it) reads the conversation newest first and
// stops at the page: however much older history the conversation holds, the
// page's statement runs the same number of steps, and the page holds the
// newest matches.
TEST_F(MessageSearchTest, AShortTextReadsOnlyUpToItsPage)
{
    const auto steps = [this] {
        SearchStatement walk(databasePath(), ZantoMessageSearchSql::kWalk);
        walk.bind(1, u"*明天*"_s);
        walk.bind(2, u"c1"_s);
        walk.bind(3, m_user);
        walk.bind(4, qint64(0));
        walk.bind(7, qint64(50));
        return walk.run();
    };
    // Every fifth message holds the text: 400 of the newest 2,000.
    putMany(u"c1"_s, u"new"_s, 2000, 1'000'000, u"CASE WHEN i % 5 = 0 THEN '明天见 ' ELSE '好的 ' END || i"_s);
    const auto [rows, fewSteps] = steps();
    ASSERT_EQ(rows.size(), 50);

    // Ten times as much older history, every message of it a match.
    putMany(u"c1"_s, u"old"_s, 20000, 0, u"'明天开会 ' || i"_s);
    const auto [sameRows, manySteps] = steps();
    EXPECT_EQ(sameRows, rows);
    EXPECT_EQ(manySteps, fewSteps);

    QStringList newest;
    for (int i = 1995; newest.size() < 50; i -= 5)
        newest.append(u"new%1"_s.arg(i));
    EXPECT_EQ(found(u"c1"_s, u"明天"_s), newest);
}

// A text the newest rows of a long conversation do not hold: the walk gives
// way after its rows, and the pages still hold every match, newest first,
// each going on where the last one ended.
TEST_F(MessageSearchTest, ATextTheNewestRowsDoNotHoldIsFoundInOrder)
{
    putMany(u"c1"_s, u"old"_s, 120, 0, u"CASE WHEN i % 2 = 0 THEN '明天开会 ' ELSE '好的 ' END || i"_s);
    putMany(u"c1"_s, u"new"_s, ZantoMessageSearchSql::kWalkRows + 100, 1000, u"'好的 ' || i"_s);
    // Common in the whole index: a long text is walked too.
    putMany(u"c-other"_s, u"o"_s, ZantoMessageSearchSql::kFewMatches + 1, 0, u"'明天开会 ' || i"_s);
    QStringList expected;
    for (int i = 118; i >= 0; i -= 2)
        expected.append(u"old%1"_s.arg(i));
    for (const QString &text : {u"明天"_s, u"明天开会"_s}) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(foundByPages(u"c1"_s, text, 25), expected);
    }
}

// Two characters (no trigram holds them) that only the oldest message of a
// conversation holds, longer than the search's first walks: the search reads
// that conversation and nothing else. The store's file layer counts the
// pages it reads (each once: the store changed since the last read, and the
// cache holds the whole store): as many with ten times as many messages in
// another conversation around it.
TEST_F(MessageSearchTest, ARareShortTextReadsItsConversationOnlyWhateverTheStoreHolds)
{
    ZantoSqlVfs::setCurrent(FaultFileLayer::storeLayer());
    const auto restore = qScopeGuard([] {
        FaultFileLayer::disarm();
        ZantoSqlVfs::setCurrent(nullptr);
    });
    useRoot(u"counted"_s);
    ZantoDatabaseUtil::shareDatabaseUtil();
    constexpr int kShort = ZantoMessageSearchSql::kWalkRows + 1000;
    ASSERT_NO_FATAL_FAILURE(
        putMany(u"c-short"_s, u"s"_s, kShort, 100000, u"CASE WHEN i = 0 THEN '罕见 ' ELSE '好的 ' END || i"_s));
    const auto search = [this] {
        FaultFileLayer::arm(FaultFileLayer::Op::Read, 0, 0);
        const QStringList ids = found(u"c-short"_s, u"罕见"_s);
        const int reads = FaultFileLayer::count(FaultFileLayer::Op::Read);
        FaultFileLayer::disarm();
        return std::pair{ids, reads};
    };
    const auto [alone, readsAlone] = search();
    ASSERT_EQ(alone, QStringList{u"s0"_s});

    ASSERT_NO_FATAL_FAILURE(putMany(u"c-long"_s, u"l"_s, 10 * kShort, 0, u"'好的 ' || i"_s));
    const auto [among, readsAmong] = search();
    EXPECT_EQ(among, alone);
    // The trees deepen by a level at most: a page more per lookup path.
    EXPECT_LE(readsAmong, readsAlone + 8) << "alone " << readsAlone;
}

// What the writes left to the index and the upkeep has not taken yet (the
// process was killed after their commit) is searched as the messages are
// now: an added one found, an edited one by its new text only, a recalled
// or deleted one not at all, by either kind of search; the next start takes
// it into the index.
TEST_F(MessageSearchTest, WhatTheIndexHasNotTakenIsFoundAsItIsAndTakenAtTheNextStart)
{
    put(u"a1"_s, u"c1"_s, 100, body(u"会议纪要第一版"_s));
    put(u"a2"_s, u"c1"_s, 200, body(u"会议要撤回"_s));
    put(u"a3"_s, u"c1"_s, 300, body(u"会议要删除"_s));
    ASSERT_NO_FATAL_FAILURE(follow());
    // Another connection's writes, committed: nobody asks the upkeep.
    ASSERT_TRUE(rawExec(u"UPDATE message SET extJson = '%1' WHERE msgId = 'a1'"_s.arg(body(u"会议纪要第二版"_s))));
    ASSERT_TRUE(rawExec(u"UPDATE message SET extJson = '%1' WHERE msgId = 'a2'"_s.arg(body(u"会议要撤回"_s, 1, true))));
    ASSERT_TRUE(rawExec(u"DELETE FROM message WHERE msgId = 'a3'"_s));
    // The new message takes the deleted one's rowid (the largest): one note
    // for both, and the index's entry at that rowid is the deleted text.
    ASSERT_TRUE(rawExec(u"INSERT INTO message (userId, userType, msgId, chatId, sendTime, extJson, status) "
                        "VALUES ('%1', 0, 'a4', 'c1', 400, '%2', 1)"_s.arg(m_user, body(u"会议新增的内容"_s))));
    ASSERT_EQ(rawScalar(u"SELECT group_concat(msgId) FROM message WHERE rowid = 3"_s), u"a4"_s);
    ASSERT_EQ(rawCount(u"SELECT COUNT(*) FROM messageSearchQueue"_s), 3);
    struct Case
    {
        QString text;
        QStringList ids;
    };
    const Case cases[] = {
        {u"会议"_s, {u"a4"_s, u"a1"_s}},         // walked
        {u"第一版"_s, {}},                        // the index's entry is stale
        {u"第二版"_s, {u"a1"_s}},                 // not in the index yet
        {u"会议要撤回"_s, {}},                    // the entry and the text hold it
        {u"要删除"_s, {}},
        {u"新增的"_s, {u"a4"_s}},
    };
    const auto check = [&](const char *when) {
        SCOPED_TRACE(when);
        for (const Case &c : cases)
            EXPECT_EQ(found(u"c1"_s, c.text), c.ids) << c.text.toStdString();
    };
    check("before the index took them");

    ZantoDatabaseUtil::resetConnections();
    ZantoDatabaseUtil::shareDatabaseUtil();
    ASSERT_TRUE(waitUntil(
        [this] { return !ZantoMessageSearchIndexer::isMerging() && search().searchIndexQueued() == false; }, 60000));
    EXPECT_EQ(indexRows(), 2);
    EXPECT_EQ(rawCount(u"SELECT COUNT(*) FROM messageSearch WHERE messageSearch MATCH '\"第二版\"'"_s), 1);
    EXPECT_EQ(rawCount(u"SELECT COUNT(*) FROM messageSearch WHERE messageSearch MATCH '\"第一版\" OR \"撤回\" OR \"删除\"'"_s), 0);
    EXPECT_TRUE(rawExec(u"INSERT INTO messageSearch (messageSearch) VALUES ('integrity-check')"_s));
    check("after the next start");
}

// A long text that the index holds often (in other conversations too) is
// looked for by the walk, as a short one is: the same rows as through the
// index, case folded as the index folds it, GLOB's characters as plain text.
TEST_F(MessageSearchTest, ACommonLongTextIsFoundByTheWalk)
{
    const QString common = u"Room [A]*? 会议室见 Привет"_s;
    putMany(u"c-other"_s, u"o"_s, ZantoMessageSearchSql::kFewMatches + 1, 100, u"'%1 ' || i"_s.arg(common));
    put(u"a1"_s, u"c1"_s, 10000, body(u"ROOM [a]*? 会议室见 привет"_s));
    put(u"a2"_s, u"c1"_s, 10001, body(u"room [b]"_s));
    put(u"a3"_s, u"c1"_s, 10002, body(u"会议室见"_s));
    put(u"a4"_s, u"c1"_s, 10003, body(u"ПРИВЕТ, room [a]x?"_s));
    struct Case
    {
        QString text;
        QStringList ids;
    };
    const Case cases[] = {
        {u"会议室见"_s, {u"a3"_s, u"a1"_s}},
        {u"room [a]"_s, {u"a4"_s, u"a1"_s}},
        {u"[a]*?"_s, {u"a1"_s}},
        {u"Привет"_s, {u"a4"_s, u"a1"_s}},
        {u"Привет "_s, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        ASSERT_GT(rawCount(u"SELECT COUNT(*) FROM messageSearch WHERE messageSearch MATCH '\"%1\"'"_s.arg(c.text)),
                  ZantoMessageSearchSql::kFewMatches)
            << "the other conversation holds it often";
        EXPECT_EQ(found(u"c1"_s, c.text), c.ids);
    }
}

// The store's own writes keep the index (found at once, taken into the index
// by the upkeep): an edit, a recall, a deletion and bodies that are no JSON
// never fail a write or leave a stale entry. None of them writes the index
// on the thread that made it (the GUI thread).
TEST_F(MessageSearchTest, TheIndexFollowsEveryWriteOfTheStore)
{
    ASSERT_NO_FATAL_FAILURE(follow());
    const IndexWriters writers(search().queue());
    put(u"m1"_s, u"c1"_s, 100, body(u"第一版的文字"_s));
    EXPECT_EQ(found(u"c1"_s, u"第一版"_s), QStringList{u"m1"_s});
    // Upsert of the same message with a new text.
    put(u"m1"_s, u"c1"_s, 100, body(u"第二版的文字"_s));
    EXPECT_TRUE(found(u"c1"_s, u"第一版"_s).isEmpty());
    EXPECT_EQ(found(u"c1"_s, u"第二版"_s), QStringList{u"m1"_s});
    // A recall rewrites the body.
    ASSERT_TRUE(store().modifyChatMsgExtInfo(u"m1"_s, body(u"第二版的文字"_s, 1, true), 0));
    EXPECT_TRUE(found(u"c1"_s, u"第二版"_s).isEmpty());
    ASSERT_NO_FATAL_FAILURE(follow());
    EXPECT_EQ(indexRows(), 0);

    put(u"m2"_s, u"c1"_s, 200, body(u"要删除的消息"_s));
    put(u"m3"_s, u"c1"_s, 300, body(u"整段对话删除"_s));
    ASSERT_TRUE(store().removeMyChatMessageByMsgId(u"m2"_s, 0));
    EXPECT_TRUE(found(u"c1"_s, u"删除的"_s).isEmpty());
    EXPECT_EQ(found(u"c1"_s, u"删除"_s), QStringList{u"m3"_s});
    ASSERT_TRUE(store().removeMyChatMessageByChatId(u"c1"_s, 0));
    ASSERT_NO_FATAL_FAILURE(follow());
    EXPECT_EQ(indexRows(), 0);

    // Bodies the index cannot read are stored all the same.
    const QStringList odd{u"not json"_s, QString(), u""_s, u"[1,2]"_s, uR"({"msgType":1,"msgText":{"a":1}})"_s,
                          uR"({"msgType":"1","msgText":"text as a string type"})"_s};
    for (qsizetype i = 0; i < odd.size(); ++i)
        put(u"odd%1"_s.arg(i), u"c3"_s, 400 + i, odd.at(i));
    EXPECT_EQ(rawCount(u"SELECT COUNT(*) FROM message WHERE chatId='c3'"_s), odd.size());
    EXPECT_EQ(found(u"c3"_s, u"string type"_s), QStringList{u"odd5"_s});
    ASSERT_NO_FATAL_FAILURE(follow());
    EXPECT_EQ(indexRows(), 1);
    // A row the index holds already (left behind) cannot fail a write, and
    // gives way to the message's own text.
    ASSERT_TRUE(rawExec(u"INSERT INTO messageSearch (rowid, msgText, chatId, sendTime) "
                        "VALUES ((SELECT MAX(rowid) FROM message) + 1, 'stale', 'c3', 1)"_s));
    put(u"m9"_s, u"c3"_s, 900, body(u"写入不受影响"_s));
    EXPECT_EQ(found(u"c3"_s, u"不受影响"_s), QStringList{u"m9"_s});
    ASSERT_NO_FATAL_FAILURE(follow());
    EXPECT_EQ(found(u"c3"_s, u"不受影响"_s), QStringList{u"m9"_s});
    EXPECT_EQ(indexRows(), 2);
    EXPECT_EQ(rawCount(u"SELECT COUNT(*) FROM messageSearch WHERE msgText = 'stale'"_s), 0);
    const QStringList here = writers.onThisThreadOrInItsCommits();
    EXPECT_TRUE(here.isEmpty()) << here.size() << " rows, first of " << here.value(0).toStdString();
    EXPECT_GT(writers.elsewhere(), 0);
}

// A batch of received messages is found at once and taken into the index
// by the upkeep afterwards; the background build's place is kept whether it
// was done or still under way, a batch that fails leaves nothing for the
// index, and a message stored on its own afterwards is taken likewise.
TEST_F(MessageSearchTest, AReceivedBatchIsFoundAtOnceAndTheBuildKeepsItsPlace)
{
    const auto mark = [this] { return rawScalar(u"SELECT sendTime FROM messageSearch WHERE rowid = -1"_s); };
    const auto noted = [this] { return rawCount(u"SELECT COUNT(*) FROM messageSearchQueue"_s); };
    // The build the store's opening started is over: it would finish the
    // build this test pretends is under way.
    ASSERT_TRUE(waitUntil([] { return !ZantoMessageSearchIndexer::isRunning(); }, 10000));
    int next = 0;
    for (const bool buildUnderWay : {false, true}) {
        SCOPED_TRACE(buildUnderWay ? "build under way" : "build done");
        if (buildUnderWay)
            ASSERT_TRUE(rawExec(u"UPDATE messageSearch SET sendTime = 1 WHERE rowid = -1"_s));
        ASSERT_NO_FATAL_FAILURE(follow());
        const QString before = mark();
        const qint64 rowsBefore = indexRows();

        QList<std::pair<ZantoMessageDataPtr, QStringList>> batch;
        QStringList newestFirst;
        for (int i = 0; i < 5; ++i, ++next) {
            auto m = message(u"batch%1"_s.arg(next), u"c-batch"_s, 100 + next, 0);
            m->extJson = body(u"批量收到的第%1条"_s.arg(next));
            batch.append({m, {u"singleChat"_s}});
            newestFirst.prepend(m->msgId);
        }
        batch.append(batch.first()); // delivered twice within the batch
        const std::optional<QList<bool>> inserted = store().insertReceivedMessages(batch);
        ASSERT_TRUE(inserted);
        EXPECT_EQ(inserted->count(true), 5);
        EXPECT_EQ(found(u"c-batch"_s, u"批量收到"_s).mid(0, 5), newestFirst);
        ASSERT_NO_FATAL_FAILURE(follow());
        EXPECT_EQ(found(u"c-batch"_s, u"批量收到"_s).mid(0, 5), newestFirst);
        EXPECT_EQ(indexRows(), rowsBefore + 5);
        EXPECT_EQ(mark(), before);
        EXPECT_EQ(search().searchIndexPending(), buildUnderWay);

        // A batch that fails halfway (a message it cannot hold).
        auto lost = message(u"lost%1"_s.arg(next), u"c-batch"_s, 900, 0);
        lost->extJson = body(u"失败批次里的消息"_s);
        EXPECT_FALSE(store().insertReceivedMessages({{lost, {}}, {nullptr, {}}}));
        EXPECT_TRUE(found(u"c-batch"_s, u"失败批次"_s).isEmpty());
        EXPECT_EQ(noted(), 0);
        EXPECT_EQ(mark(), before);

        auto single = message(u"single%1"_s.arg(next), u"c-batch"_s, 950, 0);
        single->extJson = body(u"单独存的消息"_s);
        ASSERT_TRUE(store().updateMessageTable(single));
        EXPECT_EQ(found(u"c-batch"_s, u"单独存的"_s).value(0), single->msgId);
        ASSERT_NO_FATAL_FAILURE(follow());
        EXPECT_EQ(indexRows(), rowsBefore + 6);
        EXPECT_EQ(mark(), before);
    }
}

// Writes to the index do not merge its segments themselves: the upkeep
// that writes what received batches left merges after each of its steps.
// Once it has run, no level of the index is left with several segments,
// and every message is found.
TEST_F(MessageSearchTest, ReceivedBatchesAreMergedAfterTheyAreStored)
{
    EXPECT_EQ(rawScalar(u"SELECT v FROM messageSearch_config WHERE k = 'automerge'"_s), u"0"_s);
    constexpr int kBatches = 40;
    constexpr int kPerBatch = 25;
    for (int b = 0; b < kBatches; ++b) {
        QList<std::pair<ZantoMessageDataPtr, QStringList>> batch;
        for (int i = 0; i < kPerBatch; ++i) {
            const int n = b * kPerBatch + i;
            auto m = message(u"merge%1"_s.arg(n), u"c-merge"_s, 100 + n, 0);
            m->extJson = body(u"合并测试 batch %1 item %2 %3"_s.arg(b).arg(i).arg(QString(20, QChar(u'a' + n % 26))));
            batch.append({m, {u"singleChat"_s}});
        }
        ASSERT_TRUE(store().insertReceivedMessages(batch));
    }
    ASSERT_NO_FATAL_FAILURE(follow());
    // Each step of the upkeep wrote a segment of its own (a batch at most).
    // Left unmerged, 40 of them would be 10 (a level is merged by a write
    // only once it has 16); fewer than 4 a level, from 40, are 7 at most.
    const qint64 segments = rawCount(u"SELECT COUNT(DISTINCT segid) FROM messageSearch_idx"_s);
    EXPECT_LE(segments, 7);
    EXPECT_EQ(found(u"c-merge"_s, u"合并测试"_s, 5000).size(), kBatches * kPerBatch);
    EXPECT_EQ(rawScalar(u"SELECT COUNT(*) FROM messageSearch WHERE messageSearch MATCH '\"item 7 \"'"_s),
              QString::number(kBatches));
    EXPECT_TRUE(rawExec(u"INSERT INTO messageSearch (messageSearch) VALUES ('integrity-check')"_s));
}

// A store from before the index: the upgrade indexes new messages at once
// and the old ones a slice at a time, newest first, while writes go on.
TEST_F(MessageSearchTest, AStoreFromBeforeTheIndexIsIndexedInSlices)
{
    const QString path = dataRoot() + u"/old.sqlite"_s;
    {
        ZantoSqlProbe old(path);
        for (int version : {1, 2, 3})
            ASSERT_TRUE(old.exec(compiledScript(version)));
        QStringList values;
        for (int i = 0; i < 500; ++i)
            values.append(u"('u-me', 0, 'o%1', 'c1', %2, '%3')"_s.arg(i).arg(1000 + i).arg(body(u"旧消息%1号"_s.arg(i))));
        ASSERT_TRUE(old.exec(u"INSERT INTO message (userId, userType, msgId, chatId, sendTime, extJson) VALUES "_s
                             + values.join(u',')));
        ASSERT_TRUE(old.exec(u"PRAGMA user_version=3"_s));
    }
    for (int version = 4; version <= ZantoDatabaseUtil::kCurrentVersion; ++version)
        ASSERT_TRUE(ZantoSqlProbe(path).exec(compiledScript(version)));
    ZantoMessageSearchDataMng searchOld(path);
    ZantoMessageDataMng storeOld(path);
    EXPECT_EQ(searchOld.searchIndexPending(), true);
    const auto ids = [&](const QString &text) {
        QStringList out;
        const auto page = searchOld.searchChatMessages(u"c1"_s, text, 1000, 0);
        for (const ZantoChatMsgDataPtr &m : page ? page->messages : ZantoChatMsgDataList())
            out.append(m->msgId);
        return out;
    };
    EXPECT_TRUE(ids(u"旧消息"_s).isEmpty());

    // Meanwhile: a new message is searchable at once, and an old one that
    // changed is indexed once.
    auto fresh = message(u"new1"_s, u"c1"_s, 5000, 0);
    fresh->extJson = body(u"旧消息之后的新消息"_s);
    ASSERT_TRUE(storeOld.updateMessageTable(fresh));
    ASSERT_TRUE(storeOld.modifyChatMsgExtInfo(u"o10"_s, body(u"旧消息10号改过"_s), 0));
    EXPECT_EQ(ids(u"旧消息"_s), (QStringList{u"new1"_s, u"o10"_s}));

    // The newest old ones first.
    ASSERT_EQ(searchOld.buildSearchIndexSlice(100), std::optional<bool>(true));
    QStringList afterOne = ids(u"旧消息"_s);
    EXPECT_EQ(afterOne.size(), 102);
    EXPECT_EQ(afterOne.value(1), u"o499"_s);
    EXPECT_TRUE(afterOne.contains(u"o400"_s));
    EXPECT_FALSE(afterOne.contains(u"o399"_s));
    int slices = 1;
    std::optional<bool> left = true;
    while (left && *left && slices < 100) {
        left = searchOld.buildSearchIndexSlice(100);
        ++slices;
    }
    EXPECT_EQ(left, std::optional<bool>(false));
    EXPECT_EQ(slices, 5);
    EXPECT_EQ(searchOld.searchIndexPending(), false);
    EXPECT_EQ(ids(u"旧消息"_s).size(), 501);
    // What the writes left is taken as the upkeep takes it on the data
    // root's file: the new message, and the changed one again.
    const std::optional<ZantoMessageSearchDataMng::FollowStep> followed = searchOld.followSearchIndex(100);
    ASSERT_TRUE(followed);
    EXPECT_EQ(followed->taken, 2);
    EXPECT_FALSE(followed->left);
    EXPECT_EQ(ZantoSqlProbe(path).scalar(u"SELECT COUNT(*) FROM messageSearch WHERE rowid >= 0"_s), u"501"_s);
    EXPECT_EQ(ids(u"旧消息"_s).size(), 501);
    EXPECT_EQ(ids(u"10号改过"_s), QStringList{u"o10"_s});
    EXPECT_EQ(searchOld.buildSearchIndexSlice(100), std::optional<bool>(false));
}

// The shared set-up upgrades the data root's store and builds the index in
// the background.
TEST_F(MessageSearchTest, TheSharedStoreIsIndexedInTheBackgroundAfterTheUpgrade)
{
    letGoOfTheFile();
    const QString path = databasePath();
    for (const QString &suffix : {u""_s, u"-wal"_s, u"-shm"_s})
        QFile::remove(path + suffix);
    {
        ZantoSqlProbe old(path);
        for (int version : {1, 2, 3})
            ASSERT_TRUE(old.exec(compiledScript(version)));
        QStringList values;
        for (int i = 0; i < 3000; ++i)
            values.append(u"('u-me', 0, 'o%1', 'c1', %2, '%3')"_s.arg(i).arg(1000 + i).arg(body(u"升级前的消息"_s)));
        ASSERT_TRUE(old.exec(u"INSERT INTO message (userId, userType, msgId, chatId, sendTime, extJson) VALUES "_s
                             + values.join(u',')));
        ASSERT_TRUE(old.exec(u"PRAGMA user_version=3"_s));
    }
    ZantoConfigUtil::setDatabaseVersion(3);
    ZantoDatabaseUtil::shareDatabaseUtil();
    EXPECT_EQ(ZantoConfigUtil::getDatabaseVersion(), ZantoDatabaseUtil::kCurrentVersion);
    ASSERT_TRUE(waitUntil([&] { return search().searchIndexPending() == false; }, 60000));
    EXPECT_TRUE(waitUntil([] { return !ZantoMessageSearchIndexer::isRunning(); }, 10000));
    const auto page = search().searchChatMessages(u"c1"_s, u"升级前"_s, 5000, 0);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->messages.size(), 3000);
    EXPECT_FALSE(page->indexing);
}

// A repair carries the messages and builds their index anew; the index and
// the tables that hold it are never copied as rows, even when a repair is
// handed every table of the file.
TEST_F(MessageSearchTest, ARepairRebuildsTheIndexAndNeverCopiesIt)
{
    const QString path = dataRoot() + u"/damaged.sqlite"_s;
    ASSERT_NO_FATAL_FAILURE(copyWithMessages(path));
    ASSERT_EQ(ZantoDatabaseUtil::repair(path, u"test"_s), ZantoDatabaseUtil::CheckOutcome::Replaced);
    ZantoDatabaseUtil::takeNotices();
    ZantoSqlProbe repaired(path);
    // Built afterwards, a slice at a time, not while the rows went in.
    EXPECT_EQ(repaired.scalar(u"SELECT COUNT(*) FROM messageSearch WHERE rowid >= 0"_s), u"0"_s);
    ZantoMessageSearchDataMng searchRepaired(path);
    EXPECT_EQ(searchRepaired.searchIndexPending(), true);
    for (int i = 0; i < 10 && searchRepaired.searchIndexPending() != false; ++i)
        ASSERT_TRUE(searchRepaired.buildSearchIndexSlice(20));
    EXPECT_EQ(searchRepaired.searchIndexPending(), false);
    EXPECT_EQ(repaired.scalar(u"SELECT COUNT(*) FROM messageSearch WHERE rowid >= 0"_s), u"50"_s);
    EXPECT_EQ(repaired.scalar(u"SELECT COUNT(*) FROM messageSearch WHERE messageSearch MATCH '\"前的消息4\"'"_s),
              u"11"_s);
    EXPECT_EQ(repaired.scalar(u"PRAGMA integrity_check"_s), u"ok"_s);
    EXPECT_TRUE(repaired.exec(u"INSERT INTO messageSearch(messageSearch) VALUES('integrity-check')"_s));

    // Every table of the file handed to the copy: the virtual table, its
    // shadow tables and the view are stepped over, each message noted once
    // for the index, and indexed once when that is taken.
    const QString copyPath = dataRoot() + u"/copy.sqlite"_s;
    {
        ZantoSqlProbe copy(copyPath);
        for (int version = 1; version <= ZantoDatabaseUtil::kCurrentVersion; ++version)
            ASSERT_TRUE(copy.exec(compiledScript(version)));
    }
    const QStringList tables = ZantoSqlProbe(databasePath()).column(u"SELECT name FROM sqlite_master WHERE type IN "
                                                                    "('table', 'view') AND name NOT LIKE 'sqlite_%'"_s);
    EXPECT_TRUE(tables.contains(u"messageSearch_content"_s));
    sqlite3 *from = nullptr;
    sqlite3 *to = nullptr;
    ASSERT_EQ(sqlite3_open_v2(databasePath().toUtf8().constData(), &from, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_open_v2(copyPath.toUtf8().constData(), &to, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(to, "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
    const ZantoSqlSalvage::Count count = ZantoSqlSalvage::copyRows(from, to, tables);
    ASSERT_EQ(sqlite3_exec(to, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(from);
    sqlite3_close(to);
    EXPECT_FALSE(count.failed);
    EXPECT_EQ(count.lost, 0);
    ZantoSqlProbe copy(copyPath);
    EXPECT_EQ(copy.scalar(u"SELECT COUNT(*) FROM message"_s), u"50"_s);
    EXPECT_EQ(copy.scalar(u"SELECT COUNT(*) FROM messageSearchQueue"_s), u"50"_s);
    const std::optional<ZantoMessageSearchDataMng::FollowStep> followed =
        ZantoMessageSearchDataMng(copyPath).followSearchIndex(1000);
    ASSERT_TRUE(followed);
    EXPECT_EQ(followed->taken, 50);
    EXPECT_EQ(copy.scalar(u"SELECT COUNT(*) FROM messageSearch WHERE rowid >= 0"_s), u"50"_s);
    EXPECT_TRUE(copy.exec(u"INSERT INTO messageSearch(messageSearch) VALUES('integrity-check')"_s));
}

// Read connections of a file opened before its repair, the GUI thread's own
// and a background one kept for the next read, read the repaired file
// afterwards: its index is to be built again.
TEST_F(MessageSearchTest, ReadersOpenBeforeARepairReadTheRepairedFile)
{
    const QString path = dataRoot() + u"/damaged.sqlite"_s;
    ASSERT_NO_FATAL_FAILURE(copyWithMessages(path));
    ZantoMessageSearchDataMng searchDamaged(path);
    const auto pendingOnAThread = [&] {
        std::optional<bool> pending;
        std::thread reader([&] { pending = searchDamaged.searchIndexPending(); });
        reader.join();
        return pending;
    };
    ASSERT_EQ(searchDamaged.searchIndexPending(), false);
    ASSERT_EQ(pendingOnAThread(), false);
    ASSERT_EQ(ZantoDatabaseUtil::repair(path, u"test"_s), ZantoDatabaseUtil::CheckOutcome::Replaced);
    ZantoDatabaseUtil::takeNotices();
    ASSERT_EQ(ZantoSqlProbe(path).scalar(u"SELECT COUNT(*) FROM messageSearch WHERE rowid >= 0"_s), u"0"_s);
    EXPECT_EQ(searchDamaged.searchIndexPending(), true);
    EXPECT_EQ(pendingOnAThread(), true);
    const auto page = searchDamaged.searchChatMessages(u"c1"_s, u"修复前"_s, 5, 0);
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->indexing);
}

// Whether the index is complete cannot be read: the answer says so (and a
// search fails) rather than "nothing pending".
TEST_F(MessageSearchTest, APendingCheckThatCannotReadIsNoAnswer)
{
    put(u"m1"_s, u"c1"_s, 100, body(u"读不到的消息"_s));
    ASSERT_TRUE(checkpointWhole());
    const QString unreadable = dataRoot() + u"/unreadable.sqlite"_s;
    ASSERT_TRUE(QFile::copy(databasePath(), unreadable));
    ZantoSqlVfs::setCurrent(FaultFileLayer::storeLayer());
    const auto restore = qScopeGuard([] {
        FaultFileLayer::disarm();
        ZantoSqlVfs::setCurrent(nullptr);
    });
    const struct
    {
        const char *name;
        QString path;
        bool failReads;
    } cases[] = {
        {"a file that cannot be opened", dataRoot() + u"/missing/folder/store.sqlite"_s, false},
        {"every read of the file fails", unreadable, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ZantoMessageSearchDataMng search(c.path);
        if (c.failReads) {
            // Opened before the reads fail; the GUI thread's reads are this
            // thread's.
            ASSERT_TRUE(search.queue());
            FaultFileLayer::arm(FaultFileLayer::Op::Read, 1, SQLITE_IOERR_READ, false, true);
        }
        EXPECT_EQ(search.searchIndexPending(), std::nullopt);
        EXPECT_FALSE(search.searchChatMessages(u"c1"_s, u"读不到"_s, 5, 0).has_value());
        FaultFileLayer::disarm();
    }
}
