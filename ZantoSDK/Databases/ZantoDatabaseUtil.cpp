#include "Databases/ZantoDatabaseUtil.h"

#include "Core/ZantoCommonUtil.h"
#include "Core/ZantoConfigUtil.h"
#include "Core/ZantoLog.h"
#include "Databases/ZantoDatabaseQueue.h"
#include "Databases/internal/ZantoSqlCheckpointer.h"
#include "Databases/internal/ZantoSqlDatabase.h"
#include "Databases/internal/ZantoSqlTransaction.h"
#include "Databases/internal/ZantoSqlVfs.h"
#include "Databases/internal/ZantoSqlWalCheck.h"
#include "Databases/internal/ZantoStoreSupport.h"
#include "Platform/MainQueue.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMutex>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThreadPool>

#include <sqlite3.h>

#include <atomic>
#include <utility>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr const char *kTables[] = {
    "message", "chatList", "session", "groups", "groupMembers",
    "qevuser", "channel", "tag", "tagChannel", "messageTag",
};

const QString kCompiledScripts = u":/schema"_s;

QMutex &sharedMutex()
{
    static QMutex mutex;
    return mutex;
}

struct Shared
{
    std::unique_ptr<ZantoDatabaseUtil> current;
    quint64 generation = 0;
    // Set-ups replaced by resetConnections() stay alive: a caller may still
    // hold the pointer it was given.
    std::vector<std::unique_ptr<ZantoDatabaseUtil>> retired;
};

Shared &shared()
{
    static Shared s;
    return s;
}

// The set-up of the data root's file failed and may be run again.
std::atomic<bool> g_setUpFailed{false};

QMutex g_noticesMutex;
QStringList g_notices;

// What PRAGMA quick_check says about the file (its first line; "ok" when
// sound), on a connection of its own, read-only.
QString quickCheck(const QString &path)
{
    sqlite3 *db = nullptr;
    QString answer;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, ZantoSqlVfs::current()) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt *stmt = nullptr;
        int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &stmt, nullptr);
        if (rc == SQLITE_OK && (rc = sqlite3_step(stmt)) == SQLITE_ROW)
            answer = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
        else if ((rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB)
            answer = QString::fromUtf8(sqlite3_errstr(rc));
        else
            answer = u"ok"_s; // could not check (busy, closed): nothing found
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return answer.isEmpty() ? u"ok"_s : answer;
}

// The host's text for a WAL that the first open found unreadable or
// orphaned; empty when it found nothing.
QString walFindingText(const QString &path, const ZantoSqlWalCheck::Result &found)
{
    const QString kept = found.keptAs.isEmpty() ? u"no copy of it could be made"_s
                                                : u"a copy of it was kept as %1"_s.arg(found.keptAs);
    switch (found.finding) {
    case ZantoSqlWalCheck::Finding::None:
        break;
    case ZantoSqlWalCheck::Finding::Unreplayable:
        return u"The log of the message database %1 is damaged and could not be read back: the messages "
               "received last may be missing. Before anything was written, %2; messages still on the "
               "server are loaded again."_s.arg(path, kept);
    case ZantoSqlWalCheck::Finding::Orphan:
        return u"The log of the message database %1 was found without its database, which is missing or "
               "empty: %2; messages still on the server are loaded again."_s.arg(path, kept);
    }
    return {};
}

// Spaces of every kind and tabs, not line breaks.
QStringView trimBlanks(QStringView line)
{
    const auto isBlank = [](QChar c) {
        return c == u'\t' || (c.isSpace() && c != u'\n' && c != u'\r' && c != u'\v' && c != u'\f');
    };
    qsizetype start = 0;
    qsizetype end = line.size();
    while (start < end && isBlank(line.at(start)))
        ++start;
    while (end > start && isBlank(line.at(end - 1)))
        --end;
    return line.sliced(start, end - start);
}

} // namespace

ZantoDatabaseUtil *ZantoDatabaseUtil::shareDatabaseUtil()
{
    // A WAL that cannot be copied back is the host's to hear of, once.
    static const bool reporting = [] {
        ZantoSqlCheckpointer::setFailureReporter([](const QString &text) { addNotice(text); });
        return true;
    }();
    Q_UNUSED(reporting);
    QMutexLocker lock(&sharedMutex());
    Shared &s = shared();
    const quint64 generation = ZantoDatabaseQueue::generation();
    if (!s.current || s.generation != generation) {
        if (s.current)
            s.retired.push_back(std::move(s.current));
        s.current = std::make_unique<ZantoDatabaseUtil>();
        s.generation = generation;
        s.current->createSqlite();
        // Damage SQLite does not see at open (garbled pages, a cut tail),
        // which may also have failed the set-up.
        if (s.current->m_queue)
            checkInBackground();
    } else if (!s.current->m_ready) {
        // A start-up after a failed one (the file was held, a script
        // failed) tries again.
        s.current->createSqlite();
    }
    return s.current.get();
}

ZantoDatabaseUtil::ZantoDatabaseUtil()
    : ZantoDatabaseUtil(ZantoDatabaseQueue::defaultPath(), kCompiledScripts, kCurrentVersion)
{
}

ZantoDatabaseUtil::ZantoDatabaseUtil(const QString &databasePath, const QString &scriptDirectory,
                                     int databaseVersion)
    : m_databasePath(databasePath)
    , m_scriptDirectory(scriptDirectory)
    , m_databaseVersion(databaseVersion)
{
}

ZantoDatabaseUtil::~ZantoDatabaseUtil() = default;

void ZantoDatabaseUtil::resetConnections()
{
    QMutexLocker lock(&sharedMutex());
    ZantoDatabaseQueue::nextGeneration();
    g_setUpFailed.store(false, std::memory_order_release);
    // The set-up's own handle goes too, so that nothing keeps the old file.
    if (shared().current)
        shared().current->m_queue.reset();
}

const char *const *ZantoDatabaseUtil::tableNames(int *count)
{
    if (count)
        *count = int(std::size(kTables));
    return kTables;
}

bool ZantoDatabaseUtil::retryFailedSetUp()
{
    if (!g_setUpFailed.load(std::memory_order_acquire))
        return false;
    // Called from inside store blocks too: never wait for a set-up that
    // another thread runs (it may wait for this thread's connection).
    if (!sharedMutex().tryLock())
        return false;
    const std::unique_ptr<QMutex, void (*)(QMutex *)> unlock(&sharedMutex(), [](QMutex *m) { m->unlock(); });
    Shared &s = shared();
    if (!s.current || s.generation != ZantoDatabaseQueue::generation() || s.current->m_ready)
        return false;
    ZLOG_WARN(u"the database set-up failed before: running it again"_s);
    s.current->createSqlite();
    return s.current->m_ready;
}

void ZantoDatabaseUtil::createSqlite()
{
    ZLOG_DEBUG(u"sqlite路径:"_s + m_databasePath);
    m_ready = false;
    m_openError.clear();
    // The set-up works on the connection the managers share; keeping it
    // open keeps the file this process's from start-up on.
    if (!m_queue) {
        int openError = SQLITE_OK;
        m_queue = ZantoDatabaseQueue::create(m_databasePath, &openError);
        if (!m_queue) {
            ZLOG_DEBUG(u"sqlite数据库打开失败"_s);
            QString movedTo;
            const int unreadable = openError;
            if ((unreadable == SQLITE_NOTADB || unreadable == SQLITE_CORRUPT) && moveAside(&movedTo)) {
                // Nothing of it can be read: kept aside, and a new one started.
                m_queue = ZantoDatabaseQueue::create(m_databasePath, &openError);
                if (m_queue) {
                    addNotice(u"The message database %1 %2. It was kept aside as %3 and a new, empty database "
                              "was started; messages still on the server are loaded again."_s
                                  .arg(m_databasePath,
                                       unreadable == SQLITE_NOTADB ? u"is not a database file"_s
                                                                   : u"is damaged"_s,
                                       movedTo));
                }
            }
        }
        if (!m_queue) {
            m_openError = openErrorText(m_databasePath, openError);
            noteSetUp();
            return;
        }
        QString walNotice;
        m_queue->inDatabase([&](ZantoSqlDatabase &db) { walNotice = walFindingText(m_databasePath, db.takeWalFinding()); });
        if (!walNotice.isEmpty())
            addNotice(walNotice);
    }
    m_queue->inDatabase([this](ZantoSqlDatabase &db) {
        m_db = &db;
        setUp();
        m_ready = tablesExist() && m_db->userVersion() >= m_databaseVersion;
        m_db = nullptr;
    });
    noteSetUp();
}

QString ZantoDatabaseUtil::openErrorText(const QString &path, int code)
{
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return u"The data directory %1 is in use by another process: only one process at a time can "
               "use it. Quit the other process or give this one a data directory of its own."_s
            .arg(QFileInfo(path).absolutePath());
    case SQLITE_NOTADB:
        return u"The message database %1 is not a database file and could not be kept aside: "
               "messages cannot be stored. Move the file away and start again."_s.arg(path);
    case SQLITE_CORRUPT:
        return u"The message database %1 is damaged and could not be kept aside: messages cannot be "
               "stored. Move the file away and start again."_s.arg(path);
    case SQLITE_FULL:
        return u"The disk holding the message database %1 is full: messages cannot be stored until "
               "space is freed."_s.arg(path);
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_AUTH:
        return u"The message database %1 cannot be opened for writing (its folder or the file is "
               "missing or not writable): messages cannot be stored."_s.arg(path);
    case SQLITE_IOERR:
        return u"The message database %1 cannot be read or written (the disk reported an error): "
               "messages cannot be stored."_s.arg(path);
    default:
        return u"The message database %1 cannot be opened (%2, SQLite error %3): messages cannot be "
               "stored."_s.arg(path, QString::fromUtf8(sqlite3_errstr(code))).arg(code);
    }
}

bool ZantoDatabaseUtil::moveAside(QString *movedTo)
{
    const QString aside = ZantoSqlWalCheck::asideName(m_databasePath);
    if (!QFile::rename(m_databasePath, aside)) {
        ZLOG_ERROR(u"the unreadable database %1 could not be moved aside"_s.arg(m_databasePath));
        return false;
    }
    for (const QString &suffix : {u"-wal"_s, u"-shm"_s}) {
        if (QFileInfo::exists(m_databasePath + suffix))
            QFile::rename(m_databasePath + suffix, aside + suffix);
    }
    *movedTo = aside;
    return true;
}

void ZantoDatabaseUtil::addNotice(const QString &text)
{
    ZLOG_ERROR(text);
    {
        QMutexLocker lock(&g_noticesMutex);
        g_notices.append(text);
    }
    ZantoPlatform::MainQueue::run(nullptr,
                                  [] { ZantoCommonUtil::postNotificationName(ZantoStoreNoticeNotification); });
}

QStringList ZantoDatabaseUtil::takeNotices()
{
    QMutexLocker lock(&g_noticesMutex);
    return std::exchange(g_notices, {});
}

void ZantoDatabaseUtil::checkInBackground(std::function<void(bool)> done)
{
    const QString path = ZantoDatabaseQueue::defaultPath();
    const quint64 generation = ZantoDatabaseQueue::generation();
    if (!QCoreApplication::instance()) {
        if (done)
            done(true);
        return;
    }
    QThreadPool::globalInstance()->start([path, generation, done = std::move(done)] {
        QElapsedTimer timer;
        timer.start();
        const QString answer = quickCheck(path);
        const qint64 ms = timer.elapsed();
        ZantoPlatform::MainQueue::async(nullptr, [path, generation, answer, ms, done] {
            ZLOG_DEBUG(u"quick_check of %1: %2 (%3 ms)"_s.arg(path, answer.left(200)).arg(ms));
            const bool ok = answer == u"ok"_s;
            // Only the file that was checked, still in use here.
            if (!ok && generation == ZantoDatabaseQueue::generation() && path == ZantoDatabaseQueue::defaultPath())
                shareDatabaseUtil()->replaceDamaged(answer.left(200));
            if (done)
                done(ok);
        });
    });
}

void ZantoDatabaseUtil::replaceDamaged(const QString &detail)
{
    if (!m_queue)
        return;
    const QString aside = ZantoSqlWalCheck::asideName(m_databasePath);
    bool replaced = false;
    m_queue->inDatabase([&](ZantoSqlDatabase &db) {
        // A copy of the damaged file (and of its WAL, which holds the last
        // commits) is kept; the file in use is then emptied in place, so
        // that the connections that have it open go on with the new store.
        db.exec("PRAGMA wal_checkpoint(PASSIVE)");
        if (!QFile::copy(m_databasePath, aside)) {
            ZLOG_ERROR(u"the damaged database %1 could not be copied aside: left as it is"_s.arg(m_databasePath));
            return;
        }
        if (QFileInfo::exists(m_databasePath + u"-wal"_s))
            QFile::copy(m_databasePath + u"-wal"_s, aside + u"-wal"_s);
        sqlite3 *handle = db.getHandle();
        sqlite3_db_config(handle, SQLITE_DBCONFIG_RESET_DATABASE, 1, nullptr);
        const bool emptied = db.exec("VACUUM");
        sqlite3_db_config(handle, SQLITE_DBCONFIG_RESET_DATABASE, 0, nullptr);
        if (!emptied) {
            ZLOG_ERROR(u"the damaged database %1 could not be emptied: %2"_s.arg(m_databasePath, db.errorMessage()));
            return;
        }
        m_db = &db;
        createUpgradeTable(0, m_databaseVersion);
        m_ready = tablesExist() && m_db->userVersion() >= m_databaseVersion;
        m_db = nullptr;
        replaced = m_ready;
    });
    noteSetUp();
    if (!replaced)
        return;
    addNotice(u"The message database %1 is damaged (%2). A copy of it was kept as %3 and a new, empty "
              "database was started; messages still on the server are loaded again."_s
                  .arg(m_databasePath, detail, aside));
}

void ZantoDatabaseUtil::noteSetUp()
{
    if (m_databasePath == ZantoDatabaseQueue::defaultPath())
        g_setUpFailed.store(!m_ready, std::memory_order_release);
}

void ZantoDatabaseUtil::setUp()
{

    const int stored = ZantoConfigUtil::getDatabaseVersion();
    const int inFile = m_db->userVersion();
    const bool complete = tablesExist();

    if (stored > m_databaseVersion) {
        // A newer build was here: leave its version alone, but a file that
        // lost its tables (deleted, moved root) still needs them.
        ZLOG_WARN(u"schema version %1 is newer than this build's %2"_s.arg(stored).arg(m_databaseVersion));
        if (!complete) {
            ZLOG_WARN(u"tables missing: running the scripts again"_s);
            if (runScripts(0, m_databaseVersion))
                m_db->setUserVersion(stored);
        }
        createUpgradeTable(stored, m_databaseVersion);
    } else {
        int from = stored;
        if (stored > 0 && inFile == 0 && !m_db->tableExists("message")) {
            // The settings say the schema was set up: the file was emptied or
            // deleted behind this process's back, and what it held is gone.
            addNotice(u"The message database %1 was found empty or missing although it had been set up "
                      "(schema version %2): it was created again, empty. Messages received before are no "
                      "longer on this device."_s.arg(m_databasePath).arg(stored));
        }
        if (inFile != stored || !complete) {
            if (stored != 0 || inFile != 0)
                ZLOG_WARN(u"database file at version %1 (tables %2) but settings at version %3: "
                          "running the scripts again"_s.arg(inFile)
                              .arg(complete ? u"complete"_s : u"missing"_s)
                              .arg(stored));
            from = 0;
        }
        createUpgradeTable(from, m_databaseVersion);
    }
}

void ZantoDatabaseUtil::createUpgradeTable(int oldVersion, int newVersion)
{
    ZLOG_DEBUG(u"开始初始化数据库表结构"_s);
    if (oldVersion >= newVersion || !m_db)
        return;
    ZLOG_DEBUG(u"更新数据库表结构从版本 %1 到 %2 版本"_s.arg(oldVersion).arg(newVersion));
    if (!runScripts(oldVersion, newVersion))
        return;
    // The file first: should the process die before the setting is written,
    // the two disagree and the next start runs the scripts again.
    m_db->setUserVersion(newVersion);
    ZantoConfigUtil::setDatabaseVersion(newVersion);
}

bool ZantoDatabaseUtil::runScripts(int fromVersion, int toVersion)
{
    for (int version = fromVersion + 1; version <= toVersion; ++version) {
        const QString name = u"db_%1"_s.arg(version);
        if (!executeSqlFromFile(name)) {
            ZLOG_DEBUG(u"执行sql文件失败："_s + name);
            return false;
        }
    }
    return true;
}

QString ZantoDatabaseUtil::scriptPath(const QString &name) const
{
    const QString path = m_scriptDirectory + u'/' + name + u".sql"_s;
    return QFileInfo::exists(path) ? path : QString();
}

bool ZantoDatabaseUtil::executeSqlFromFile(const QString &name)
{
    const QString path = scriptPath(name);
    ZLOG_DEBUG(u"开始执行在resource中的数据库文件"_s + ZantoStore::idText(path));
    if (path.isNull())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QString text = QString::fromUtf8(file.readAll());
    if (ZantoStore::isBlank(text))
        return false;
    if (!m_db || !m_db->isOpen())
        return false;

    // All of a script or nothing: a failing statement leaves no half-applied
    // schema behind.
    ZantoSqlTransaction transaction(*m_db, ZantoSqlTransaction::Behavior::Immediate);
    if (!transaction.isActive()) {
        ZLOG_DEBUG(u"执行sql错误："_s + m_db->errorMessage());
        return false;
    }

    bool ran = false;
    QString buffer;
    const auto runBuffer = [&]() {
        int executed = 0;
        if (m_db->tryExec(buffer.toUtf8(), &executed) != SQLITE_OK) {
            ZLOG_DEBUG(u"执行sql错误："_s + buffer);
            return false;
        }
        ran = ran || executed > 0;
        return true;
    };

    // Lines end at "\n"; a "\r" before it is dropped, so CRLF scripts run the
    // same. A statement may span lines; every statement of the buffer runs,
    // also when a line holds two.
    const QStringList lines = text.split(u'\n');
    for (QString line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.startsWith(u"--"_s))
            continue;
        buffer += line;
        buffer += u'\n';
        if (trimBlanks(line).endsWith(u';')) {
            if (!ZantoStore::isBlank(buffer) && !runBuffer())
                return false;
            buffer.clear();
        }
    }
    if (!ZantoStore::isBlank(buffer) && !runBuffer())
        return false;

    if (!transaction.commit()) {
        ZLOG_DEBUG(u"执行sql错误："_s + m_db->errorMessage());
        return false;
    }
    ZLOG_DEBUG(u"成功执行在resource中的数据库文件"_s + path);
    return ran;
}

bool ZantoDatabaseUtil::tablesExist()
{
    for (const char *table : kTables) {
        if (!m_db->tableExists(table))
            return false;
    }
    return true;
}
