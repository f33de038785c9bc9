/*
 * Keeps the records that let a store repair reuse or keep the copies it makes beside the store. A
 * pending note (compact JSON holding the copy's file name and a stamp of the store) lets a later
 * try reuse the copy while the store stays unchanged. A list file names the copies kept because
 * they hold rows a repair could not carry. uncarriedPages() finds the live store's pages that the
 * repaired database lacks, and keepPages() stores them in a new SQLite file beside the store.
 * Notes are written whole: a ".part" file, fsync, rename, then a sync of the folder.
 */
#include "Databases/internal/ZantoStoreCopies.h"

#include "Core/ZantoLog.h"
#include "Databases/internal/ZantoSqlBtree.h"
#include "Databases/internal/ZantoSqlPageReader.h"
#include "Databases/internal/ZantoSqlRaw.h"
#include "Databases/internal/ZantoSqlVfs.h"
#include "Databases/internal/ZantoSqlWalCheck.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <sqlite3.h>

#include <functional>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

using namespace ZantoSqlBtree;
using Read = ZantoSqlPageReader::Read;

QString pendingOf(const QString &path)
{
    return path + u".repair-copy"_s;
}

QString lossyListOf(const QString &path)
{
    return path + u".lossy-copies"_s;
}

// A file as a later look can tell it changed: its size and time.
QJsonArray stampOf(const QString &file)
{
    const QFileInfo info(file);
    // A missing file stamps as an empty array, so a file that appears or disappears also changes
    // the stamp.
    return info.exists() ? QJsonArray{info.size(), info.lastModified().toMSecsSinceEpoch()} : QJsonArray{};
}

// The store as a later look can tell it changed: its file, and its WAL when
// that holds frames (one without is made and removed as connections open
// and close).
QJsonObject storeStamp(const QString &path)
{
    const QString wal = path + u"-wal"_s;
    // A WAL of 32 bytes or fewer holds at most SQLite's WAL header and no frame, so it stamps as
    // absent.
    return {{u"db"_s, stampOf(path)}, {u"wal"_s, QFileInfo(wal).size() > 32 ? stampOf(wal) : QJsonArray{}}};
}

QJsonObject readJson(const QString &file)
{
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(in.readAll()).object() : QJsonObject();
}

QStringList lines(const QString &file)
{
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? QString::fromUtf8(in.readAll()).split(u'\n', Qt::SkipEmptyParts)
                                        : QStringList();
}

// A copy's name beside `path`, never a path elsewhere.
QString besides(const QString &path, const QString &name)
{
    // Only a bare name starting with "<store file name>.damaged-" is accepted, so a note never
    // points outside the store's folder: for "/d/chat.db", "chat.db.damaged-x" gives
    // "/d/chat.db.damaged-x", while "../x" or "other.damaged-x" give an empty path.
    if (name.isEmpty() || name.contains(u'/') || !name.startsWith(QFileInfo(path).fileName() + u".damaged-"_s))
        return {};
    return QFileInfo(path).absolutePath() + u'/' + name;
}

void removeCopy(const QString &copy)
{
    // The copy's own WAL and shared-memory file go with it.
    for (const QString &suffix : {QString(), u"-wal"_s, u"-shm"_s})
        QFile::remove(copy + suffix);
}

bool exec(sqlite3 *db, const char *sql)
{
    char *error = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    if (rc != SQLITE_OK)
        ZLOG_ERROR(u"store copies: %1 in: %2"_s.arg(QString::fromUtf8(error ? error : sqlite3_errstr(rc)),
                                                   QString::fromUtf8(sql)));
    // sqlite3_free() does nothing on a null pointer, so this is right whether or not an error
    // message was set.
    sqlite3_free(error);
    return rc == SQLITE_OK;
}

} // namespace

bool ZantoStoreCopies::syncFolder(const QString &file)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(file).absolutePath());
    // The folder itself is fsynced so that a file created or renamed in it is still there after a
    // power cut.
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

bool ZantoStoreCopies::writeWhole(const QString &file, const QByteArray &text)
{
    const QString part = file + u".part"_s;
    // A ".part" left by an earlier try would make the exclusive open below fail.
    QFile::remove(part);
    const int fd = ::open(QFile::encodeName(part).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // A short write counts as failure; it is not retried.
    const bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size() && ::fsync(fd) == 0;
    ::close(fd);
    // The rename comes only after the data reached the disk, so a reader finds either the old file
    // or the new one whole, never a torn one.
    if (!written || ::rename(QFile::encodeName(part).constData(), QFile::encodeName(file).constData()) != 0
        || !syncFolder(file)) {
        QFile::remove(part);
        return false;
    }
    return true;
}

QString ZantoStoreCopies::reusable(const QString &path)
{
    const QJsonObject pending = readJson(pendingOf(path));
    if (pending.isEmpty())
        return {};
    const QString copy = besides(path, pending.value(u"copy"_s).toString());
    // A note naming no acceptable copy, or one that is gone, is dropped.
    if (copy.isEmpty() || !QFileInfo::exists(copy)) {
        clearPending(path);
        return {};
    }
    // An equal stamp means the store's file and WAL are unchanged since the note, so the copy
    // still matches the store.
    if (pending.value(u"store"_s).toObject() == storeStamp(path))
        return copy;
    // The store moved on since: it holds what the copy holds (the try
    // that made it left the store as it was), unless a repair kept it for
    // the rows it could not carry.
    if (!lines(lossyListOf(path)).contains(QFileInfo(copy).fileName())) {
        ZLOG_WARN(u"the copy %1 of an earlier try to repair %2 is removed: the store has changed since, and holds "
                  "what it held"_s.arg(copy, path));
        removeCopy(copy);
    }
    // The note is cleared either way, so the next try makes a new copy.
    clearPending(path);
    return {};
}

bool ZantoStoreCopies::notePending(const QString &path, const QString &copy)
{
    // Only the file name is stored; besides() rebuilds the path and rejects anything else.
    const QJsonObject pending{{u"copy"_s, QFileInfo(copy).fileName()}, {u"store"_s, storeStamp(path)}};
    return writeWhole(pendingOf(path), QJsonDocument(pending).toJson(QJsonDocument::Compact));
}

void ZantoStoreCopies::refreshPending(const QString &path)
{
    QJsonObject pending = readJson(pendingOf(path));
    if (pending.isEmpty())
        return;
    // The stamp is taken again after the store changed under the note, so reusable() still finds
    // it equal.
    pending.insert(u"store"_s, storeStamp(path));
    if (!writeWhole(pendingOf(path), QJsonDocument(pending).toJson(QJsonDocument::Compact)))
        clearPending(path); // the next try makes a copy of its own
}

void ZantoStoreCopies::clearPending(const QString &path)
{
    QFile::remove(pendingOf(path));
}

bool ZantoStoreCopies::wholeLossyCopyKept(const QString &path)
{
    // True as soon as one listed name is an acceptable copy that still exists.
    for (const QString &name : lines(lossyListOf(path))) {
        const QString copy = besides(path, name);
        if (!copy.isEmpty() && QFileInfo::exists(copy))
            return true;
    }
    return false;
}

bool ZantoStoreCopies::noteWholeLossy(const QString &path, const QString &copy)
{
    QStringList kept = lines(lossyListOf(path));
    // Names whose copy is gone are pruned; an unacceptable name gives an empty path, which does
    // not exist, so it is pruned too.
    kept.removeIf([&](const QString &name) { return !QFileInfo::exists(besides(path, name)); });
    kept.append(QFileInfo(copy).fileName());
    // Written with a trailing newline; lines() skips empty parts, so this adds no empty name.
    return writeWhole(lossyListOf(path), kept.join(u'\n').toUtf8() + '\n');
}

// False when the live store cannot be read page by page with checksums or a read fails. Pages
// whose checksum fails are kept as they are. A sound table leaf is kept with its overflow chains
// unless every one of its cells decoded and its rowid is found in the repaired table its rows fit
// best.
bool ZantoStoreCopies::uncarriedPages(sqlite3 *live, sqlite3 *repaired, std::map<quint32, QByteArray> *pages)
{
    const ZantoSqlPageReader reader(live);
    if (!reader.isValid() || !reader.checksums())
        return false;
    // The tables rows go to, and those derived from them (as decoys).
    struct Table
    {
        QString name;
        QList<char> affinity;
        bool derived = false;
        ZantoSqlRawStatement has;
    };
    std::vector<Table> tables;
    {
        sqlite3_stmt *list = nullptr;
        // The result is not checked; a null statement makes the loop below run no times, giving no
        // tables.
        sqlite3_prepare_v2(repaired,
                           "SELECT name, type FROM pragma_table_list WHERE schema = 'main' AND type IN ('table', "
                           "'shadow') AND name NOT LIKE 'sqlite_%'",
                           -1, &list, nullptr);
        const ZantoSqlRawStatement owner(list);
        while (list && sqlite3_step(list) == SQLITE_ROW) {
            Table table;
            table.name = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(list, 0)));
            table.derived = qstrcmp(reinterpret_cast<const char *>(sqlite3_column_text(list, 1)), "shadow") == 0;
            sqlite3_stmt *info = nullptr;
            sqlite3_prepare_v2(repaired, ("PRAGMA main.table_info(" + zantoSqlQuotedName(table.name).toUtf8() + ")").constData(),
                               -1, &info, nullptr);
            const ZantoSqlRawStatement infoOwner(info);
            // Column 2 of table_info is the declared type, from which each column's affinity is
            // taken.
            while (info && sqlite3_step(info) == SQLITE_ROW)
                table.affinity.append(affinityOf(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(info, 2)))));
            sqlite3_stmt *has = nullptr;
            sqlite3_prepare_v2(repaired,
                               ("SELECT 1 FROM main." + zantoSqlQuotedName(table.name).toUtf8() + " WHERE rowid = ?").constData(),
                               -1, &has, nullptr);
            table.has.reset(has);
            tables.push_back(std::move(table));
        }
    }
    const int usable = reader.usableSize();
    // A payload's overflow pages count only when they read whole and pass their checksum.
    const auto readSound = [&](quint32 n, QByteArray *into) {
        bool sound = false;
        return reader.readAsItIs(n, into, &sound) == Read::Page && sound;
    };
    QByteArray page;
    for (quint32 pageNo = 1; pageNo <= reader.pageCount(); ++pageNo) {
        bool sound = false;
        const Read read = reader.readAsItIs(pageNo, &page, &sound);
        if (read == Read::Failed)
            return false;
        // Any other outcome than a page or a failure is skipped.
        if (read != Read::Page)
            continue;
        if (!sound) {
            (*pages)[pageNo] = page;
            continue;
        }
        QList<Cell> cells;
        // Only table leaves past page 1 are weighed; interior and index pages are kept only when
        // their checksum fails.
        if (pageNo == 1 || quint8(page[0]) != kTableLeaf || !leafCells(page, pageNo, usable, &cells))
            continue;
        QList<QList<Value>> rows;
        for (const Cell &cell : std::as_const(cells)) {
            QByteArray payload = page.mid(cell.localAt, cell.local);
            QList<Value> values;
            if (completePayload(&payload, cell, usable, readSound) && decodeRecord(payload, &values))
                rows.append(values);
        }
        // The table it is a leaf of: the one its rows fit best.
        const Table *best = nullptr;
        std::pair<int, int> bestFit{-1, -1};
        for (const Table &table : tables) {
            const std::pair<int, int> fit = fitOf(rows, table.affinity);
            // Fits compare as pairs, first member first: {3, 1} beats {3, 0}. A fit below zero
            // never matches, and on an equal fit an ordinary table replaces a shadow table.
            if (fit.first >= 0 && (!best || fit > bestFit || (fit == bestFit && best->derived && !table.derived))) {
                best = &table;
                bestFit = fit;
            }
        }
        if (!best || best->derived)
            continue; // none of the user's rows
        // A cell that did not decode leaves the page uncarried.
        bool carried = rows.size() == cells.size();
        for (const Cell &cell : std::as_const(cells)) {
            if (!carried)
                break;
            sqlite3_reset(best->has.get());
            sqlite3_bind_int64(best->has.get(), 1, cell.rowid);
            carried = sqlite3_step(best->has.get()) == SQLITE_ROW;
        }
        if (carried)
            continue;
        (*pages)[pageNo] = page;
        // Its rows' overflow pages with it.
        QByteArray more;
        for (const Cell &cell : std::as_const(cells)) {
            // Each overflow page's first four bytes, big-endian, name the next page of the chain,
            // and 0 ends it; the hop count bounded by the page count stops a chain that loops.
            // These pages are kept whether their checksum holds or not.
            for (quint32 next = cell.overflow, hops = 0; next != 0 && hops < reader.pageCount(); ++hops) {
                if (reader.readAsItIs(next, &more, &sound) != Read::Page)
                    break;
                (*pages)[next] = more;
                next = be32(more, 0);
            }
        }
    }
    return true;
}

QString ZantoStoreCopies::keepPages(const QString &path, int pageSize, const std::map<quint32, QByteArray> &pages,
                                    const QString &detail)
{
    const QString base = ZantoSqlWalCheck::asideName(path);
    QString name = base + u".pages"_s;
    // A name already taken gets "-2", "-3" and so on before ".pages".
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = base + u'-' + QString::number(n) + u".pages"_s;
    const QString part = name + u".part"_s;
    QFile::remove(part);
    // Created exclusively with mode 0600 and closed at once; SQLite then opens the existing file,
    // since its flags have no SQLITE_OPEN_CREATE.
    const int fd = ::open(QFile::encodeName(part).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return {};
    ::close(fd);
    sqlite3 *raw = nullptr;
    const int rc = sqlite3_open_v2(part.toUtf8().constData(), &raw, SQLITE_OPEN_READWRITE, ZantoSqlVfs::current());
    ZantoSqlRawConnection db(raw);
    // No journal and no syncs while writing: the file only counts once the explicit full sync
    // below and the rename succeed, and a failed try is removed.
    bool written = rc == SQLITE_OK
        && exec(db.get(), "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN; "
                          "CREATE TABLE info (key TEXT, value); CREATE TABLE page (pgno INTEGER PRIMARY KEY, data BLOB)");
    // After the first failure every later insert is skipped, so `written` stays false.
    const auto insert = [&](const char *sql, const std::function<void(sqlite3_stmt *)> &bind) {
        sqlite3_stmt *stmt = nullptr;
        if (!written || sqlite3_prepare_v2(db.get(), sql, -1, &stmt, nullptr) != SQLITE_OK) {
            sqlite3_finalize(stmt);
            written = false;
            return;
        }
        bind(stmt);
        written = sqlite3_step(stmt) == SQLITE_DONE;
        sqlite3_finalize(stmt);
    };
    const QList<std::pair<QString, QString>> info{
        {u"store"_s, path},
        {u"page size"_s, QString::number(pageSize)},
        {u"kept"_s, QDateTime::currentDateTimeUtc().toString(Qt::ISODate)},
        {u"why"_s, detail},
        {u"what"_s, u"the pages of the store that its repair could not carry, as they were: page N of the store's "
                    "SQLite file, at byte (N - 1) * page size"_s},
    };
    for (const auto &entry : info) {
        insert("INSERT INTO info (key, value) VALUES (?, ?)", [&](sqlite3_stmt *stmt) {
            const QByteArray k = entry.first.toUtf8();
            const QByteArray v = entry.second.toUtf8();
            sqlite3_bind_text(stmt, 1, k.constData(), int(k.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(stmt, 2, v.constData(), int(v.size()), SQLITE_TRANSIENT);
        });
    }
    for (const auto &page : pages) {
        insert("INSERT INTO page (pgno, data) VALUES (?, ?)", [&](sqlite3_stmt *stmt) {
            sqlite3_bind_int64(stmt, 1, page.first);
            sqlite3_bind_blob(stmt, 2, page.second.constData(), int(page.second.size()), SQLITE_TRANSIENT);
        });
    }
    written = written && exec(db.get(), "COMMIT");
    sqlite3_file *file = nullptr;
    // The page data is synced through SQLite's own file handle before the file is renamed into
    // place.
    if (written && sqlite3_file_control(db.get(), "main", SQLITE_FCNTL_FILE_POINTER, &file) == SQLITE_OK && file)
        written = file->pMethods->xSync(file, SQLITE_SYNC_FULL) == SQLITE_OK;
    // The connection is closed before the file is renamed.
    db.reset();
    // The final name is removed too, since it exists when the rename succeeded but the folder sync
    // failed.
    if (!written || !QFile::rename(part, name) || !syncFolder(name)) {
        QFile::remove(part);
        QFile::remove(name);
        ZLOG_ERROR(u"the pages of %1 its repair could not carry could not be kept"_s.arg(path));
        return {};
    }
    return name;
}
