#include "StoreTestSupport.h"

#include "Core/ZantoConfigUtil.h"
#include "Databases/ZantoChatListDataMng.h"
#include "Databases/ZantoDatabaseQueue.h"
#include "Databases/ZantoDatabaseUtil.h"
#include "Databases/ZantoMessageSearchIndexer.h"
#include "Databases/ZantoMessageSearchIndexer_p.h"
#include "Databases/internal/ZantoSqlDatabase.h"
#include "Platform/DataRoot.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QScopeGuard>
#include <QtCore/QSemaphore>
#include <QtCore/QThreadPool>

#include <sys/stat.h>

#include <functional>

using namespace Qt::Literals::StringLiterals;

namespace {

QString compiledScript(int version)
{
    QFile file(u":/schema/db_%1.sql"_s.arg(version));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// Each test script records that it ran in the table `runs`, so the cases
// can tell which scripts ran.
QString withMarker(const QString &script, const QString &name)
{
    return script + u"\nCREATE TABLE IF NOT EXISTS runs (name TEXT);\nINSERT INTO runs VALUES ('"_s + name
        + u"');\n"_s;
}

class SchemaUpgradeTest : public ZantoTestCase
{
protected:
    void SetUp() override
    {
        ZantoTestCase::SetUp();
        scripts = dataRoot() + u"/scripts"_s;
        QDir().mkpath(scripts);
        path = dataRoot() + u"/upgrade.sqlite"_s;
        writeScript(u"db_1"_s, withMarker(compiledScript(1), u"db_1"_s));
        writeScript(u"db_2"_s, withMarker(compiledScript(2), u"db_2"_s));
        writeScript(u"db_3"_s, withMarker(compiledScript(3), u"db_3"_s));
        writeScript(u"db_4"_s, withMarker(compiledScript(4), u"db_4"_s));
        writeScript(u"db_5"_s, withMarker(compiledScript(5), u"db_5"_s));
    }

    void writeScript(const QString &name, const QString &text)
    {
        QFile file(scripts + u'/' + name + u".sql"_s);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }

    void removeScript(const QString &name) { QFile::remove(scripts + u'/' + name + u".sql"_s); }

    void setUp(int target = ZantoDatabaseUtil::kCurrentVersion)
    {
        ZantoDatabaseUtil util(path, scripts, target);
        util.createSqlite();
    }

    // A file at `version`, set up with the scripts, with no run recorded.
    void fileAtVersion(int version)
    {
        ZantoConfigUtil::setDatabaseVersion(0);
        setUp(version);
        ASSERT_EQ(ZantoConfigUtil::getDatabaseVersion(), version);
        exec(u"DELETE FROM runs"_s);
    }

    void exec(const QString &sql)
    {
        ZantoSqlProbe probe(path);
        ASSERT_TRUE(probe.exec(sql)) << sql.toStdString();
    }

    QString runs() { return ZantoSqlProbe(path).scalar(u"SELECT group_concat(name) FROM runs"_s); }
    int userVersion() { return ZantoSqlProbe(path).scalar(u"PRAGMA user_version"_s).toInt(); }
    bool hasTable(const QString &name)
    {
        return ZantoSqlProbe(path).scalar(u"SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name='"_s
                                          + name + u"'"_s)
            == u"1"_s;
    }
    bool hasIndex(const QString &name)
    {
        return ZantoSqlProbe(path).scalar(u"SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND name='"_s
                                          + name + u"'"_s)
            == u"1"_s;
    }
    int indexCount() { return ZantoSqlProbe(path).scalar(u"SELECT COUNT(*) FROM sqlite_master WHERE type='index'"_s).toInt(); }
    bool allTables()
    {
        int count = 0;
        const char *const *names = ZantoDatabaseUtil::tableNames(&count);
        for (int i = 0; i < count; ++i) {
            if (!hasTable(QString::fromLatin1(names[i])))
                return false;
        }
        return true;
    }

    QString scripts;
    QString path;
};

TEST_F(SchemaUpgradeTest, StoredVersionAgainstFileState)
{
    struct Case
    {
        const char *name;
        std::function<void()> prepare; // leaves the file and the setting as the case says
        QString expectedRuns;
        int expectedSetting;
        int expectedFileVersion;
    };
    const Case cases[] = {
        {"fresh file, stored 0", [] {}, u"db_1,db_2,db_3,db_4,db_5"_s, 5, 5},
        {"stored 1, file at 1", [this] { fileAtVersion(1); }, u"db_2,db_3,db_4,db_5"_s, 5, 5},
        {"stored 2, file at 2", [this] { fileAtVersion(2); }, u"db_3,db_4,db_5"_s, 5, 5},
        {"stored 3, file at 3", [this] { fileAtVersion(3); }, u"db_4,db_5"_s, 5, 5},
        {"stored 4, file at 4", [this] { fileAtVersion(4); }, u"db_5"_s, 5, 5},
        {"stored 5, file at 5", [this] { fileAtVersion(5); }, QString(), 5, 5},
        {"stored 6, file at 6",
         [this] {
             fileAtVersion(5);
             exec(u"PRAGMA user_version=6"_s);
             ZantoConfigUtil::setDatabaseVersion(6);
         },
         QString(), 6, 6},
        {"stored 5, file deleted",
         [this] {
             fileAtVersion(5);
             for (const QString &suffix : {u""_s, u"-wal"_s, u"-shm"_s})
                 QFile::remove(path + suffix);
         },
         u"db_1,db_2,db_3,db_4,db_5"_s, 5, 5},
        {"stored 6, file deleted: tables come back, version stays",
         [this] {
             ZantoConfigUtil::setDatabaseVersion(6);
         },
         u"db_1,db_2,db_3,db_4,db_5"_s, 6, 6},
        {"stored 1, file says 0",
         [this] {
             fileAtVersion(1);
             exec(u"PRAGMA user_version=0"_s);
         },
         u"db_1,db_2,db_3,db_4,db_5"_s, 5, 5},
        {"stored 5, a table dropped",
         [this] {
             fileAtVersion(5);
             exec(u"DROP TABLE session"_s);
         },
         u"db_1,db_2,db_3,db_4,db_5"_s, 5, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString &suffix : {u""_s, u"-wal"_s, u"-shm"_s})
            QFile::remove(path + suffix);
        ZantoConfigUtil::setDatabaseVersion(0);
        c.prepare();
        setUp();
        EXPECT_EQ(runs(), c.expectedRuns);
        EXPECT_EQ(ZantoConfigUtil::getDatabaseVersion(), c.expectedSetting);
        EXPECT_EQ(userVersion(), c.expectedFileVersion);
        EXPECT_TRUE(allTables());
        EXPECT_EQ(indexCount(), 17);
        EXPECT_FALSE(hasIndex(u"idx_message_sequence"_s));
        EXPECT_TRUE(hasIndex(u"idx_message_sequence_apart"_s));
    }
}

TEST_F(SchemaUpgradeTest, FailingStatementLeavesNothingHalfAppliedAndNoVersion)
{
    writeScript(u"db_2"_s, u"CREATE TABLE IF NOT EXISTS half (x TEXT);\n"
                           "INSERT INTO runs VALUES ('db_2');\n"
                           "CREATE TABLE broken (;\n"_s);
    LogCapture log;
    setUp();
    EXPECT_EQ(runs(), u"db_1"_s);      // db_1 committed, db_2 rolled back whole
    EXPECT_FALSE(hasTable(u"half"_s)); // the statement before the failure is undone
    EXPECT_EQ(ZantoConfigUtil::getDatabaseVersion(), 0);
    EXPECT_EQ(userVersion(), 0);
    EXPECT_EQ(log.count(u"执行sql错误："_s), 1);
    EXPECT_EQ(log.count(u"执行sql文件失败：db_2"_s), 1);

    // Fixed at the next start: everything runs again, once.
    writeScript(u"db_2"_s, withMarker(compiledScript(2), u"db_2"_s));
    setUp();
    EXPECT_EQ(runs(), u"db_1,db_1,db_2,db_3,db_4,db_5"_s);
    EXPECT_EQ(ZantoConfigUtil::getDatabaseVersion(), 5);
    EXPECT_EQ(userVersion(), 5);
}

TEST_F(SchemaUpgradeTest, MissingScriptStoresNoVersion)
{
    removeScript(u"db_2"_s);
    setUp();
    EXPECT_EQ(runs(), u"db_1"_s);
    EXPECT_EQ(ZantoConfigUtil::getDatabaseVersion(), 0);
    EXPECT_EQ(userVersion(), 0);
    writeScript(u"db_2"_s, withMarker(compiledScript(2), u"db_2"_s));
    setUp();
    EXPECT_EQ(runs(), u"db_1,db_1,db_2,db_3,db_4,db_5"_s);
    EXPECT_EQ(ZantoConfigUtil::getDatabaseVersion(), 5);
}

TEST_F(SchemaUpgradeTest, CrlfScriptsRunEveryStatement)
{
    for (int version : {1, 2, 3, 4, 5}) {
        QString text = withMarker(compiledScript(version), u"db_%1"_s.arg(version));
        text.replace(u"\n"_s, u"\r\n"_s);
        writeScript(u"db_%1"_s.arg(version), text);
    }
    setUp();
    EXPECT_EQ(runs(), u"db_1,db_2,db_3,db_4,db_5"_s);
    EXPECT_TRUE(allTables());
    EXPECT_EQ(indexCount(), 17);
    EXPECT_TRUE(hasTable(u"messageSearch"_s));
    EXPECT_TRUE(hasTable(u"messageSearchQueue"_s));
    EXPECT_EQ(ZantoConfigUtil::getDatabaseVersion(), 5);
}

// How the runner reads a script: the script is db_1 of a one-version schema,
// so "answered YES" shows as version 1 stored.
TEST_F(SchemaUpgradeTest, ScriptRunnerLineFormat)
{
    struct Case
    {
        const char *name;
        QString script;
        bool answersYes;
        QStringList tables;
    } cases[] = {
        {"statement broken after a parenthesis", u"CREATE TABLE a (\nx TEXT,\ny TEXT\n);\n"_s, true, {u"a"_s}},
        {"lines broken between words", u"CREATE TABLE\nb (x TEXT);"_s, true, {u"b"_s}},
        {"indented -- line is a comment inside the buffer", u"  -- note\nCREATE TABLE c (x);\n"_s, true, {u"c"_s}},
        {"last statement without semicolon", u"CREATE TABLE d (x);\nCREATE TABLE e (x)"_s, true, {u"d"_s, u"e"_s}},
        {"two statements on one line", u"CREATE TABLE f (x); CREATE TABLE g (x);\n"_s, true, {u"f"_s, u"g"_s}},
        {"comment after the semicolon", u"CREATE TABLE h (x); -- h\nCREATE TABLE i (x);\n"_s, true, {u"h"_s, u"i"_s}},
        {"CRLF line ends", u"CREATE TABLE j (x);\r\nCREATE TABLE k (x);\r\n"_s, true, {u"j"_s, u"k"_s}},
        {"comment lines only", u"-- one\n-- two\n"_s, false, {}},
        {"blank script", u"  \n\t\n"_s, false, {}},
        {"empty script", QString(), false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString &suffix : {u""_s, u"-wal"_s, u"-shm"_s})
            QFile::remove(path + suffix);
        ZantoConfigUtil::setDatabaseVersion(0);
        writeScript(u"db_1"_s, c.script);
        setUp(1);
        EXPECT_EQ(ZantoConfigUtil::getDatabaseVersion(), c.answersYes ? 1 : 0);
        for (const QString &table : c.tables)
            EXPECT_TRUE(hasTable(table)) << table.toStdString();
    }
}

class SharedSetUpTest : public StoreTestCase
{
};

TEST_F(SharedSetUpTest, FirstStartCreatesTheSchemaAndLaterStartsRunNothing)
{
    EXPECT_EQ(ZantoConfigUtil::getDatabaseVersion(), 5);
    ZantoSqlProbe probe(databasePath());
    EXPECT_EQ(probe.scalar(u"PRAGMA user_version"_s), u"5"_s);
    // The data tables and the search index (a virtual table, the five that
    // hold it and the queue of the messages it is to take).
    EXPECT_EQ(probe.scalar(u"SELECT COUNT(*) FROM sqlite_master WHERE type='table'"_s), u"18"_s);
    // Lookups are indexed, never with a unique index: the stores keep
    // duplicates on purpose (the search index's own tables key its rows).
    EXPECT_EQ(probe.scalar(u"SELECT COUNT(*) FROM sqlite_master WHERE type='index'"_s), u"17"_s);
    EXPECT_EQ(probe.scalar(u"SELECT COUNT(*) FROM sqlite_master WHERE (sql LIKE '%UNIQUE%' "
                           "OR sql LIKE '%PRIMARY%') AND name NOT LIKE 'messageSearch_%'"_s),
              u"0"_s);

    LogCapture log;
    ZantoDatabaseUtil::resetConnections();
    ZantoDatabaseUtil::shareDatabaseUtil();
    EXPECT_EQ(ZantoDatabaseUtil::shareDatabaseUtil(), ZantoDatabaseUtil::shareDatabaseUtil());
    EXPECT_EQ(log.count(u"开始初始化数据库表结构"_s), 1);
    EXPECT_EQ(log.count(u"更新数据库表结构从版本"_s), 0);
    EXPECT_EQ(log.count(u"开始执行在resource中的数据库文件"_s), 0);
}

TEST_F(SharedSetUpTest, UnopenableFileIsLoggedAndNothingStored)
{
    // A directory where the file should be.
    ZantoConfigUtil::setDatabaseVersion(0);
    const QString blocked = dataRoot() + u"/blocked.sqlite"_s;
    QDir().mkpath(blocked);
    LogCapture log;
    ZantoDatabaseUtil util(blocked, u":/schema"_s);
    util.createSqlite();
    EXPECT_EQ(log.count(u"sqlite数据库打开失败"_s), 1);
    EXPECT_EQ(ZantoConfigUtil::getDatabaseVersion(), 0);
}

// The set-up fails (an index holds a table's name); once the obstacle is
// gone, the next manager that opens runs it again instead of working on a
// file without tables.
TEST_F(SharedSetUpTest, FailedSetUpRunsAgainWhenAManagerOpens)
{
    ZantoPlatform::DataRoot::setPath(dataRoot() + u"/retry"_s);
    ZantoDatabaseUtil::resetConnections();
    ZantoConfigUtil::setDatabaseVersion(0);
    const QString path = ZantoDatabaseQueue::defaultPath();
    ZantoSqlProbe(path).exec(u"CREATE TABLE dummy (a); CREATE INDEX chatList ON dummy (a)"_s);
    ZantoDatabaseUtil *util = ZantoDatabaseUtil::shareDatabaseUtil();
    EXPECT_FALSE(util->isReady());
    EXPECT_TRUE(util->openError().isEmpty());

    ZantoSqlProbe(path).exec(u"DROP INDEX chatList"_s);
    auto chat = std::make_shared<ZantoChatListData>();
    chat->qevUserId = m_user;
    chat->chatId = u"c1"_s;
    EXPECT_TRUE(ZantoChatListDataMng::sharedChatListDataMng()->addChatList(chat));
    EXPECT_TRUE(util->isReady());
    EXPECT_EQ(ZantoConfigUtil::getDatabaseVersion(), ZantoDatabaseUtil::kCurrentVersion);
}

// The data root is created 0700; the database, its WAL and its shared
// memory file are 0600.
TEST_F(SharedSetUpTest, StoreFilesAreTheOwnersOnly)
{
    const QString root = dataRoot() + u"/fresh/root"_s;
    ZantoPlatform::DataRoot::setPath(root);
    ZantoDatabaseUtil::resetConnections();
    ZantoDatabaseUtil::shareDatabaseUtil();
    auto chat = std::make_shared<ZantoChatListData>();
    chat->qevUserId = m_user;
    chat->chatId = u"c1"_s;
    ASSERT_TRUE(ZantoChatListDataMng::sharedChatListDataMng()->addChatList(chat));

    const auto mode = [](const QString &file) {
        struct stat info{};
        return ::stat(QFile::encodeName(file).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
    };
    EXPECT_EQ(mode(root), 0700);
    const QString db = ZantoDatabaseQueue::defaultPath();
    EXPECT_EQ(mode(db), 0600);
    EXPECT_EQ(mode(db + u"-wal"_s), 0600);
    if (QFile::exists(db + u"-shm"_s))
        EXPECT_EQ(mode(db + u"-shm"_s), 0600);

    // A file an older build left readable by others is narrowed when opened.
    const QString older = dataRoot() + u"/older.sqlite"_s;
    {
        QFile file(older);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QFile::setPermissions(older, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                 | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    ZantoSqlDatabase connection;
    ASSERT_TRUE(connection.tryOpen(older));
    EXPECT_EQ(mode(older), 0600);
}

// Another process holds the data root's database: the set-up says so, in
// words a host can show, instead of every store call failing later.
TEST_F(SharedSetUpTest, SecondProcessOnTheDataRootIsReportedAtSetUp)
{
    letGoOfTheFile(); // the file is the other process's first
    QProcess other;
    other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    other.start(QStringLiteral(ZANTO_STORE_WRITER), {databasePath(), u"other-"_s});
    ASSERT_TRUE(other.waitForStarted(5000));
    ASSERT_TRUE(other.waitForReadyRead(10000)); // it has written: it holds the file

    ZantoDatabaseUtil *util = ZantoDatabaseUtil::shareDatabaseUtil();
    EXPECT_FALSE(util->isReady());
    EXPECT_TRUE(util->openError().contains(u"in use by another process"_s)) << util->openError().toStdString();

    other.kill();
    other.waitForFinished(5000);
    // Once it is gone, the next start-up succeeds.
    EXPECT_TRUE(ZantoDatabaseUtil::shareDatabaseUtil()->isReady());
}

// A host that moves its data root lets go of the earlier file at the reset,
// not at each manager's next use: another process can take it at once.
TEST_F(SharedSetUpTest, MovingTheDataRootLetsGoOfTheEarlierFile)
{
    ZantoDatabaseUtil::shareDatabaseUtil();
    auto chat = std::make_shared<ZantoChatListData>();
    chat->qevUserId = m_user;
    chat->chatId = u"c1"_s;
    ASSERT_TRUE(ZantoChatListDataMng::sharedChatListDataMng()->addChatList(chat));
    const QString earlier = databasePath();

    ZantoPlatform::DataRoot::setPath(dataRoot() + u"/moved"_s);
    letGoOfTheFile();
    QProcess other;
    other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    other.start(QStringLiteral(ZANTO_STORE_WRITER), {earlier, u"other-"_s});
    ASSERT_TRUE(other.waitForStarted(5000));
    EXPECT_TRUE(other.waitForReadyRead(30000)) << "the other process could not write the earlier file";
    other.kill();
    other.waitForFinished(5000);
}

// The search index's background build belongs to the file it was started
// on. A slice that is about to run as the host moves the data root never
// reaches the new root's file: it would open (and create) that file before
// its own set-up, and keep it open under whatever the host puts there.
TEST_F(SharedSetUpTest, MovingTheDataRootKeepsTheEarlierSearchBuildOffTheNewFile)
{
    ASSERT_TRUE(waitUntil([] { return !ZantoMessageSearchIndexer::isRunning(); }, 60000));
    QSemaphore atSlice;
    QSemaphore goOn;
    ZantoMessageSearchIndexerTesting::setBeforeSlice([&] {
        atSlice.release();
        goOn.acquire();
    });
    const auto release = qScopeGuard([&] {
        ZantoMessageSearchIndexerTesting::setBeforeSlice({});
        goOn.release(1000);
        ASSERT_TRUE(waitUntil([] { return !ZantoMessageSearchIndexer::isRunning(); }, 60000));
        QThreadPool::globalInstance()->waitForDone();
    });
    ZantoPlatform::DataRoot::setPath(dataRoot() + u"/earlier"_s);
    ZantoDatabaseUtil::resetConnections();
    ASSERT_TRUE(ZantoDatabaseUtil::shareDatabaseUtil()->isReady()); // starts the build
    ASSERT_TRUE(atSlice.tryAcquire(1, 60000));

    const QString moved = dataRoot() + u"/moved"_s;
    ASSERT_TRUE(QDir().mkpath(moved));
    ZantoPlatform::DataRoot::setPath(moved);
    ZantoDatabaseUtil::resetConnections();
    goOn.release();
    ASSERT_TRUE(waitUntil([] { return !ZantoMessageSearchIndexer::isRunning(); }, 60000));
    EXPECT_FALSE(QFileInfo::exists(moved + u"/zanto.sqlite"_s)) << "the earlier root's build opened the new file";
}

} // namespace
