#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <map>

struct sqlite3;

// What a repair keeps beside the store, and how much of it. A copy that
// holds rows the live store did not get is never removed by the component;
// the rest is bounded:
// - the whole copy a repair makes before it changes anything is taken again
//   by the next try of a repair that failed (the store left as it was),
//   while the store is unchanged since; once the store moved on, a failed
//   try's copy holds nothing the store lacks and goes: one such copy at a
//   time, however many tries;
// - the first repair that cannot carry every row keeps its whole copy; a
//   later one keeps only the pages it could not carry (a small database of
//   their bytes), while a whole copy of such a repair is still there;
// - copies of repairs that carried every row: the newest few
//   (ZantoStoreRepair::pruneCopies()).
namespace ZantoStoreCopies {

// The copy an earlier try of a repair of `path` made, when the store (file
// and WAL) is as it was when that copy was made; empty when none. A copy
// of a try the store has moved on from is removed.
QString reusable(const QString &path);
// Notes `copy` (made just now) as the copy of the repair of `path` under
// way; `refresh` only notes the store as it is now (a try that failed left
// it holding what the copy holds).
bool notePending(const QString &path, const QString &copy);
void refreshPending(const QString &path);
// The repair under way no longer needs its copy noted (it replaced the
// store, or kept the copy for good).
void clearPending(const QString &path);

// Whether a whole copy that a repair which could not carry every row kept
// is still beside `path`; noting one such.
bool wholeLossyCopyKept(const QString &path);
bool noteWholeLossy(const QString &path, const QString &copy);

// The pages of the store on `live` (read through `live`'s own file handles)
// that hold what the repaired file `repaired` lacks: every page that fails
// its checksum, and each table leaf (with its overflow pages) holding a row
// `repaired` does not have. False when the store keeps no checksums, or a
// page could not be read: then only a whole copy holds it all.
bool uncarriedPages(sqlite3 *live, sqlite3 *repaired, std::map<quint32, QByteArray> *pages);
// Keeps `pages` of the store `path` (page number to its bytes as they were)
// in a new file beside it, a database of its own that standard SQLite tools
// read (table page(pgno, data), table info(key, value)), synced; its name,
// empty when it could not be written.
QString keepPages(const QString &path, int pageSize, const std::map<quint32, QByteArray> &pages,
                  const QString &detail);

// `text` as the whole of `file`, written under a ".part" name, synced and
// renamed into place (the folder synced), or not at all.
bool writeWhole(const QString &file, const QByteArray &text);
// A file's entry is on the disk once its folder is synced.
bool syncFolder(const QString &file);

} // namespace ZantoStoreCopies
