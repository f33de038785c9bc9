#include "Databases/ZantoDatabaseUtil.h"

#include "Core/ZantoConfigUtil.h"
#include "Core/ZantoLog.h"
#include "Databases/ZantoDatabaseQueue.h"
#include "Databases/internal/ZantoSqlDatabase.h"
#include "Databases/internal/ZantoSqlTransaction.h"
#include "Databases/internal/ZantoStoreSupport.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMutex>

#include <sqlite3.h>

#include <atomic>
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
    QMutexLocker lock(&sharedMutex());
    Shared &s = shared();
    const quint64 generation = ZantoDatabaseQueue::generation();
    if (!s.current || s.generation != generation) {
        if (s.current)
            s.retired.push_back(std::move(s.current));
        s.current = std::make_unique<ZantoDatabaseUtil>();
        s.generation = generation;
        s.current->createSqlite();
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
            m_openError = openError == SQLITE_BUSY
                ? u"The data directory %1 is in use by another process: only one process at a time can "
                  "use it. Quit the other process or give this one a data directory of its own."_s
                      .arg(QFileInfo(m_databasePath).absolutePath())
                : u"The database %1 cannot be opened (SQLite error %2)."_s.arg(m_databasePath).arg(openError);
            noteSetUp();
            return;
        }
    }
    m_queue->inDatabase([this](ZantoSqlDatabase &db) {
        m_db = &db;
        setUp();
        m_ready = tablesExist() && m_db->userVersion() >= m_databaseVersion;
        m_db = nullptr;
    });
    noteSetUp();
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
