/*
 * Support for the store tests. Free helpers read and write raw files, rebuild a store through
 * SQLite's plain file layer, run the repairer as a child process and read its report, and list the
 * rowids on a table leaf page. StoreTestCase points each test at a data root and resets store
 * connections around it. It reaches the file directly through ZantoSqlProbe, a short-lived
 * connection opened through the store's layer for each call. LogCapture holds the log writer so
 * lines stay in its buffer while a test counts them.
 */
#include "StoreTestSupport.h"

#include "Core/ZantoLog.h"
#include "Core/ZantoRuntimeState.h"
#include "Databases/ZantoDatabaseQueue.h"
#include "Databases/ZantoDatabaseUtil.h"
#include "Databases/ZantoMessageSearchIndexer.h"
#include "Databases/internal/ZantoSqlVfs.h"
#include "Platform/DataRoot.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QThreadPool>

#include <sqlite3.h>

using namespace Qt::Literals::StringLiterals;

// A file that cannot be opened answers an empty array, the same as an empty file.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    // A WAL left beside the file would otherwise be replayed over the new bytes.
    QFile::remove(path + u"-wal"_s);
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

bool copyWithoutChecksums(const QString &from, const QString &to)
{
    QFile::remove(to);
    sqlite3 *db = nullptr;
    const auto exec = [&](const QByteArray &sql) {
        char *error = nullptr;
        const int rc = sqlite3_exec(db, sql.constData(), nullptr, nullptr, &error);
        if (rc != SQLITE_OK)
            ADD_FAILURE() << (error ? error : "") << " in " << sql.left(200).toStdString();
        sqlite3_free(error);
        return rc == SQLITE_OK;
    };
    // SQLite's own file layer: nothing reserved, nothing checked.
    bool done = sqlite3_open(to.toUtf8().constData(), &db) == SQLITE_OK
        && exec("PRAGMA page_size=2048; PRAGMA journal_mode=WAL");
    // Schema scripts are applied in version order, 1 through kCurrentVersion, after the page size
    // has been set so that it takes effect.
    for (int version = 1; done && version <= ZantoDatabaseUtil::kCurrentVersion; ++version) {
        QFile script(u":/schema/db_%1.sql"_s.arg(version));
        done = script.open(QIODevice::ReadOnly) && exec(script.readAll());
    }
    // Quotes in the path are doubled for the SQL literal, so a path a'b becomes 'a''b'.
    done = done && exec("ATTACH " + ("'" + from.toUtf8().replace("'", "''") + "'") + " AS old; BEGIN");
    int count = 0;
    const char *const *tables = ZantoDatabaseUtil::tableNames(&count);
    // All tables are copied in one transaction. A failure stops the loop and skips the COMMIT, so
    // that transaction is never committed.
    for (int i = 0; done && i < count; ++i) {
        const QByteArray table = tables[i];
        done = exec("INSERT INTO main.\"" + table + "\" SELECT * FROM old.\"" + table + "\"");
    }
    // user_version is set last, so a copy that failed part way never claims the current version.
    done = done && exec("COMMIT; DETACH old; PRAGMA user_version=" + QByteArray::number(ZantoDatabaseUtil::kCurrentVersion));
    sqlite3_close(db);
    return done;
}

ChildRun runRepairer(const QString &path, int killAt, bool checksums, bool foreign)
{
    QProcess child;
    // The third argument, checksums or foreign, is passed only with checksums; foreign alone adds
    // nothing.
    QStringList arguments{path, QString::number(killAt)};
    if (checksums)
        arguments.append(foreign ? u"foreign"_s : u"checksums"_s);
    child.start(QStringLiteral(ZANTO_STORE_REPAIRER), arguments);
    ChildRun run;
    // After 120 s the child is killed and an empty ChildRun is answered.
    if (!child.waitForFinished(120000)) {
        ADD_FAILURE() << "the repairer did not finish";
        child.kill();
        child.waitForFinished();
        return run;
    }
    // A crash exit, which SIGKILL gives, marks the run as killed.
    run.killed = child.exitStatus() == QProcess::CrashExit;
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        // A line such as "points 12" gives points 12; lines with other prefixes are ignored.
        if (line.startsWith("points "))
            run.points = line.mid(7).toInt();
        else if (line.startsWith("outcome "))
            run.outcome = line.mid(8).toInt();
        else if (line.startsWith("notice "))
            run.notices.append(QString::fromUtf8(line.mid(7)));
    }
    return run;
}

namespace {

// Decodes a SQLite varint: seven bits from each byte while the top bit is set, for up to eight
// bytes, then all eight bits of a ninth. Bytes 0x81 0x00 give 128 with used 2.
quint64 varint(const char *data, int *used)
{
    quint64 value = 0;
    for (int i = 0; i < 9; ++i) {
        const auto byte = quint8(data[i]);
        if (i == 8) {
            *used = 9;
            return (value << 8) | byte;
        }
        value = (value << 7) | (byte & 0x7f);
        if (!(byte & 0x80)) {
            *used = i + 1;
            return value;
        }
    }
    return value;
}

} // namespace

QSet<qint64> rowidsOnLeaf(const QByteArray &page)
{
    QSet<qint64> rowids;
    // Only a table b-tree leaf page, with type 0x0d at byte 0, is read; any other page answers an
    // empty set.
    if (page.size() < 8 || quint8(page[0]) != 0x0d)
        return rowids;
    // The cell count sits in bytes 3 and 4, big-endian, and the two-byte cell pointers start at
    // byte 8.
    const int cells = (quint8(page[3]) << 8) | quint8(page[4]);
    for (int i = 0; i < cells; ++i) {
        const int at = (quint8(page[8 + 2 * i]) << 8) | quint8(page[9 + 2 * i]);
        int used = 0;
        // Each cell starts with its payload size, skipped here, followed by the rowid.
        varint(page.constData() + at, &used);
        rowids.insert(qint64(varint(page.constData() + at + used, &used)));
    }
    return rowids;
}

// Answers the rowids in idsByRowid whose msgId is no longer in the message table of the file at
// path.
QSet<qint64> missingMessages(const QHash<qint64, QString> &idsByRowid, const QString &path)
{
    const QStringList present = ZantoSqlProbe(path).column(u"SELECT msgId FROM message"_s);
    const QSet<QString> presentIds(present.cbegin(), present.cend());
    QSet<qint64> missing;
    for (auto it = idsByRowid.cbegin(); it != idsByRowid.cend(); ++it) {
        if (!presentIds.contains(it.value()))
            missing.insert(it.key());
    }
    return missing;
}

void StoreTestCase::SetUp()
{
    ZantoTestCase::SetUp();
    // Connections left by the previous test are dropped before the user is set, so the next one
    // opens for this user.
    ZantoDatabaseUtil::resetConnections();
    ZantoRuntimeState::setQevUserId(m_user);
    ZantoDatabaseUtil::shareDatabaseUtil();
    // Roots made by useRoot() go under this first root.
    m_base = dataRoot();
}

void StoreTestCase::useRoot(const QString &name)
{
    const QString root = m_base + u"/roots/"_s + name;
    ASSERT_TRUE(QDir().mkpath(root));
    ZantoPlatform::DataRoot::setPath(root);
    // Reset so that the next store access opens its file in the new root.
    ZantoDatabaseUtil::resetConnections();
}

QStringList StoreTestCase::waitForNotices(int timeoutMs)
{
    QStringList notices;
    // Notices are gathered on every poll until some arrive or the time runs out; whatever was
    // collected, possibly nothing, is answered.
    waitUntil(
        [&] {
            notices += ZantoDatabaseUtil::takeNotices();
            return !notices.isEmpty();
        },
        timeoutMs);
    return notices;
}

QStringList StoreTestCase::kept() const
{
    QStringList files = QDir(QFileInfo(databasePath()).absolutePath())
                            .entryList({QFileInfo(databasePath()).fileName() + u".damaged-*"_s}, QDir::Files);
    // Only the kept databases: their WAL and shared-memory sidecar files are left out.
    files.removeIf([](const QString &name) { return name.endsWith(u"-wal"_s) || name.endsWith(u"-shm"_s); });
    return files;
}

void StoreTestCase::TearDown()
{
    ZantoDatabaseUtil::resetConnections();
    ZantoTestCase::TearDown();
}

void StoreTestCase::letGoOfTheFile()
{
    ZantoDatabaseUtil::resetConnections();
    // Waits on the pool so that background work started on the file has finished.
    QThreadPool::globalInstance()->waitForDone();
}

QString StoreTestCase::databasePath() const
{
    return ZantoDatabaseQueue::defaultPath();
}

ZantoSqlProbe::ZantoSqlProbe(const QString &path)
{
    sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                    ZantoSqlVfs::name());
    // Waits up to 5 s for a lock held by the store instead of failing at once.
    sqlite3_busy_timeout(m_db, 5000);
}

ZantoSqlProbe::~ZantoSqlProbe()
{
    sqlite3_close(m_db);
}

bool ZantoSqlProbe::exec(const QString &sql)
{
    char *error = nullptr;
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK)
        ADD_FAILURE() << "probe exec failed: " << (error ? error : "") << " in " << sql.toStdString();
    sqlite3_free(error);
    return rc == SQLITE_OK;
}

QString ZantoSqlProbe::scalar(const QString &sql)
{
    sqlite3_stmt *stmt = nullptr;
    QString value;
    // An empty string when the statement fails to prepare, gives no row, or its first value is
    // NULL.
    if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &stmt, nullptr) == SQLITE_OK
        && sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_type(stmt, 0) != SQLITE_NULL)
        value = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    return value;
}

QStringList ZantoSqlProbe::column(const QString &sql)
{
    sqlite3_stmt *stmt = nullptr;
    QStringList values;
    if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &stmt, nullptr) == SQLITE_OK) {
        // Stepping stops at the first result other than a row, so an error part way answers the
        // rows read so far.
        while (sqlite3_step(stmt) == SQLITE_ROW)
            values.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0))));
    }
    sqlite3_finalize(stmt);
    return values;
}

bool StoreTestCase::rawExec(const QString &sql) const
{
    // A fresh probe per call, closed on return, so no connection stays open between raw calls.
    return ZantoSqlProbe(databasePath()).exec(sql);
}

QString StoreTestCase::rawScalar(const QString &sql) const
{
    return ZantoSqlProbe(databasePath()).scalar(sql);
}

qint64 StoreTestCase::rawCount(const QString &sql) const
{
    // An empty or non-numeric result counts as 0.
    return rawScalar(sql).toLongLong();
}

// Waits first for the indexer to stop running and merging, since its writes would hold the
// checkpoint up. It then retries the checkpoint until one runs unhindered or the time runs out.
bool StoreTestCase::checkpointWhole(int timeoutMs) const
{
    // The first column: whether the checkpoint was held up.
    return waitUntil([] { return !ZantoMessageSearchIndexer::isRunning() && !ZantoMessageSearchIndexer::isMerging(); },
                     timeoutMs)
        && waitUntil([&] { return rawScalar(u"PRAGMA wal_checkpoint(TRUNCATE)"_s) == u"0"_s; }, timeoutMs);
}

ZantoMessageDataPtr StoreTestCase::message(const QString &msgId, const QString &chatId, qint64 sendSeconds,
                                           qint64 userType)
{
    // The peer sender and receiver are fixed; only the id, conversation, send time and user type
    // vary.
    auto m = std::make_shared<ZantoMessageData>();
    m->userId = ZantoRuntimeState::qevUserId();
    m->userType = userType;
    m->msgId = msgId;
    m->chatId = chatId;
    m->sendObjId = u"u-peer"_s;
    m->sendObjType = 2;
    m->sendName = u"Peer"_s;
    m->sendTime = QDateTime::fromSecsSinceEpoch(sendSeconds, Qt::UTC);
    m->fromAppMoule = u"chat"_s;
    m->fromApp = u"ZantoSDK"_s;
    m->externalMsgId = u"seq-"_s + msgId;
    m->receiveId = u"u-me"_s;
    m->extJson = uR"({"msgType":1,"msgText":"hi","title":"Peer:hi","fromUserType":2})"_s;
    m->inDatabase = 1;
    m->tagList = uR"(["qevSingleChat"])"_s;
    m->status = 1;
    return m;
}

// ---- log capture ----

// The sink's own buffer holds the lines; the writer thread is held so that
// none of them leaves it while the capture looks.
LogCapture::LogCapture()
{
    // The buffer is cleared before the writer is held, so a capture sees only lines logged during
    // its life.
    ZantoLogTesting::clearBuffer();
    ZantoLogTesting::holdWriter(true);
}

LogCapture::~LogCapture()
{
    // Released on destruction, which lets the writer carry the buffered lines on.
    ZantoLogTesting::holdWriter(false);
}

QStringList LogCapture::lines() const
{
    return ZantoLogTesting::allBufferedEntries();
}

int LogCapture::count(const QString &fragment) const
{
    // Counts lines, not occurrences: a line holding the fragment twice counts once.
    int n = 0;
    const QStringList all = lines();
    for (const QString &line : all)
        n += line.contains(fragment) ? 1 : 0;
    return n;
}
