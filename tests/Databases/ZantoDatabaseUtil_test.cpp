#include "StoreTestSupport.h"

#include "Core/ZantoConfigUtil.h"
#include "Databases/ZantoDatabaseQueue.h"
#include "Databases/ZantoDatabaseUtil.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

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
        {"fresh file, stored 0", [] {}, u"db_1,db_2"_s, 2, 2},
        {"stored 1, file at 1", [this] { fileAtVersion(1); }, u"db_2"_s, 2, 2},
        {"stored 2, file at 2", [this] { fileAtVersion(2); }, QString(), 2, 2},
        {"stored 3, file at 3",
         [this] {
             fileAtVersion(2);
             exec(u"PRAGMA user_version=3"_s);
             ZantoConfigUtil::setDatabaseVersion(3);
         },
         QString(), 3, 3},
        {"stored 2, file deleted",
         [this] {
             fileAtVersion(2);
             for (const QString &suffix : {u""_s, u"-wal"_s, u"-shm"_s})
                 QFile::remove(path + suffix);
         },
         u"db_1,db_2"_s, 2, 2},
        {"stored 3, file deleted: tables come back, version stays",
         [this] {
             ZantoConfigUtil::setDatabaseVersion(3);
         },
         u"db_1,db_2"_s, 3, 3},
        {"stored 1, file says 0",
         [this] {
             fileAtVersion(1);
             exec(u"PRAGMA user_version=0"_s);
         },
         u"db_1,db_2"_s, 2, 2},
        {"stored 2, a table dropped",
         [this] {
             fileAtVersion(2);
             exec(u"DROP TABLE session"_s);
         },
         u"db_1,db_2"_s, 2, 2},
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
        EXPECT_EQ(indexCount(), 15);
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
    EXPECT_EQ(runs(), u"db_1,db_1,db_2"_s);
    EXPECT_EQ(ZantoConfigUtil::getDatabaseVersion(), 2);
    EXPECT_EQ(userVersion(), 2);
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
    EXPECT_EQ(runs(), u"db_1,db_1,db_2"_s);
    EXPECT_EQ(ZantoConfigUtil::getDatabaseVersion(), 2);
}

TEST_F(SchemaUpgradeTest, CrlfScriptsRunEveryStatement)
{
    for (int version : {1, 2}) {
        QString text = withMarker(compiledScript(version), u"db_%1"_s.arg(version));
        text.replace(u"\n"_s, u"\r\n"_s);
        writeScript(u"db_%1"_s.arg(version), text);
    }
    setUp();
    EXPECT_EQ(runs(), u"db_1,db_2"_s);
    EXPECT_TRUE(allTables());
    EXPECT_EQ(indexCount(), 15);
    EXPECT_EQ(ZantoConfigUtil::getDatabaseVersion(), 2);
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
    EXPECT_EQ(ZantoConfigUtil::getDatabaseVersion(), 2);
    ZantoSqlProbe probe(databasePath());
    EXPECT_EQ(probe.scalar(u"PRAGMA user_version"_s), u"2"_s);
    EXPECT_EQ(probe.scalar(u"SELECT COUNT(*) FROM sqlite_master WHERE type='table'"_s), u"10"_s);
    // Lookups are indexed, never with a unique index: the stores keep
    // duplicates on purpose.
    EXPECT_EQ(probe.scalar(u"SELECT COUNT(*) FROM sqlite_master WHERE type='index'"_s), u"15"_s);
    EXPECT_EQ(probe.scalar(u"SELECT COUNT(*) FROM sqlite_master WHERE sql LIKE '%UNIQUE%' "
                           "OR sql LIKE '%PRIMARY%'"_s),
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

} // namespace
