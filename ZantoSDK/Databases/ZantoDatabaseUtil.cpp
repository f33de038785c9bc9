#include "Databases/ZantoDatabaseUtil.h"

#include "Core/ZantoCommonUtil.h"
#include "Core/ZantoConfigUtil.h"
#include "Core/ZantoLog.h"
#include "Databases/ZantoDatabaseQueue.h"
#include "Databases/ZantoMessageSearchIndexer.h"
#include "Databases/internal/ZantoQueueSlot.h"
#include "Databases/internal/ZantoSqlCheckpointer.h"
#include "Databases/internal/ZantoSqlDatabase.h"
#include "Databases/internal/ZantoSqlIndexSlices.h"
#include "Databases/internal/ZantoSqlInterrupt.h"
#include "Databases/internal/ZantoSqlRaw.h"
#include "Databases/internal/ZantoSqlStatement.h"
#include "Databases/internal/ZantoSharedConnection.h"
#include "Databases/internal/ZantoSqlTransaction.h"
#include "Databases/internal/ZantoSqlVfs.h"
#include "Databases/internal/ZantoSqlWalCheck.h"
#include "Databases/internal/ZantoStoreHeader.h"
#include "Databases/internal/ZantoStoreRebuild.h"
#include "Databases/internal/ZantoStoreHistory.h"
#include "Databases/internal/ZantoStoreRepair.h"
#include "Databases/internal/ZantoStoreWritable.h"
#include "Databases/internal/ZantoStoreSupport.h"
#include "Platform/MainQueue.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMutex>
#include <QtCore/QRegularExpression>
#include <QtCore/QScopeGuard>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThreadPool>

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr const char *kTables[] = {
    "message", "chatList", "session", "groups", "groupMembers",
    "qevuser", "channel", "tag", "tagChannel", "messageTag",
};
// What a repair carries: the tables above and those later versions added
// whose rows are the user's (the search index is derived, never carried).
constexpr const char *kCarriedTables[] = {
    "message", "chatList", "session", "groups", "groupMembers",
    "qevuser", "channel", "tag", "tagChannel", "messageTag", "chatDraft",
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
QList<ZantoDatabaseUtil::Notice> g_notices;
// Files whose repair notice waits in g_notices: said again at the next start
// until the host took it.
QStringList g_repairNoticeFiles;

// What a check of the file came to. IndexOnly: the tables read whole, but
// indexes (`indexes`) disagree with them.
struct CheckAnswer
{
    enum class Kind { Sound, Corrupt, IndexOnly, Unchecked } kind = Kind::Unchecked;
    QString detail;
    QStringList indexes;
    // Whether the pages carry checksums (page 1 reserves the bytes), as the
    // check read it; true when unknown.
    bool checksums = true;
    // The longest single read of the check (the snapshot it held longest),
    // and what it read then.
    qint64 longestReadMs = 0;
    QString longestRead;

    void noteRead(qint64 ms, const QString &what)
    {
        if (ms < longestReadMs)
            return;
        longestReadMs = ms;
        longestRead = what;
    }
};

// Corruption, or a page that does not match its checksum.
bool corruption(int code)
{
    return ZantoSqlVfs::isDamage(code);
}

// What a failed check says, for the log and the host.
QString failureText(sqlite3 *db, int code)
{
    if (code == SQLITE_IOERR_DATA)
        return u"a page was changed on the disk: it does not match its checksum"_s;
    return u"%1 (%2)"_s.arg(QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(code))).arg(code);
}

// A line of quick_check that reports a page it could not read with an
// error other than corruption ("unable to get the page. error code=266"):
// the disk failed, not the file.
bool readFailure(const QString &line)
{
    static const QRegularExpression code(u"error code=(\\d+)"_s);
    const QRegularExpressionMatch match = code.match(line);
    return match.hasMatch() && !corruption(match.captured(1).toInt());
}

// PRAGMA quick_check on a read-only connection of its own, one read of the
// whole file: SQLite cannot cut it, and only the whole-file form accounts
// for every page (a freelist page that a table also uses would be handed
// out again and overwrite its rows). The file is read ahead first
// (readAhead), so this read comes from the cache and stays short. Corrupt
// only when the check ran to its end and found corruption; an I/O error,
// busy, out of memory or an interrupted check leaves the file unchecked.
// With `foreignTaken`, the connection takes pages that fail their checksum
// (ZantoSqlVfs) and says how many it took.
CheckAnswer quickCheck(const QString &path, qint64 *foreignTaken = nullptr)
{
    sqlite3 *db = nullptr;
    CheckAnswer answer;
    // Extended codes: a schema page that fails its checksum fails the
    // schema's read with SQLITE_IOERR alone otherwise (not damage).
    int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_EXRESCODE,
                             ZantoSqlVfs::current());
    // Stopped when the application quits.
    std::optional<ZantoSqlInterrupt::Watch> quit;
    if (rc == SQLITE_OK && foreignTaken)
        rc = sqlite3_exec(db, "PRAGMA checksum_take_foreign=ON", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) {
        quit.emplace(db);
        sqlite3_busy_timeout(db, 2000);
    }
    QStringList lines;
    bool unreadPage = false;
    if (rc == SQLITE_OK) {
        QElapsedTimer read;
        read.start();
        sqlite3_stmt *stmt = nullptr;
        rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &stmt, nullptr);
        while (rc == SQLITE_OK || rc == SQLITE_ROW) {
            rc = sqlite3_step(stmt);
            if (rc != SQLITE_ROW)
                break;
            const QString line = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
            if (line == u"ok"_s)
                continue;
            unreadPage = unreadPage || readFailure(line);
            lines.append(line);
        }
        // Page 1 failing its checksum says so at the prepare.
        if (rc != SQLITE_DONE)
            rc = sqlite3_extended_errcode(db);
        sqlite3_finalize(stmt);
        answer.noteRead(read.elapsed(), u"PRAGMA quick_check"_s);
    }
    if (rc == SQLITE_DONE && unreadPage) {
        answer.detail = lines.join(u'\n');
    } else if (rc == SQLITE_DONE && lines.isEmpty()) {
        answer.kind = CheckAnswer::Kind::Sound;
    } else if (rc == SQLITE_DONE || corruption(rc)) {
        answer.kind = CheckAnswer::Kind::Corrupt;
        answer.detail = rc == SQLITE_DONE ? lines.join(u'\n') : failureText(nullptr, rc);
    } else {
        answer.detail = failureText(db, rc);
    }
    // One line for the log and the host (the check's own answer has several).
    answer.detail.replace(u'\n', u"; "_s);
    quit.reset();
    // What the layer learnt of the file on the way: whether page 1 reserves
    // the checksum bytes, and how many pages it took without them.
    const auto layerSays = [db](const char *pragma) -> std::optional<qint64> {
        sqlite3_stmt *said = nullptr;
        std::optional<qint64> value;
        if (sqlite3_prepare_v2(db, pragma, -1, &said, nullptr) == SQLITE_OK && sqlite3_step(said) == SQLITE_ROW)
            value = sqlite3_column_int64(said, 0);
        sqlite3_finalize(said);
        return value;
    };
    if (answer.kind == CheckAnswer::Kind::Sound)
        answer.checksums = layerSays("PRAGMA checksum_verification").value_or(1) != 0;
    if (foreignTaken)
        *foreignTaken = layerSays("PRAGMA checksum_take_foreign").value_or(0);
    sqlite3_close(db);
    return answer;
}

// Reads the file `path` through once, in order, before the check: the
// check's reads then come from the system's cache instead of the disk,
// and the read that cannot be cut (the whole-file quick_check) holds its
// snapshot a fraction as long (a million messages, cold: about 9 s; after
// this read of 1.4 s, which holds none, under 1 s). Not for a file the
// memory would not hold. `goOn` is asked between chunks.
void readAhead(const QString &path, const std::function<bool()> &goOn)
{
    QFile file(path);
    const qint64 memory = qint64(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE);
    if (memory <= 0 || file.size() > memory / 2 || !file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return;
    // A chunk short enough that a quit waits little for it on a busy disk.
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    while (goOn() && file.read(chunk.data(), chunk.size()) > 0) {
    }
}

// Whether the pages of `path` that fail their checksum were written by a
// program without them (a backup put back, VACUUM, an edit with SQLite's
// tool) rather than changed on the disk (asked only when the file shows such
// a write): SQLite's own check, taking pages that fail, finds the file sound
// and took some.
bool writtenWithoutChecksums(const QString &path)
{
    qint64 taken = 0;
    const CheckAnswer answer = quickCheck(path, &taken);
    if (answer.kind != CheckAnswer::Kind::Sound || taken == 0)
        return false;
    ZLOG_WARN(u"the message database %1 was written without its page checksums (%2 pages): SQLite's own check "
              "finds it sound, so it is taken as it is"_s.arg(path)
                  .arg(taken));
    return true;
}

// Stores found damaged at their open, repaired by their first check, by
// path: what was found, and whether it is pages of the WAL replayed as the
// damage they are (never taken for pages another program wrote).
struct DamagedAtOpen
{
    QString found;
    bool inLog = false;
};
QMutex g_damagedAtOpenMutex;
QHash<QString, DamagedAtOpen> g_damagedAtOpen;

DamagedAtOpen damagedAtOpen(const QString &path)
{
    QMutexLocker lock(&g_damagedAtOpenMutex);
    return g_damagedAtOpen.value(path);
}

void noteDamagedAtOpen(const QString &path, const DamagedAtOpen &damaged)
{
    QMutexLocker lock(&g_damagedAtOpenMutex);
    if (damaged.found.isEmpty())
        g_damagedAtOpen.remove(path);
    else
        g_damagedAtOpen.insert(path, damaged);
}

// Pages of the WAL replayed as the damage they are: the first check repairs
// the store at once (a page that no check reads, a freed one, would else
// stay in the WAL for good, failing every copy of it into the file), and
// until then a copy that fails on them is not the disk's fault.
void noteLogDamage(const QString &path, const QList<quint32> &pages)
{
    if (pages.isEmpty())
        return;
    noteDamagedAtOpen(path, {pages.size() == 1 ? u"a page of its log does not match its checksum"_s
                                               : u"%1 pages of its log do not match their checksums"_s.arg(pages.size()),
                             true});
    ZantoSqlCheckpointer::expectDamage(path, true);
}

// The index an integrity_check line says disagrees with its table; empty
// for any other line. (The name is only looked up, never run as SQL.)
QString disagreeingIndex(const QString &line)
{
    static const QRegularExpression pattern(
        u"^(?:row \\d+ missing from index |wrong # of entries in index |non-unique entry in index )(.+)$"_s);
    const QRegularExpressionMatch match = pattern.match(line);
    return match.hasMatch() ? match.captured(1) : QString();
}

// Each table compared with its indexes, on a read-only connection of its
// own, as PRAGMA integrity_check does besides what quick_check reads: a
// large table in rowid slices (ZantoSqlIndexSlices), any other with the
// pragma, one table at a time. Each read is short, so that a long check
// never holds one snapshot (and the WAL) for long. `goOn` is asked between
// the reads; false stops the check (Unchecked).
CheckAnswer indexCheck(const QString &path,
                       const std::function<bool()> &goOn = [] { return !ZantoSqlInterrupt::quitting(); })
{
    CheckAnswer answer;
    sqlite3 *db = nullptr;
    const auto close = qScopeGuard([&] { sqlite3_close(db); });
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_EXRESCODE,
                        ZantoSqlVfs::current())
        != SQLITE_OK) {
        answer.detail = QString::fromUtf8(db ? sqlite3_errmsg(db) : "cannot open");
        return answer;
    }
    const ZantoSqlInterrupt::Watch quit(db); // gone before the connection closes
    sqlite3_busy_timeout(db, 2000);
    QStringList tables;
    {
        sqlite3_stmt *list = nullptr;
        // A virtual table's rows are in tables of its own, checked as any.
        int rc = sqlite3_prepare_v2(db, "SELECT name FROM sqlite_schema WHERE type='table' AND name NOT LIKE 'sqlite_%' "
                                    "AND sql NOT LIKE 'CREATE VIRTUAL TABLE%'",
                                    -1, &list, nullptr);
        while (rc == SQLITE_OK || rc == SQLITE_ROW) {
            rc = sqlite3_step(list);
            if (rc == SQLITE_ROW)
                tables.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(list, 0))));
        }
        sqlite3_finalize(list);
        if (rc != SQLITE_DONE) {
            rc = sqlite3_extended_errcode(db);
            answer.kind = corruption(rc) ? CheckAnswer::Kind::Corrupt : CheckAnswer::Kind::Unchecked;
            answer.detail = failureText(db, rc);
            return answer;
        }
    }
    QStringList problems;
    QStringList indexes;
    bool unreadPage = false;
    const auto take = [&](const QString &line) {
        unreadPage = unreadPage || readFailure(line);
        problems.append(line);
        const QString index = disagreeingIndex(line);
        if (!index.isEmpty() && !indexes.contains(index))
            indexes.append(index);
    };
    for (const QString &table : std::as_const(tables)) {
        if (!goOn()) {
            answer.detail = u"stopped before %1"_s.arg(table);
            return answer;
        }
        ZantoSqlIndexSlices slices(db, table);
        int rc = slices.plan();
        QElapsedTimer read;
        read.start();
        if (rc == SQLITE_OK && slices.suited()) {
            QStringList found;
            rc = slices.run(&found, goOn);
            answer.noteRead(slices.longestReadMs(), table + u" in slices"_s);
            for (const QString &line : std::as_const(found))
                take(line);
        } else if (rc == SQLITE_OK) {
            const QString sql = u"PRAGMA integrity_check(%1)"_s.arg(zantoSqlQuotedName(table));
            sqlite3_stmt *stmt = nullptr;
            rc = sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr);
            while (rc == SQLITE_OK || rc == SQLITE_ROW) {
                rc = sqlite3_step(stmt);
                if (rc != SQLITE_ROW)
                    break;
                const QString line = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
                if (line != u"ok"_s)
                    take(line);
            }
            if (rc != SQLITE_DONE)
                rc = sqlite3_extended_errcode(db);
            sqlite3_finalize(stmt);
            answer.noteRead(read.elapsed(), sql);
        }
        if (rc != SQLITE_DONE) {
            answer.kind = corruption(rc) ? CheckAnswer::Kind::Corrupt : CheckAnswer::Kind::Unchecked;
            answer.detail = table + u": "_s + failureText(db, rc);
            return answer;
        }
    }
    answer.detail = problems.mid(0, 20).join(u"; "_s);
    if (unreadPage)
        answer.kind = CheckAnswer::Kind::Unchecked;
    else if (problems.isEmpty())
        answer.kind = CheckAnswer::Kind::Sound;
    else if (indexes.size() > 0 && std::all_of(problems.cbegin(), problems.cend(), [](const QString &line) {
                 return !disagreeingIndex(line).isEmpty();
             }))
        answer.kind = CheckAnswer::Kind::IndexOnly;
    else
        answer.kind = CheckAnswer::Kind::Corrupt;
    answer.indexes = indexes;
    return answer;
}

// A check run again while it finds corruption: only what a second check
// finds too, and a third whose reads come from the disk, not the system's
// cache, is damage (a read that failed once can look like corruption, a
// flaky sector can read wrong twice).
CheckAnswer confirmed(const QString &path, const char *name, const std::function<CheckAnswer()> &check)
{
    CheckAnswer answer = check();
    if (answer.kind != CheckAnswer::Kind::Corrupt)
        return answer;
    const QString first = answer.detail;
    answer = check();
    if (answer.kind == CheckAnswer::Kind::Sound) {
        ZLOG_WARN(u"%1 of %2 found \"%3\", a second check found it sound: not damage"_s.arg(
            QLatin1StringView(name), path, first.left(200)));
        return answer;
    }
    if (answer.kind != CheckAnswer::Kind::Corrupt)
        return answer;
    const QString second = answer.detail;
    ZantoStoreRepair::dropCachedPages(path);
    answer = check();
    if (answer.kind == CheckAnswer::Kind::Sound)
        ZLOG_WARN(u"%1 of %2 found \"%3\" twice, a check read from the disk found it sound: not damage"_s.arg(
            QLatin1StringView(name), path, second.left(200)));
    return answer;
}

std::atomic<int> g_recheckFirstMs{ZantoDatabaseUtil::kRecheckFirstMs};
std::atomic<int> g_recheckMaxMs{ZantoDatabaseUtil::kRecheckMaxMs};
// The generation whose start-up check read nothing (the history vouched for
// the file), until a page of it fails its read: then it is checked whole.
std::atomic<quint64> g_checkSkipped{0};

// The host's text for a WAL that the first open found damaged or orphaned;
// empty when it found nothing the host must know. What is not loaded again
// is said plainly: the server does not send acknowledged messages again.
QString walFindingText(const QString &path, const ZantoSqlWalCheck::Result &found)
{
    const QString kept = found.keptAs.isEmpty()
        ? u"no copy of it could be made"_s
        : u"a copy of it was kept as %1, which stays beside the database until it is removed by hand"_s.arg(
              ZantoStoreRepair::describeCopy(found.keptAs));
    switch (found.finding) {
    case ZantoSqlWalCheck::Finding::None:
    case ZantoSqlWalCheck::Finding::HeaderRebuilt: // everything in it was read back
    case ZantoSqlWalCheck::Finding::Mended:
    case ZantoSqlWalCheck::Finding::ReplayedWithDamage: // the repair tells what it could not read
        break;
    case ZantoSqlWalCheck::Finding::Unreplayable:
        return u"The log of the message database %1 is damaged: nothing in it could be verified, so it is not "
               "loaded again, and the messages received last may be missing (the server does not send "
               "messages already acknowledged again). Before anything was written, %2."_s.arg(path, kept);
    case ZantoSqlWalCheck::Finding::PartlyReplayed:
        return u"The log of the message database %1 is damaged: the %2 transactions before the damage were read "
               "back, but %3 pages written after it could not be verified and are not loaded again; messages "
               "in them may be missing (the server does not send messages already acknowledged again). "
               "Before anything was written, %4."_s.arg(path)
            .arg(found.commitsReplayed)
            .arg(found.framesNotLoaded)
            .arg(kept);
    case ZantoSqlWalCheck::Finding::Orphan:
        return u"The log of the message database %1 was found without its database, which is missing or "
               "empty: it is not loaded again, and messages in it may be missing (the server does not send "
               "messages already acknowledged again); %2."_s.arg(path, kept);
    case ZantoSqlWalCheck::Finding::Deleted:
        return u"The log of the message database %1 was deleted by another program after %2 KB of changes were "
               "synced to it; those not yet copied into the database file are lost, so the messages received "
               "last may be missing (the server does not send messages already acknowledged again)."_s.arg(path)
            .arg((found.bytesNotLoaded + 1023) / 1024);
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
        ZantoSqlCheckpointer::setFailureReporter([](const QString &text) { addNotice(NoticeKind::LogStuck, text); });
        // Damage a read meets in a file whose check read nothing at this
        // start: checked whole now, and repaired.
        ZantoSqlVfs::setDamageReporter([](const char *fullName) {
            const quint64 generation = ZantoDatabaseQueue::generation();
            if (g_checkSkipped.load() != generation
                || ZantoSqlVfs::fullName(ZantoDatabaseQueue::defaultPath()) != fullName
                || g_checkSkipped.exchange(0) != generation)
                return;
            ZantoPlatform::MainQueue::async(nullptr, [generation] {
                if (generation == ZantoDatabaseQueue::generation())
                    checkInBackground();
            });
        });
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
        // Messages stored before the search index existed go into it.
        if (s.current->m_ready)
            ZantoMessageSearchIndexer::start(s.current->m_queue);
    } else if (!s.current->m_ready) {
        // A start-up after a failed one (the file was held, a script
        // failed) tries again.
        s.current->createSqlite();
        if (s.current->m_ready)
            ZantoMessageSearchIndexer::start(s.current->m_queue);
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
    std::shared_ptr<ZantoDatabaseQueue> setUpQueue;
    {
        QMutexLocker lock(&sharedMutex());
        ZantoDatabaseQueue::nextGeneration();
        g_setUpFailed.store(false, std::memory_order_release);
        // The set-up's own handle goes too, so that nothing keeps the old file.
        if (shared().current)
            setUpQueue = std::exchange(shared().current->m_queue, nullptr);
    }
    setUpQueue.reset();
    ZantoQueueSlot::releaseDataRootConnections();
}

const char *const *ZantoDatabaseUtil::tableNames(int *count)
{
    if (count)
        *count = int(std::size(kCarriedTables));
    return kCarriedTables;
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
    m_openErrorCode = 0;
    // A store being rebuilt from its pages opens once that is done.
    if (!m_queue && ZantoStoreRebuild::running(m_databasePath)) {
        noteSetUp();
        return;
    }
    // The set-up works on the connection the managers share; keeping it
    // open keeps the file this process's from start-up on.
    if (!m_queue) {
        // Page 1's header is this component's own: what the disk changed of
        // it is mended before SQLite reads it.
        const ZantoStoreHeader::Mend header = ZantoSqlCheckpointer::running(m_databasePath)
            ? ZantoStoreHeader::Mend()
            : ZantoStoreHeader::mendBeforeOpen(m_databasePath);
        int openError = SQLITE_OK;
        m_queue = ZantoDatabaseQueue::create(m_databasePath, &openError);
        if (!m_queue) {
            ZLOG_DEBUG(u"sqlite数据库打开失败"_s);
            QString movedTo;
            int unreadable = openError;
            if (ZantoSqlVfs::isDamage(unreadable)) {
                // A read that went wrong once is not damage: once more, from
                // the disk.
                ZantoStoreRepair::dropCachedPages(m_databasePath);
                m_queue = ZantoDatabaseQueue::create(m_databasePath, &openError);
                unreadable = openError;
            }
            // A header with values no program writes was not another program's.
            if (!m_queue && ZantoSqlVfs::isDamage(unreadable) && !header.pageDamaged
                && ZantoStoreHistory::writtenByOthers(m_databasePath) && writtenWithoutChecksums(m_databasePath)) {
                // A backup put back, or an edit with SQLite's tool (the file
                // shows another program wrote it): taken as it is; the check
                // gives its pages their checksums again.
                ZantoSqlVfs::takeForeignPages(m_databasePath, true);
                m_queue = ZantoDatabaseQueue::create(m_databasePath, &openError);
                unreadable = openError;
            }
            if (!m_queue && ZantoSqlVfs::isDamage(unreadable) && !ZantoStoreRebuild::foundNothing(m_databasePath)
                && ZantoStoreRebuild::readable(m_databasePath)) {
                // Page 1 or a page of the schema is damaged, and a schema read
                // from damaged pages is not to be trusted: the schema is the
                // component's own (its scripts), and each table's rows are
                // found in the file page by page, off this thread. The set-up
                // runs again once that ended; meanwhile nothing is stored.
                const QString found = header.mended.isEmpty()
                    ? u"page 1 or a page of its schema does not match its checksum"_s
                    : u"page 1 does not match its checksum; its header (%1) was mended first"_s.arg(header.mended);
                QStringList scripts;
                if (readScripts(&scripts))
                    rebuildInBackground(m_databasePath, found, scripts, m_databaseVersion);
                noteSetUp();
                return;
            }
            if (!m_queue && ZantoSqlVfs::isDamage(unreadable) && moveAside(&movedTo)) {
                // Nothing of it can be read: kept aside, and a new one started.
                m_queue = ZantoDatabaseQueue::create(m_databasePath, &openError);
                if (m_queue) {
                    m_setAside = true;
                    addNotice(NoticeKind::SetAside,
                              u"The message database %1 %2. It was kept aside as %3 and a new, empty database "
                              "was started. The messages it held are only in that copy, which stays beside the "
                              "database until it is removed by hand: the server does not send messages it has "
                              "already delivered again."_s
                                  .arg(m_databasePath,
                                       (unreadable & 0xff) == SQLITE_NOTADB ? u"is not a database file"_s
                                                                            : u"is damaged"_s,
                                       ZantoStoreRepair::describeCopy(movedTo)));
                }
            }
        }
        if (!m_queue) {
            m_openError = openErrorText(m_databasePath, openError);
            m_openErrorCode = openError;
            noteSetUp();
            return;
        }
        QString walNotice;
        NoticeKind walKind = NoticeKind::LogNotLoaded;
        Notice repairNotice;
        m_queue->inDatabase([&](ZantoSqlDatabase &db) {
            const ZantoSqlWalCheck::Result walFinding = db.takeWalFinding();
            walNotice = walFindingText(m_databasePath, walFinding);
            if (walFinding.finding == ZantoSqlWalCheck::Finding::Deleted)
                walKind = NoticeKind::LogMissing;
            m_openedReadOnly = sqlite3_db_readonly(db.getHandle(), "main") == 1;
            noteLogDamage(m_databasePath, walFinding.damagedPages);
            // A repair whose process died after it replaced the store and
            // before it told the host.
            repairNotice = ZantoStoreRepair::takeFinishedNotice(db);
            ZantoStoreRepair::removeLeftovers(m_databasePath);
        });
        if (!walNotice.isEmpty())
            addNotice(walKind, walNotice);
        if (header.whole)
            addNotice(NoticeKind::Mended,
                      u"The message database %1 had %2 changed on the disk. It was put back as this component wrote "
                      "it, before the database was read: nothing was lost."_s.arg(m_databasePath, header.mended));
        else if (!header.mended.isEmpty() && !header.pageDamaged)
            addNotice(NoticeKind::Mended,
                      u"The message database %1 had %2 changed on the disk. It was set to what this component writes, "
                      "before the database was read."_s.arg(m_databasePath, header.mended));
        // The rebuild after another program's write ended before a kill:
        // its pages are all this component's now.
        if (!repairNotice.text.isEmpty() && repairNotice.kind == NoticeKind::TakenAsWritten)
            ZantoStoreHistory::proven(m_databasePath);
        if (!repairNotice.text.isEmpty())
            addRepairNotice(repairNotice, m_databasePath);
    }
    m_queue->inDatabase([this](ZantoSqlDatabase &db) {
        m_db = &db;
        setUp();
        m_ready = tablesExist() && m_db->userVersion() >= m_databaseVersion;
        m_db = nullptr;
    });
    noteSetUp();
}

void ZantoDatabaseUtil::rebuildInBackground(const QString &path, const QString &found, const QStringList &scripts,
                                            int version)
{
    const quint64 generation = ZantoDatabaseQueue::generation();
    // Quitting stops it: the store is left as it was.
    ZantoSqlInterrupt::watchApplication();
    ZantoStoreRebuild::start(path, found, scripts, version, [path, found, generation](const ZantoStoreRepair::Outcome &outcome,
                                                                                   bool unreadable) {
        if (outcome.result == ZantoStoreRepair::Result::Replaced) {
            // The host hears it now, as of any repair.
            if (const std::shared_ptr<ZantoDatabaseQueue> queue = ZantoDatabaseQueue::create(path)) {
                Notice notice;
                queue->inDatabase([&](ZantoSqlDatabase &db) { notice = ZantoStoreRepair::takeFinishedNotice(db); });
                if (!notice.text.isEmpty())
                    addRepairNotice(notice, path);
            }
        }
        if (const QString text = ZantoStoreRepair::unfinishedNotice(path, found, outcome); !text.isEmpty() && !unreadable)
            addNotice(NoticeKind::RepairWaiting, text);
        ZantoStoreRepair::pruneCopies(path);
        const bool done = outcome.result == ZantoStoreRepair::Result::Replaced || unreadable;
        // The set-up runs again where the store's users are: at once, or,
        // when the rebuild could not finish, after a while, less and less
        // often (it is tried again then).
        static QMutex triesMutex;
        static QHash<QString, int> tries;
        int failed = 0;
        {
            QMutexLocker lock(&triesMutex);
            failed = done ? 0 : tries.value(path) + 1;
            tries.insert(path, failed);
        }
        const qint64 wait = failed == 0 ? 0
                                        : qMin<qint64>(qint64(g_recheckFirstMs.load()) << qMin(failed - 1, 20),
                                                       g_recheckMaxMs.load());
        if (!done)
            ZLOG_WARN(u"the rebuild of %1 did not finish: tried again in %2 s"_s.arg(path).arg(wait / 1000.0));
        ZantoPlatform::MainQueue::delay(nullptr, wait / 1000.0, [path, generation, done] {
            if (generation != ZantoDatabaseQueue::generation() || path != ZantoDatabaseQueue::defaultPath())
                return;
            shareDatabaseUtil();
            if (done) {
                for (const QString &name : ZantoSharedConnection::reloadNotifications())
                    ZantoCommonUtil::postNotificationName(name);
            }
        });
    });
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

QString ZantoDatabaseUtil::notWritable()
{
    // Never waits for a set-up under way on another thread (the store is
    // not set up yet).
    if (!sharedMutex().tryLock())
        return {};
    const std::unique_ptr<QMutex, void (*)(QMutex *)> unlock(&sharedMutex(), [](QMutex *m) { m->unlock(); });
    const Shared &s = shared();
    if (!s.current || !s.current->m_queue || s.generation != ZantoDatabaseQueue::generation())
        return {};
    return ZantoStoreWritable::whyNot(s.current->m_databasePath, s.current->m_openedReadOnly);
}

bool ZantoDatabaseUtil::moveAside(QString *movedTo)
{
    const QString aside = ZantoSqlWalCheck::asideName(m_databasePath);
    if (!QFile::rename(m_databasePath, aside)) {
        ZLOG_ERROR(u"the unreadable database %1 could not be moved aside"_s.arg(m_databasePath));
        return false;
    }
    // The WAL goes with it when it holds frames; the index of the WAL (and
    // an empty WAL a look at the file left) are of no use without it.
    if (QFileInfo(m_databasePath + u"-wal"_s).size() > 0)
        QFile::rename(m_databasePath + u"-wal"_s, aside + u"-wal"_s);
    QFile::remove(m_databasePath + u"-wal"_s);
    QFile::remove(m_databasePath + u"-shm"_s);
    *movedTo = aside;
    return true;
}

void ZantoDatabaseUtil::addNotice(NoticeKind kind, const QString &text)
{
    addRepairNotice({kind, text}, QString());
}

void ZantoDatabaseUtil::addRepairNotice(const Notice &notice, const QString &path)
{
    const auto said = [&] {
        return std::any_of(g_notices.cbegin(), g_notices.cend(),
                           [&](const Notice &other) { return other.text == notice.text; });
    };
    {
        // A repair's notice found again by a set-up before the host took
        // it is the same notice: said once.
        QMutexLocker lock(&g_noticesMutex);
        if (!path.isEmpty() && said())
            return;
    }
    ZLOG_ERROR(notice.text);
    {
        // The text and its marker together: the host takes both or neither.
        QMutexLocker lock(&g_noticesMutex);
        g_notices.append(notice);
        if (!path.isEmpty() && !g_repairNoticeFiles.contains(path))
            g_repairNoticeFiles.append(path);
    }
    ZantoPlatform::MainQueue::run(nullptr,
                                  [] { ZantoCommonUtil::postNotificationName(ZantoStoreNoticeNotification); });
}

QList<ZantoDatabaseUtil::Notice> ZantoDatabaseUtil::takeStoreNotices()
{
    QMutexLocker lock(&g_noticesMutex);
    for (const QString &path : std::as_const(g_repairNoticeFiles))
        ZantoStoreRepair::noticeTaken(path);
    g_repairNoticeFiles.clear();
    return std::exchange(g_notices, {});
}

QStringList ZantoDatabaseUtil::takeNotices()
{
    QStringList texts;
    for (const Notice &notice : takeStoreNotices())
        texts.append(notice.text);
    return texts;
}

void ZantoDatabaseUtil::setRecheckDelays(int firstMs, int maxMs)
{
    g_recheckFirstMs = firstMs;
    g_recheckMaxMs = maxMs;
}

void ZantoDatabaseUtil::checkInBackground(std::function<void(CheckOutcome)> done)
{
    if (!QCoreApplication::instance()) {
        if (done)
            done(CheckOutcome::Sound);
        return;
    }
    // Quitting during the check does not wait for its end.
    ZantoSqlInterrupt::watchApplication();
    runCheck(ZantoDatabaseQueue::defaultPath(), ZantoDatabaseQueue::generation(), 0, std::move(done));
}

void ZantoDatabaseUtil::runCheck(const QString &path, quint64 generation, int attempt,
                                 std::function<void(CheckOutcome)> done)
{
    QThreadPool::globalInstance()->start([path, generation, attempt, done = std::move(done)] {
        // Only the file that is checked, still in use here.
        const auto current = [&] {
            return generation == ZantoDatabaseQueue::generation() && path == ZantoDatabaseQueue::defaultPath()
                && !ZantoSqlInterrupt::quitting();
        };
        QElapsedTimer timer;
        timer.start();
        CheckAnswer answer;
        const DamagedAtOpen atOpen = damagedAtOpen(path);
        // Nobody but this component wrote the file since a check proved it
        // sound: its structure is not read whole again (a page garbled
        // since is found when it is read, by its checksum).
        const bool vouched = atOpen.found.isEmpty() && ZantoStoreHistory::vouchesForTheFile(path);
        if (!atOpen.found.isEmpty()) {
            // Found at the open: repaired before anything else.
            answer.kind = CheckAnswer::Kind::Corrupt;
            answer.detail = atOpen.found;
        } else if (vouched) {
            answer.kind = CheckAnswer::Kind::Sound;
            g_checkSkipped = generation;
            ZLOG_DEBUG(u"the check of %1 reads nothing: nothing but this component wrote it since it was proven "
                       "sound"_s.arg(path));
        } else {
            readAhead(path, current);
            if (!ZantoSqlInterrupt::quitting())
                answer = confirmed(path, "quick_check", [&] { return quickCheck(path); });
        }
        if (answer.kind == CheckAnswer::Kind::Corrupt && !atOpen.inLog && !ZantoSqlVfs::takesForeignPages(path)
            && ZantoStoreHistory::writtenByOthers(path) && writtenWithoutChecksums(path)) {
            // Pages another program wrote without their checksums (the file
            // shows it wrote since this component did): taken, and given
            // them below once the rest of the check finds it sound.
            ZantoSqlVfs::takeForeignPages(path, true);
            answer = confirmed(path, "quick_check", [&] { return quickCheck(path); });
        }
        const bool keepsChecksums = answer.checksums;
        const auto logPass = [&](const char *name) {
            ZLOG_DEBUG(u"%1 of %2: %3 (%4 ms; its longest read %5 ms: %6)"_s
                           .arg(QLatin1StringView(name), path,
                                answer.kind == CheckAnswer::Kind::Sound ? u"ok"_s : answer.detail.left(200))
                           .arg(timer.elapsed())
                           .arg(answer.longestReadMs)
                           .arg(answer.longestRead));
        };
        logPass("quick_check");
        if (answer.kind == CheckAnswer::Kind::Sound && current() && !vouched) {
            // Pages that read well can still hold indexes that disagree with
            // their tables (a changed byte in a store without page
            // checksums): lookups through them miss rows.
            timer.restart();
            answer = confirmed(path, "integrity_check", [&] { return indexCheck(path, current); });
            logPass("integrity_check");
        }
        if (ZantoSqlInterrupt::quitting()) {
            // Nothing was found or changed: the next start checks again.
            ZLOG_WARN(u"the check of %1 was interrupted: the application quits"_s.arg(path));
            return;
        }
        CheckOutcome outcome = CheckOutcome::Sound;
        // Pages another program wrote: they get their checksums, and the host
        // hears of it, also when an earlier start took them and its rebuild
        // was killed (which may leave none of them for this start to meet).
        // A file another program only copied holds none: nothing to tell.
        const bool foreign = ZantoSqlVfs::takesForeignPages(path) || ZantoStoreHistory::rebuildPending(path);
        // Only a store whose set-up went through is rebuilt: the rebuild
        // makes its schema from the scripts, which a failed set-up did not.
        if (answer.kind == CheckAnswer::Kind::Sound && current() && !g_setUpFailed.load(std::memory_order_acquire)
            && (foreign || !keepsChecksums)) {
            outcome = addChecksums(path, foreign);
        } else if (answer.kind == CheckAnswer::Kind::Corrupt) {
            // Replaced here, off the GUI thread, on the connection the
            // managers share (they go on with the new store).
            outcome = CheckOutcome::Unchecked; // the file is no longer in use
            if (current())
                outcome = repair(path, answer.detail.left(200));
        } else if (answer.kind == CheckAnswer::Kind::IndexOnly) {
            outcome = CheckOutcome::Unchecked;
            // Another program's write: the rebuild that gives its pages
            // their checksums makes every index anew from the tables.
            if (current() && foreign)
                outcome = addChecksums(path, true);
            else if (current())
                outcome = reindex(path, answer.indexes, answer.detail.left(200));
        } else if (answer.kind == CheckAnswer::Kind::Unchecked) {
            outcome = CheckOutcome::Unchecked;
        }
        // Proven sound, or made anew by this component: the next start need
        // not read it whole while nobody else writes it.
        if (current() && !vouched
            && ((outcome == CheckOutcome::Sound && keepsChecksums && !foreign)
                || outcome == CheckOutcome::ChecksumsAdded || outcome == CheckOutcome::Replaced
                || outcome == CheckOutcome::Reindexed))
            ZantoStoreHistory::proven(path);
        // A check that could not run, or a repair that failed (the store
        // left as it was), runs again later, less and less often.
        if ((outcome == CheckOutcome::Unchecked || outcome == CheckOutcome::Failed) && current()) {
            const int wait = int(qMin<qint64>(qint64(g_recheckFirstMs.load()) << qMin(attempt, 20),
                                               g_recheckMaxMs.load()));
            if (outcome == CheckOutcome::Unchecked)
                ZLOG_WARN(u"quick_check of %1 could not run (%2): not damage; checking again in %3 s"_s
                              .arg(path, answer.detail.left(200))
                              .arg(wait / 1000.0));
            else
                ZLOG_WARN(u"the repair of %1 did not finish: checking again in %2 s"_s.arg(path).arg(wait / 1000.0));
            ZantoPlatform::MainQueue::delay(nullptr, wait / 1000.0, [path, generation, attempt, done] {
                if (generation == ZantoDatabaseQueue::generation() && path == ZantoDatabaseQueue::defaultPath())
                    runCheck(path, generation, attempt + 1, done);
            });
        }
        if (done)
            ZantoPlatform::MainQueue::async(nullptr, [done, outcome] { done(outcome); });
    });
}

ZantoDatabaseUtil::CheckOutcome ZantoDatabaseUtil::replaceDamaged(const QString &detail)
{
    QStringList scripts;
    if (!m_queue || !readScripts(&scripts))
        return CheckOutcome::Failed;
    ZantoStoreRepair::Outcome outcome;
    Notice notice;
    // Writers that can wait (the intake) hold meanwhile instead of queueing
    // for the connection.
    ZantoDatabaseQueue::holdWriters(m_databasePath, true);
    m_queue->connection().beginRepair();
    m_queue->inDatabase([&](ZantoSqlDatabase &db) {
        outcome = ZantoStoreRepair::run(db, detail, scripts, m_databaseVersion);
        if (outcome.result != ZantoStoreRepair::Result::Replaced)
            return;
        m_db = &db;
        m_ready = tablesExist() && m_db->userVersion() >= m_databaseVersion;
        m_db = nullptr;
        notice = ZantoStoreRepair::takeFinishedNotice(db);
    });
    const bool replaced = outcome.result == ZantoStoreRepair::Result::Replaced;
    ZantoDatabaseQueue::holdWriters(m_databasePath, false);
    m_queue->connection().endRepair(replaced);
    if (replaced) {
        ZantoSqlVfs::takeForeignPages(m_databasePath, false);
        noteDamagedAtOpen(m_databasePath, {});
        ZantoSqlCheckpointer::expectDamage(m_databasePath, false);
        noteSetUp();
        // The repaired store's search index is built anew, in the background
        // (when it is the data root's store).
        ZantoMessageSearchIndexer::start(m_queue);
    }
    if (!notice.text.isEmpty())
        addRepairNotice(notice, m_databasePath);
    ZantoStoreRepair::pruneCopies(m_databasePath);
    if (const QString text = ZantoStoreRepair::unfinishedNotice(m_databasePath, detail, outcome); !text.isEmpty())
        addNotice(NoticeKind::RepairWaiting, text);
    return replaced ? CheckOutcome::Replaced : CheckOutcome::Failed;
}

bool ZantoDatabaseUtil::readScripts(QStringList *scripts) const
{
    for (int version = 1; version <= m_databaseVersion; ++version) {
        QFile script(scriptPath(u"db_%1"_s.arg(version)));
        if (!script.open(QIODevice::ReadOnly)) {
            ZLOG_ERROR(u"the schema script db_%1 cannot be read: the database is left as it is"_s.arg(version));
            return false;
        }
        scripts->append(QString::fromUtf8(script.readAll()));
    }
    return true;
}

ZantoDatabaseUtil::CheckOutcome ZantoDatabaseUtil::addChecksums(const QString &path, bool foreign)
{
    QStringList scripts;
    if (!ZantoDatabaseUtil(path, kCompiledScripts, kCurrentVersion).readScripts(&scripts))
        return CheckOutcome::Failed;
    const std::shared_ptr<ZantoDatabaseQueue> queue = ZantoDatabaseQueue::create(path);
    if (!queue)
        return CheckOutcome::Failed;
    ZantoStoreRepair::Outcome outcome;
    // As for a repair: GUI reads answer from the file as it is, writers that
    // can wait hold, and the managers go on with the rebuilt store.
    ZantoDatabaseQueue::holdWriters(path, true);
    queue->connection().beginRepair();
    // Another program's write is told once the rebuild is in: its notice is
    // kept beside the store with it, so that a kill after the rebuild still
    // tells it (and one before leaves the file as it was, judged again).
    const Notice taken{NoticeKind::TakenAsWritten,
                       u"The message database %1 was written by another program without its page checksums (a backup "
                       "put back, a compaction or an edit with SQLite's tool). SQLite's own check found it sound: it was "
                       "taken as it is and every page has its checksum again. Nothing was lost."_s.arg(path)};
    Notice told;
    queue->inDatabase([&](ZantoSqlDatabase &db) {
        outcome = ZantoStoreRepair::addChecksums(db, scripts, kCurrentVersion, foreign ? &taken : nullptr);
        if (outcome.result == ZantoStoreRepair::Result::Replaced)
            told = ZantoStoreRepair::takeFinishedNotice(db);
    });
    const bool replaced = outcome.result == ZantoStoreRepair::Result::Replaced;
    ZantoDatabaseQueue::holdWriters(path, false);
    queue->connection().endRepair(replaced);
    if (outcome.result == ZantoStoreRepair::Result::Lossy)
        return repair(path, u"a row could not be read while its page checksums were added"_s);
    if (!replaced)
        return outcome.result == ZantoStoreRepair::Result::NoSpace ? CheckOutcome::Unchecked : CheckOutcome::Failed;
    ZantoSqlVfs::takeForeignPages(path, false);
    if (path == ZantoDatabaseQueue::defaultPath())
        ZantoMessageSearchIndexer::start(queue);
    if (foreign) {
        addRepairNotice(told.text.isEmpty() ? taken : told, path);
    } else {
        ZLOG_WARN(u"the message database %1 was made before page checksums were kept: every page has one now, "
                  "nothing lost"_s.arg(path));
    }
    return CheckOutcome::ChecksumsAdded;
}

ZantoDatabaseUtil::CheckOutcome ZantoDatabaseUtil::repair(const QString &path, const QString &detail)
{
    ZantoDatabaseUtil replacement(path, kCompiledScripts, kCurrentVersion);
    replacement.m_queue = ZantoDatabaseQueue::create(path);
    return replacement.replaceDamaged(detail);
}

ZantoDatabaseUtil::CheckOutcome ZantoDatabaseUtil::reindex(const QString &path, const QStringList &indexes,
                                                           const QString &detail)
{
    const std::shared_ptr<ZantoDatabaseQueue> queue = ZantoDatabaseQueue::create(path);
    if (!queue)
        return CheckOutcome::Failed;
    // As for a repair: GUI reads answer from the file as it is, GUI writes
    // wait in order, writers that can wait hold.
    ZantoDatabaseQueue::holdWriters(path, true);
    queue->connection().beginRepair();
    QStringList rebuilt;
    const bool done = queue->inTransaction([&](ZantoSqlDatabase &db, bool &rollback) {
        for (const QString &index : indexes) {
            // Only an index the schema holds, by the name it holds it under.
            ZantoSqlStatement find(db, "SELECT name FROM sqlite_schema WHERE type='index' AND name=?");
            find.bind(1, index);
            if (!find.executeStep())
                continue;
            const QString name = find.getText(0);
            ZantoSqlStatement reindex(db, u"REINDEX %1"_s.arg(zantoSqlQuotedName(name)).toUtf8());
            if (!reindex.exec()) {
                rollback = true;
                return;
            }
            rebuilt.append(name);
        }
    });
    ZantoDatabaseQueue::holdWriters(path, false);
    queue->connection().endRepair(done);
    if (!done) {
        ZLOG_ERROR(u"indexes of %1 disagree with their tables (%2), and rebuilding them failed: tried again later"_s
                       .arg(path, detail));
        return CheckOutcome::Failed;
    }
    // Rebuilt from the tables: what the check finds now is the tables' own.
    const CheckAnswer after = indexCheck(path);
    if (after.kind == CheckAnswer::Kind::Sound) {
        addNotice(NoticeKind::Mended, u"The indexes %1 of the message database %2 disagreed with their tables (%3): "
                                      "rebuilt from the tables, nothing lost."_s.arg(rebuilt.join(u", "_s), path, detail));
        return CheckOutcome::Reindexed;
    }
    if (after.kind == CheckAnswer::Kind::Unchecked)
        return CheckOutcome::Unchecked;
    return repair(path, after.detail.left(200));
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
        if (stored > 0 && inFile == 0 && !m_db->tableExists("message") && !m_setAside) {
            // The settings say the schema was set up: the file was emptied or
            // deleted behind this process's back, and what it held is gone.
            // (Not when this start kept it aside itself: that was told.)
            addNotice(NoticeKind::FoundEmpty, u"The message database %1 was found empty or missing although it had been set up "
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
