#pragma once

#include "Databases/ZantoDatabaseUtil.h"
#include "Databases/internal/ZantoSqlSalvage.h"

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

class ZantoSqlDatabase;
struct sqlite3;

// Repairs a damaged store all or nothing. The live file is never emptied:
// a copy of it is kept aside and synced, the rows that can still be read
// are written into a new file (schema scripts, then the rows) that is
// synced, and that file then replaces the live contents in one write
// transaction of the live connection (SQLite's backup). Until that commit
// the live file is the damaged one as it was, found and repaired again at
// the next start; after it, the complete repaired one. A kill or a failed
// write anywhere leaves one of the two.
//
// The host's notice rides along: it is written, synced, beside the file
// with the id the repaired file carries (application_id) before the
// commit, said again at the next start until the host took it (so a
// process that dies after the commit still tells the host, once).
class ZantoStoreRepair
{
public:
    enum class Result {
        Replaced, // the live store now holds the repaired one
        Failed,   // a write, sync or read failed: the live store is as it was
        NoSpace,  // too little free space to start: nothing was touched
        Lossy,    // addChecksums(): a row would not be carried; the live store is as it was
    };
    struct Outcome
    {
        Result result = Result::Failed;
        // NoSpace: the host's text saying so.
        QString text;
    };

    // Repairs the live store on `db` (the file's shared connection, held by
    // the caller, no transaction open). `scripts` are the texts of the
    // schema scripts from the first version on; `version` the schema
    // version they reach; `detail` what the check found. When Replaced, the
    // notice is waiting in takeFinishedNotice().
    static Outcome run(ZantoSqlDatabase &db, const QString &detail, const QStringList &scripts, int version);

    // What a repair carries into the new file `to` (a transaction open on
    // it), each table's count in `byTable`: the rows of
    // ZantoDatabaseUtil::tableNames().
    using Carry = std::function<ZantoSqlSalvage::Count(sqlite3 *to, QHash<QString, ZantoSqlSalvage::Count> *byTable)>;
    // The same on a raw connection `live` to the store `path` (no
    // transaction open, whose pages are `pageSize` bytes), the rows carried
    // by `carry` (a store whose schema cannot be read: ZantoStoreRebuild,
    // whose copy SQLite's tools cannot open as it is: `copyOpens` false).
    static Outcome run(sqlite3 *live, const QString &path, int pageSize, const QString &detail,
                       const QStringList &scripts, int version, const Carry &carry, bool copyOpens = true);
    // The tables a repair carries.
    static QStringList carriedTables();

    // What the host hears of the outcome of a repair of `path` that did not
    // finish, once (it is tried again later by itself): too little space at
    // once, another failure when the next try failed too; empty when
    // nothing is to be said (yet), and after a repair that finished.
    static QString unfinishedNotice(const QString &path, const QString &detail, const Outcome &outcome);

    // The notice of a repair that replaced the live store on `db` and that
    // the host did not take yet; empty when none. It stays until
    // noticeTaken(). A notice of a repair that never committed is dropped
    // (the store is still the damaged one and is repaired again).
    static ZantoDatabaseUtil::Notice takeFinishedNotice(ZantoSqlDatabase &db);
    // The host took the notice of the repair of `path`: not said again.
    static void noticeTaken(const QString &path);

    // Files an interrupted repair left beside `path` that nothing needs.
    static void removeLeftovers(const QString &path);

    // Gives every page of the live store on `db` its checksum (a store from
    // before they were kept, or one a program wrote without them): its rows
    // carried into a new file as a repair carries them, which replaces the
    // live contents in one transaction (see run()). Nothing is kept aside,
    // so nothing may be lost: should a row not be carried, the live store
    // is left as it was (Lossy) and is the repair's. `notice` (optional)
    // rides along as a repair's does: waiting in takeFinishedNotice() once
    // Replaced, and found by the next start should this process die first.
    static Outcome addChecksums(ZantoSqlDatabase &db, const QStringList &scripts, int version,
                                const ZantoDatabaseUtil::Notice *notice = nullptr);

    // A copy kept aside holds rows the live store did not get unless the
    // repair that made it carried every row: only copies of such repairs
    // are ever removed, the newest kKeptCopies of them kept (with their
    // logs). Every other copy stays until it is removed by hand.
    static constexpr int kKeptCopies = 3;
    static void pruneCopies(const QString &path);

    // "PATH (N MB)": a copy kept aside and its size with its log, for the
    // host's notices.
    static QString describeCopy(const QString &copy);

    // Drops the pages of `path` and its WAL from the system's page cache, so
    // that the next read of them comes from the disk.
    static void dropCachedPages(const QString &path);

    // The free bytes of a folder: statvfs unless a test says otherwise
    // (an empty function goes back to it).
    static void setFreeSpaceProbe(std::function<qint64(const QString &folder)> probe);
    // Free space a repair needs beside a store of `bytes` (file and WAL):
    // the copy aside, the new file and the WAL the replacement writes.
    static qint64 spaceNeeded(qint64 bytes) { return 3 * bytes; }
};
