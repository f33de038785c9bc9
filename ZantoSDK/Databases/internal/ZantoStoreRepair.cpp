#include "Databases/internal/ZantoStoreRepair.h"

#include "Core/ZantoLog.h"
#include "Databases/ZantoDatabaseUtil.h"
#include "Databases/internal/ZantoSqlCheckpointer.h"
#include "Databases/internal/ZantoSqlDatabase.h"
#include "Databases/internal/ZantoSqlLayerFile.h"
#include "Databases/internal/ZantoSearchIndexRebuild.h"
#include "Databases/internal/ZantoSqlSalvage.h"
#include "Databases/internal/ZantoSqlVfs.h"
#include "Databases/internal/ZantoSqlWalCheck.h"
#include "Databases/internal/ZantoStoreCopies.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QMutex>
#include <QtCore/QRandomGenerator>

#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

QMutex g_probeMutex;
std::function<qint64(const QString &)> g_freeSpace;

qint64 freeSpace(const QString &folder)
{
    {
        QMutexLocker lock(&g_probeMutex);
        if (g_freeSpace)
            return g_freeSpace(folder);
    }
    struct statvfs info{};
    if (::statvfs(QFile::encodeName(folder).constData(), &info) != 0)
        return -1;
    return qint64(info.f_bavail) * qint64(info.f_frsize);
}

qint64 sizeOf(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() ? info.size() : 0;
}

const QString kPart = u".part"_s;

QString markerOf(const QString &path)
{
    return path + u".repair-notice"_s;
}

QString scratchOf(const QString &path)
{
    return path + u".salvage"_s;
}

using ZantoStoreCopies::writeWhole;

// The owner's only, as the database it comes from. False when it exists.
bool createForOwner(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// Copies what `from` (a file the live connection has open) holds into the
// new file `to`, synced; SQLITE_OK or the first error. Read through the
// connection's own handle: opening and closing the file a second time
// would drop the locks this process holds on it.
int copyAside(sqlite3_file *from, const QString &to)
{
    if (!createForOwner(to))
        return SQLITE_CANTOPEN;
    ZantoSqlLayerFile target;
    int rc = target.open(to);
    if (rc != SQLITE_OK)
        return rc;
    sqlite3_int64 size = 0;
    rc = from->pMethods->xFileSize(from, &size);
    // SQLite's own layer takes writes of up to 128 KB.
    constexpr int kChunk = 64 << 10;
    QByteArray buffer(kChunk, Qt::Uninitialized);
    for (sqlite3_int64 at = 0; rc == SQLITE_OK && at < size; at += kChunk) {
        const int amount = int(std::min<sqlite3_int64>(kChunk, size - at));
        rc = from->pMethods->xRead(from, buffer.data(), amount, at);
        if (rc == SQLITE_OK)
            rc = target.file()->pMethods->xWrite(target.file(), buffer.constData(), amount, at);
    }
    if (rc == SQLITE_OK)
        rc = target.file()->pMethods->xSync(target.file(), SQLITE_SYNC_FULL);
    return rc;
}

// The live file's (or its WAL's) handle on connection `db`.
sqlite3_file *handleOf(sqlite3 *db, int op)
{
    sqlite3_file *file = nullptr;
    if (sqlite3_file_control(db, "main", op, &file) != SQLITE_OK || !file || !file->pMethods)
        return nullptr;
    return file;
}

bool exec(sqlite3 *db, const QByteArray &sql)
{
    char *error = nullptr;
    const int rc = sqlite3_exec(db, sql.constData(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK)
        ZLOG_ERROR(u"store repair: %1 in: %2"_s.arg(QString::fromUtf8(error ? error : sqlite3_errstr(rc)),
                                                  QString::fromUtf8(sql.left(200))));
    sqlite3_free(error);
    return rc == SQLITE_OK;
}

std::optional<qint64> pragmaValue(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *stmt = nullptr;
    std::optional<qint64> value;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
        value = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return value;
}

struct Closer
{
    void operator()(sqlite3 *db) const { sqlite3_close_v2(db); }
};
using Connection = std::unique_ptr<sqlite3, Closer>;

// The new file: each page with its checksum, the schema, `id` as its
// application_id, and the readable rows of `live`, synced. Null when any of
// it failed.
Connection buildRepaired(int pageSize, const ZantoStoreRepair::Carry &carry, const QString &scratch,
                         const QStringList &scripts, int version, int id, QHash<QString, ZantoSqlSalvage::Count> *counts,
                         bool *readFailed)
{
    QFile::remove(scratch);
    createForOwner(scratch);
    sqlite3 *raw = nullptr;
    const int rc = sqlite3_open_v2(scratch.toUtf8().constData(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                   ZantoSqlVfs::current());
    Connection to(raw);
    if (rc != SQLITE_OK) {
        ZLOG_ERROR(u"store repair: cannot create %1: %2"_s.arg(scratch, QString::fromUtf8(sqlite3_errstr(rc))));
        return nullptr;
    }
    // The live file's page size (a WAL file cannot take another); nothing
    // of the new file needs to survive a crash before its one sync. Its
    // pages carry their checksums, whether the damaged file had them or not.
    if (!exec(to.get(), "PRAGMA page_size=" + QByteArray::number(pageSize)))
        return nullptr;
    ZantoSqlVfs::reserveChecksums(to.get());
    if (!exec(to.get(), "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN"))
        return nullptr;
    for (const QString &script : scripts) {
        if (!exec(to.get(), script.toUtf8()))
            return nullptr;
    }
    if (!exec(to.get(), "PRAGMA user_version=" + QByteArray::number(version) + "; PRAGMA application_id="
                            + QByteArray::number(id)))
        return nullptr;
    // The search index is derived: built again in the background afterwards.
    ZantoSearchIndexRebuild::deferIndexing(to.get());
    const ZantoSqlSalvage::Count total = carry(to.get(), counts);
    *readFailed = total.readFailed;
    if (total.failed || !ZantoSearchIndexRebuild::indexLater(to.get()) || !exec(to.get(), "COMMIT"))
        return nullptr;
    sqlite3_file *file = handleOf(to.get(), SQLITE_FCNTL_FILE_POINTER);
    const int synced = file ? file->pMethods->xSync(file, SQLITE_SYNC_FULL) : SQLITE_ERROR;
    if (synced != SQLITE_OK) {
        ZLOG_ERROR(u"store repair: syncing %1 failed: %2"_s.arg(scratch, QString::fromUtf8(sqlite3_errstr(synced))));
        return nullptr;
    }
    return to;
}

bool writeMarker(const QString &path, int id, const ZantoDatabaseUtil::Notice &notice)
{
    const QByteArray text = QJsonDocument(QJsonObject{{u"id"_s, id},
                                                      {u"kind"_s, int(notice.kind)},
                                                      {u"notice"_s, notice.text}})
                                .toJson(QJsonDocument::Compact);
    if (writeWhole(markerOf(path), text))
        return true;
    QFile::remove(markerOf(path));
    return false;
}

// The copies aside beside `path` whose repair carried every row, by file
// name, one a line: the only ones pruneCopies() may remove.
QString carriedListOf(const QString &path)
{
    return path + u".carried-copies"_s;
}

QStringList carriedCopies(const QString &path)
{
    QFile file(carriedListOf(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

bool writeCarriedCopies(const QString &path, const QStringList &names)
{
    if (names.isEmpty())
        return QFile::remove(carriedListOf(path)) || !QFileInfo::exists(carriedListOf(path));
    return writeWhole(carriedListOf(path), names.join(u'\n').toUtf8() + '\n');
}

// Whether a repair carried every row of every table.
bool allCarried(const QHash<QString, ZantoSqlSalvage::Count> &counts)
{
    return std::all_of(counts.cbegin(), counts.cend(), [](const ZantoSqlSalvage::Count &count) {
        return count.lost == 0 && count.undecodable == 0 && count.lostExact;
    });
}

// What the host hears: messages kept and lost (the rows of the other tables
// are said apart), and that lost messages do not come back by themselves.
ZantoDatabaseUtil::Notice noticeOf(const QString &path, const QString &detail, const QString &aside,
                                   const QHash<QString, ZantoSqlSalvage::Count> &counts, bool copyOpens, bool partial)
{
    const QString messages = u"message"_s;
    const ZantoSqlSalvage::Count message = counts.value(messages);
    const qint64 lost = message.lost + message.undecodable;
    const QString lostText = (message.lostExact ? QString() : u"at least "_s) + QString::number(lost);
    const bool carried = allCarried(counts);
    QString text = (partial ? u"The message database %1 is damaged (%2). The pages its repair could not carry were "
                              "kept as %3 (an earlier whole copy of it stays beside it too) and a new database was "
                              "started with the %4 messages that could still be read; %5 messages could not be read"_s
                            : u"The message database %1 is damaged (%2). A copy of it was kept as %3 and a new database "
                              "was started with the %4 messages that could still be read; %5 messages could not be "
                              "read"_s)
                       .arg(path, detail, ZantoStoreRepair::describeCopy(aside), QString::number(message.kept),
                            lostText);
    if (message.undecodable > 0)
        text += u" (%1 of them were read but did not decode)"_s.arg(message.undecodable);
    if (lost > 0 || !message.lostExact)
        text += u". They are only in the copy: the server does not send messages it has already delivered again"_s;
    qint64 otherLost = 0;
    bool otherExact = true;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.key() == messages)
            continue;
        otherLost += it.value().lost + it.value().undecodable;
        otherExact = otherExact && it.value().lostExact;
    }
    if (otherLost > 0 || !otherExact)
        text += u". Of the other records (conversations, sessions, groups, users, channels and tags), %1%2 could "
                "not be read"_s.arg(otherExact ? QString() : u"at least "_s)
                    .arg(otherLost);
    if (carried)
        return {ZantoDatabaseUtil::NoticeKind::Mended,
                text + u". Nothing was lost; the copy is removed by a later repair."_s};
    return {ZantoDatabaseUtil::NoticeKind::MendedWithLoss,
            text + (copyOpens || partial ? u". The copy stays beside the database until it is removed by hand; "
                                           "standard SQLite tools read it."_s
                              : u". The copy stays beside the database until it is removed by hand; it is the damaged "
                                "file as it was, whose schema SQLite's tools cannot read (the integration guide says "
                                "how to read it)."_s)};
}

// The replacement went through the WAL: a log the size of the whole store.
// Once it is copied into the file (synced), the log is cut back to nothing
// instead of staying that size. Readers of older snapshots may hold it up:
// then the checkpoint worker cuts it back once they let it go.
void truncateLog(sqlite3 *live, const QString &path)
{
    const int rc = ZantoSqlCheckpointer::checkpointNow(path, live, SQLITE_CHECKPOINT_TRUNCATE);
    if (rc != SQLITE_OK)
        ZLOG_WARN(u"store repair: the log of %1 could not be cut back yet (%2): it is at its next restart"_s.arg(
            path, QString::fromUtf8(sqlite3_errstr(rc))));
}

// The live contents replaced by those of `repaired` (whole, synced) in one
// write transaction of `live`, the WAL synced after it. A commit that
// changes nothing first, so that the WAL starts with a commit: the frames of
// a replacement cut short by a kill then follow it, and the next start does
// not take the WAL for one it cannot replay.
bool replaceLive(sqlite3 *live, sqlite3 *repaired, const QString &path, QString *error)
{
    const std::optional<qint64> userVersion = pragmaValue(live, "PRAGMA main.user_version");
    if (!userVersion || !exec(live, "PRAGMA main.user_version=" + QByteArray::number(*userVersion))) {
        *error = QString::fromUtf8(sqlite3_errmsg(live));
        return false;
    }
    // Every page is overwritten: the damaged ones it reads on the way (to
    // replace them) are not checked against their checksums. The new pages
    // get theirs from the first written, before page 1 says so (a large
    // replacement writes some before it).
    exec(live, "PRAGMA main.checksum_verification=OFF");
    const bool before = ZantoSqlVfs::setChecksumsWritten(live, true);
    sqlite3_backup *backup = sqlite3_backup_init(live, "main", repaired, "main");
    const int rc = backup ? sqlite3_backup_step(backup, -1) : sqlite3_errcode(live);
    const int finished = backup ? sqlite3_backup_finish(backup) : rc;
    if (rc != SQLITE_DONE || finished != SQLITE_OK)
        ZantoSqlVfs::setChecksumsWritten(live, before);
    exec(live, "PRAGMA main.checksum_verification=ON");
    if (rc != SQLITE_DONE || finished != SQLITE_OK) {
        *error = QString::fromUtf8(sqlite3_errstr(rc == SQLITE_DONE ? finished : rc));
        ZLOG_ERROR(u"store repair: replacing the contents of %1 failed (%2): left as it is"_s.arg(path, *error));
        return false;
    }
    // On the disk: until then a power cut brings back the file as it was
    // (and the next start finds it again).
    if (const int synced = ZantoSqlVfs::syncWal(sqlite3_db_filename(live, "main")); synced != SQLITE_OK)
        ZLOG_WARN(u"store repair: syncing the log of %1 failed: %2"_s.arg(path, QString::fromUtf8(sqlite3_errstr(synced))));
    return true;
}

} // namespace

QStringList ZantoStoreRepair::carriedTables()
{
    QStringList tables;
    int tableCount = 0;
    const char *const *names = ZantoDatabaseUtil::tableNames(&tableCount);
    for (int i = 0; i < tableCount; ++i)
        tables.append(QString::fromLatin1(names[i]));
    return tables;
}

ZantoStoreRepair::Outcome ZantoStoreRepair::run(ZantoSqlDatabase &db, const QString &detail,
                                                const QStringList &scripts, int version)
{
    sqlite3 *live = db.getHandle();
    const int pageSize = int(pragmaValue(live, "PRAGMA main.page_size").value_or(2048));
    return run(live, db.path(), pageSize, detail, scripts, version, [live](sqlite3 *to, QHash<QString, ZantoSqlSalvage::Count> *counts) {
        return ZantoSqlSalvage::copyRows(live, to, carriedTables(), counts);
    });
}

ZantoStoreRepair::Outcome ZantoStoreRepair::run(sqlite3 *live, const QString &path, int pageSize,
                                                const QString &detail, const QStringList &scripts, int version,
                                                const Carry &carry, bool copyOpens)
{
    Outcome outcome;

    const qint64 needed = spaceNeeded(sizeOf(path) + sizeOf(path + u"-wal"_s));
    const qint64 free = freeSpace(QFileInfo(path).absolutePath());
    if (free >= 0 && free < needed) {
        ZLOG_ERROR(u"store repair of %1: %2 bytes free, %3 needed: left as it is"_s.arg(path).arg(free).arg(needed));
        outcome.result = Result::NoSpace;
        outcome.text = u"The message database %1 is damaged (%2), but the disk holding it lacks the %3 MB of free "
                       "space its repair needs: it was left as it is and is repaired once the space is free."_s
                           .arg(path, detail)
                           .arg((needed + (1 << 20) - 1) >> 20);
        return outcome;
    }

    // 1. A copy of the damaged file and of its WAL (which holds the last
    //    commits), synced before anything changes: the one an earlier try
    //    made while the store is as it was then, else a new one, written
    //    under a ".part" name first, so that a copy cut short is never taken
    //    for one.
    const auto failed = [&](const QString &why) {
        outcome.text = why;
        return outcome;
    };
    QString aside = ZantoStoreCopies::reusable(path);
    if (!aside.isEmpty()) {
        ZLOG_WARN(u"store repair: the copy %1 an earlier try made is taken again: %2 has not changed since"_s.arg(
            aside, path));
    } else {
        aside = ZantoSqlWalCheck::asideName(path);
        const bool withWal = sizeOf(path + u"-wal"_s) > 0;
        sqlite3_file *file = handleOf(live, SQLITE_FCNTL_FILE_POINTER);
        int rc = file ? copyAside(file, aside + kPart) : SQLITE_ERROR;
        if (rc == SQLITE_OK && withWal) {
            sqlite3_file *wal = handleOf(live, SQLITE_FCNTL_JOURNAL_POINTER);
            rc = wal ? copyAside(wal, aside + u"-wal"_s + kPart) : SQLITE_ERROR;
        }
        if (rc == SQLITE_OK && !ZantoStoreCopies::notePending(path, aside))
            rc = SQLITE_IOERR;
        if (rc == SQLITE_OK && withWal && !QFile::rename(aside + u"-wal"_s + kPart, aside + u"-wal"_s))
            rc = SQLITE_IOERR;
        if (rc == SQLITE_OK && !QFile::rename(aside + kPart, aside))
            rc = SQLITE_IOERR;
        if (rc == SQLITE_OK && !ZantoStoreCopies::syncFolder(aside))
            rc = SQLITE_IOERR_DIR_FSYNC;
        if (rc != SQLITE_OK) {
            const QString why = QString::fromUtf8(sqlite3_errstr(rc));
            ZLOG_ERROR(u"store repair: the damaged database %1 could not be copied aside (%2): left as it is"_s.arg(path, why));
            for (const QString &name : {aside, aside + kPart, aside + u"-wal"_s, aside + u"-wal"_s + kPart})
                QFile::remove(name);
            ZantoStoreCopies::clearPending(path);
            return failed(u"a copy of it could not be written: "_s + why);
        }
    }
    // A try that gives up leaves the store as it was: the copy holds what it
    // holds, and is the next try's.
    const auto keepForTheNextTry = [&](const QString &why) {
        ZantoStoreCopies::refreshPending(path);
        return failed(why);
    };

    // 2. The readable rows, in a new file of their own.
    const int id = int(QRandomGenerator::global()->bounded(1, std::numeric_limits<int>::max()));
    QHash<QString, ZantoSqlSalvage::Count> counts;
    bool readFailed = false;
    const QString scratch = scratchOf(path);
    Connection repaired = buildRepaired(pageSize, carry, scratch, scripts, version, id, &counts, &readFailed);
    if (!repaired) {
        if (readFailed)
            ZLOG_ERROR(u"store repair: reading %1 kept failing (not damage): left as it is, tried again later"_s.arg(path));
        else
            ZLOG_ERROR(u"store repair: the rows read from %1 could not be written into %2: left as it is"_s.arg(
                path, scratch));
        QFile::remove(scratch);
        return keepForTheNextTry(readFailed ? u"reading it kept failing"_s
                                            : u"its readable rows could not be written into a new file"_s);
    }

    // What stays aside for the rows this repair does not carry: its whole
    // copy, the first time; while such a whole copy is kept, only the pages
    // it could not carry. Kept before the store changes.
    const bool carriedAll = allCarried(counts);
    QString kept = aside;
    bool partial = false;
    if (!carriedAll && ZantoStoreCopies::wholeLossyCopyKept(path)) {
        std::map<quint32, QByteArray> pages;
        if (ZantoStoreCopies::uncarriedPages(live, repaired.get(), &pages)) {
            const QString pagesKept = ZantoStoreCopies::keepPages(path, pageSize, pages, detail);
            if (!pagesKept.isEmpty()) {
                // Every row is in the live store or in that file from now on.
                for (const QString &suffix : {QString(), u"-wal"_s})
                    QFile::remove(aside + suffix);
                ZantoStoreCopies::clearPending(path);
                kept = pagesKept;
                partial = true;
            }
        }
    }
    if (!carriedAll && !partial) {
        if (!ZantoStoreCopies::noteWholeLossy(path, aside))
            ZLOG_WARN(u"store repair: the copy %1 could not be listed as kept for rows not carried"_s.arg(aside));
        ZantoStoreCopies::clearPending(path);
    }

    // The new file is of no use once this attempt gave up: the next one
    // reads the live store again, with what it took meanwhile.
    const auto giveUp = [&](const QString &why) {
        repaired.reset();
        QFile::remove(scratch);
        QFile::remove(markerOf(path));
        return carriedAll ? keepForTheNextTry(why) : failed(why);
    };

    // 3. The notice, found by the next start should this process die after
    //    the commit and before the host took it.
    if (!writeMarker(path, id, noticeOf(path, detail, kept, counts, copyOpens, partial))) {
        ZLOG_ERROR(u"store repair: the notice of %1 could not be written: left as it is"_s.arg(path));
        return giveUp(u"its notice could not be written"_s);
    }

    // 4. The live contents replaced in one write transaction.
    QString replaceError;
    if (!replaceLive(live, repaired.get(), path, &replaceError))
        return giveUp(u"the repaired contents could not be written into it: "_s + replaceError);
    outcome.result = Result::Replaced;
    repaired.reset();
    QFile::remove(scratch);
    truncateLog(live, path);
    ZantoStoreCopies::clearPending(path);
    // The copy is of no more use once every row of it is in the live store.
    if (carriedAll) {
        const QStringList carried = carriedCopies(path) << QFileInfo(aside).fileName();
        if (!writeCarriedCopies(path, carried))
            ZLOG_WARN(u"store repair: the copy %1 could not be listed as carried: it stays"_s.arg(aside));
    }
    return outcome;
}

ZantoStoreRepair::Outcome ZantoStoreRepair::addChecksums(ZantoSqlDatabase &db, const QStringList &scripts, int version,
                                                         const ZantoDatabaseUtil::Notice *notice)
{
    const QString path = db.path();
    sqlite3 *live = db.getHandle();
    Outcome outcome;
    // The new file and the WAL that carries it into the live one.
    const qint64 needed = 2 * (sizeOf(path) + sizeOf(path + u"-wal"_s));
    const qint64 free = freeSpace(QFileInfo(path).absolutePath());
    if (free >= 0 && free < needed) {
        ZLOG_WARN(u"the checksums of %1 wait for free space: %2 bytes free, %3 needed"_s.arg(path).arg(free).arg(needed));
        outcome.result = Result::NoSpace;
        return outcome;
    }
    const int id = int(QRandomGenerator::global()->bounded(1, std::numeric_limits<int>::max()));
    QHash<QString, ZantoSqlSalvage::Count> counts;
    bool readFailed = false;
    const QString scratch = scratchOf(path);
    const int pageSize = int(pragmaValue(live, "PRAGMA main.page_size").value_or(2048));
    Connection rebuilt = buildRepaired(
        pageSize,
        [live](sqlite3 *to, QHash<QString, ZantoSqlSalvage::Count> *byTable) {
            return ZantoSqlSalvage::copyRows(live, to, carriedTables(), byTable);
        },
        scratch, scripts, version, id, &counts, &readFailed);
    const bool whole = rebuilt && allCarried(counts);
    if (rebuilt && !whole)
        outcome.result = Result::Lossy;
    QString replaceError;
    if (!whole || (notice && !writeMarker(path, id, *notice)) || !replaceLive(live, rebuilt.get(), path, &replaceError)) {
        if (outcome.result != Result::Lossy)
            ZLOG_ERROR(u"the checksums of %1 could not be added: left as it is, tried again later"_s.arg(path));
        rebuilt.reset();
        QFile::remove(scratch);
        if (notice)
            QFile::remove(markerOf(path));
        return outcome;
    }
    outcome.result = Result::Replaced;
    rebuilt.reset();
    QFile::remove(scratch);
    truncateLog(live, path);
    return outcome;
}

QString ZantoStoreRepair::unfinishedNotice(const QString &path, const QString &detail, const Outcome &outcome)
{
    static QMutex mutex;
    static QStringList told;
    static QHash<QString, int> failures;
    QMutexLocker lock(&mutex);
    const bool replaced = outcome.result == Result::Replaced;
    const int failed = replaced ? 0 : failures.value(path) + 1;
    failures.insert(path, failed);
    if (replaced)
        told.removeAll(path);
    if (replaced || told.contains(path) || (outcome.result != Result::NoSpace && failed < 2))
        return {};
    told.append(path);
    if (outcome.result == Result::NoSpace)
        return outcome.text;
    return u"The message database %1 is damaged (%2), and its repair could not finish, twice in a row: %3. It was "
           "left as it is and is tried again later, less and less often. Until it is repaired, new messages may not "
           "be stored: receiving stops while they cannot be, and a message that was not stored is not acknowledged, "
           "so the server sends it again."_s.arg(path, detail, outcome.text);
}

// Stores whose rebuild found not one page readable: kept aside whole at
// their next set-up.
QMutex g_nothingReadableMutex;
QSet<QString> g_nothingReadable;

bool nothingReadable(const QString &path)
{
    QMutexLocker lock(&g_nothingReadableMutex);
    return g_nothingReadable.remove(path);
}

ZantoDatabaseUtil::Notice ZantoStoreRepair::takeFinishedNotice(ZantoSqlDatabase &db)
{
    const QString marker = markerOf(db.path());
    QFile file(marker);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonObject saved = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    const std::optional<qint64> current = pragmaValue(db.getHandle(), "PRAGMA main.application_id");
    if (!current)
        return {}; // asked again at the next start
    const int id = saved.value(u"id"_s).toInt();
    if (id == 0 || *current != id) {
        QFile::remove(marker);
        ZLOG_WARN(u"a repair of %1 did not finish: the store is still the damaged one and is repaired again"_s.arg(
            db.path()));
        return {};
    }
    // A notice of an earlier build has no kind (it told of damage mended);
    // one this build does not know is taken for the same.
    using Kind = ZantoDatabaseUtil::NoticeKind;
    const int kind = saved.value(u"kind"_s).toInt(-1);
    const bool known = kind >= int(Kind::Mended) && kind <= int(Kind::LogMissing);
    return {known ? Kind(kind) : Kind::Mended, saved.value(u"notice"_s).toString()};
}

void ZantoStoreRepair::noticeTaken(const QString &path)
{
    QFile::remove(markerOf(path));
}

void ZantoStoreRepair::removeLeftovers(const QString &path)
{
    if (path.isEmpty())
        return;
    for (const QString &file : {scratchOf(path), scratchOf(path) + u"-journal"_s, markerOf(path) + kPart,
                                carriedListOf(path) + kPart}) {
        if (QFileInfo::exists(file))
            QFile::remove(file);
    }
    // Copies aside cut short.
    const QFileInfo database(path);
    QDir folder = database.absoluteDir();
    for (const QString &name : folder.entryList({database.fileName() + u".damaged-*"_s + kPart}, QDir::Files))
        folder.remove(name);
}

void ZantoStoreRepair::pruneCopies(const QString &path)
{
    const QFileInfo database(path);
    QDir folder = database.absoluteDir();
    // Only copies whose every row the live store got, newest first.
    QStringList carried = carriedCopies(path);
    QList<std::pair<QDateTime, QString>> order;
    for (const QString &name : std::as_const(carried)) {
        if (name.contains(u'/') || !name.startsWith(database.fileName() + u".damaged-"_s))
            continue; // not a name this list is ever given
        QDateTime newest;
        for (const QString &suffix : {QString(), u"-wal"_s})
            newest = std::max(newest, QFileInfo(folder.filePath(name + suffix)).lastModified());
        order.append({newest, name});
    }
    if (order.size() <= kKeptCopies)
        return;
    std::sort(order.begin(), order.end(), std::greater<>());
    for (qsizetype i = kKeptCopies; i < order.size(); ++i) {
        const QString base = folder.filePath(order.at(i).second);
        ZLOG_WARN(u"an older copy of a repaired database whose rows were all carried is removed (the newest %1 "
                  "are kept): %2"_s.arg(kKeptCopies)
                      .arg(base));
        for (const QString &suffix : {QString(), u"-wal"_s, u"-shm"_s})
            QFile::remove(base + suffix);
        carried.removeAll(order.at(i).second);
    }
    writeCarriedCopies(path, carried);
}

QString ZantoStoreRepair::describeCopy(const QString &copy)
{
    // A database and its WAL are kept as a pair, named by either.
    const QString base = copy.endsWith(u"-wal"_s) ? copy.chopped(4) : copy;
    const qint64 bytes = sizeOf(base) + sizeOf(base + u"-wal"_s);
    return u"%1 (%2 MB)"_s.arg(copy).arg(double(bytes) / (1 << 20), 0, 'f', 1);
}

void ZantoStoreRepair::dropCachedPages(const QString &path)
{
    for (const QString &name : {path, path + u"-wal"_s}) {
        const QString target = QFileInfo(name).canonicalFilePath();
        if (target.isEmpty())
            continue;
        // Through a descriptor this process already has: opening and closing
        // another would drop the locks its connections hold on the file.
        int fd = -1;
        const QDir fds(u"/proc/self/fd"_s);
        for (const QString &entry : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
            if (QFileInfo(fds.filePath(entry)).symLinkTarget() == target) {
                fd = entry.toInt();
                break;
            }
        }
        if (fd >= 0) {
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            continue;
        }
        if (ZantoSqlCheckpointer::running(path)) {
            ZLOG_WARN(u"the descriptor of %1 was not found: its cached pages stay"_s.arg(name));
            continue;
        }
        // No connection of this process has it open: no lock to lose.
        fd = ::open(QFile::encodeName(target).constData(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            ::close(fd);
        }
    }
}

void ZantoStoreRepair::setFreeSpaceProbe(std::function<qint64(const QString &)> probe)
{
    QMutexLocker lock(&g_probeMutex);
    g_freeSpace = std::move(probe);
}
