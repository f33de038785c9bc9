#pragma once

#include <QtCore/QLatin1StringView>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>

class ZantoDatabaseQueue;
class ZantoSqlDatabase;

// Posted on the main thread when the store found something the host must
// hear of (see ZantoDatabaseUtil::takeNotices()).
inline constexpr QLatin1StringView ZantoStoreNoticeNotification{"ZantoStoreNoticeNotification"};

// Creates and upgrades the schema of "zanto.sqlite" from the compiled-in
// scripts db_1.sql, db_2.sql, ... Each script runs in one transaction; the
// version reached is stored in the settings (ZANTO_CONFIG_DATABASE_VERSION)
// and in the file's user_version only after every script committed. When the
// two disagree, or a table is missing, the (idempotent) scripts run again.
class ZantoDatabaseUtil
{
public:
    static constexpr int kCurrentVersion = 5;

    // The first call (after resetConnections()) runs the whole set-up before
    // it returns; later calls return the same object and do nothing, unless
    // the set-up failed: then they run it again. A store whose schema cannot
    // be read is rebuilt in the background first (not ready meanwhile); the
    // set-up runs again on the main thread once that ended.
    static ZantoDatabaseUtil *shareDatabaseUtil();

    // The data root's file with the compiled-in scripts.
    ZantoDatabaseUtil();
    // Another file and script folder (tests). The scripts are read from
    // `scriptDirectory` as "<name>.sql"; the shared set-up only ever reads the
    // compiled-in resources.
    ZantoDatabaseUtil(const QString &databasePath, const QString &scriptDirectory,
                      int databaseVersion = kCurrentVersion);
    ~ZantoDatabaseUtil();
    ZantoDatabaseUtil(const ZantoDatabaseUtil &) = delete;
    ZantoDatabaseUtil &operator=(const ZantoDatabaseUtil &) = delete;

    // Opens the file's connection (the one the managers share, kept open
    // while this object lives) and brings the schema to databaseVersion().
    void createSqlite();
    // Whether the last createSqlite() left every table at the target version.
    bool isReady() const { return m_ready; }
    // Why the file could not be opened (another process holds it, ...);
    // empty when it could. The text is meant for the host.
    const QString &openError() const { return m_openError; }
    // SQLite's result code of that failure; 0 when the file could be opened.
    int openErrorCode() const { return m_openErrorCode; }
    // Runs the shared set-up again when it failed for the current data root
    // (the managers call this before they work); true when it now succeeded.
    static bool retryFailedSetUp();
    // From the stored version to the target; both versions written only when
    // every script succeeded. Needs the set-up connection (createSqlite).
    void createUpgradeTable(int oldVersion, int newVersion);
    // Runs one script in one transaction; true when it committed and at
    // least one statement ran.
    bool executeSqlFromFile(const QString &name);

    int databaseVersion() const { return m_databaseVersion; }
    const QString &databasePath() const { return m_databasePath; }

    // Closes the shared managers' connections and forgets the set-up, so the
    // next call opens the file of the current data root and sets it up again
    // (a host that moves its data root; tests).
    static void resetConnections();

    // The kinds of what the store tells the host, one notice per incident.
    enum class NoticeKind {
        Mended,         // damage mended, every row carried
        MendedWithLoss, // damage mended; rows that could not be read are only in the copy kept aside
        LogNotLoaded,   // the WAL held commits that could not be proven: not loaded, kept aside
        SetAside,       // the file could not be read as a database: kept aside whole, a new one started
        FoundEmpty,     // the file was emptied or deleted behind this process's back
        RepairWaiting,  // damage found, but its repair cannot finish yet (too little space, or it failed twice)
        LogStuck,       // the WAL cannot be copied back into the file
        TakenAsWritten, // written by another program: taken as it is, checksums added again
        LogMissing,     // the WAL was deleted by another program with commits the file never got
    };
    struct Notice
    {
        NoticeKind kind = NoticeKind::Mended;
        QString text;
    };

    // What the set-ups found and mended since the last call, for the host:
    // a database emptied or deleted behind the settings' back, a damaged one
    // mended or kept aside and started anew. Each is logged when found. A
    // repair's notice is said again at the next start until taken here.
    static QList<Notice> takeStoreNotices();
    // The same, their texts only.
    static QStringList takeNotices();

    // The host's text for a database that could not be opened with SQLite's
    // result `code`: what it means and what was done.
    static QString openErrorText(const QString &path, int code);
    // Why the data root's store cannot write its file (it is read-only, or
    // on a read-only file system), for the log; empty when it can, or when
    // it is not set up.
    static QString notWritable();

    // What one pass of the background check came to.
    enum class CheckOutcome {
        Sound,     // no damage, or a finding that a second check did not confirm
        Unchecked, // the check itself failed (I/O error, busy, out of memory): tried again later
        Replaced,  // damage confirmed: kept aside, the readable rows carried into a new store
        Failed,    // damage confirmed, but the repair could not finish: left as it was, tried again later
        Reindexed, // indexes disagreed with their sound tables: rebuilt from them, nothing lost
        ChecksumsAdded, // sound, but pages lacked their checksums: rebuilt with them, nothing lost
    };

    // Checks the file with PRAGMA quick_check on a thread of its own (the
    // file read ahead first, so that its one read stays short), and when
    // that finds it sound, each table against its indexes (a large table in
    // slices of rows, others with PRAGMA integrity_check), every read of its
    // own so that no snapshot holds the WAL for long: indexes that disagree
    // with sound tables are rebuilt from them (REINDEX, nothing lost, a log
    // line).
    // Only corruption that a second check confirms, and a third whose reads
    // come from the disk, is damage: then, on that thread, the store is repaired
    // all or nothing (ZantoStoreRepair: a synced copy aside, the readable
    // rows of every table in a new file that replaces the live contents in
    // one transaction), and a notice says how many rows were kept and how
    // many could not be read. A check that could not run to its end, or a
    // repair that could not finish (the store left as it was), is logged and
    // run again later, less and less often. `done` (optional) runs on the
    // main thread after each pass, the later ones included. Started by the
    // shared set-up.
    static void checkInBackground(std::function<void(CheckOutcome)> done = {});
    // The wait before a check that could not run is run again, doubling
    // from the first to the longest; other values for tests.
    static constexpr int kRecheckFirstMs = 5000;
    static constexpr int kRecheckMaxMs = 10 * 60 * 1000;
    static void setRecheckDelays(int firstMs, int maxMs);

    // Repairs the damaged file `path` now, on the calling thread, as the
    // check does once it confirmed damage (`detail`: what it found): all or
    // nothing, the host told once. Failed leaves the file as it was.
    static CheckOutcome repair(const QString &path, const QString &detail);
    // Rebuilds `indexes` of the file `path` from their tables (the check
    // found them disagreeing, `detail`), then checks again: Reindexed when
    // sound now, else as repair() or the check.
    static CheckOutcome reindex(const QString &path, const QStringList &indexes, const QString &detail);
    // Gives every page of the sound file `path` its checksum (see
    // ZantoStoreRepair::addChecksums()); `foreign` when a program wrote it
    // without them (the host is told), else a store from before they were
    // kept. A row that would not be carried makes it a repair().
    static CheckOutcome addChecksums(const QString &path, bool foreign);

    // The names of the tables whose rows are the store's data, the ones a
    // repair carries into a new file.
    static const char *const *tableNames(int *count);

private:
    static void addNotice(NoticeKind kind, const QString &text);
    // A repair's notice: its marker beside `path` goes once the host took it.
    static void addRepairNotice(const Notice &notice, const QString &path);
    // The file of a confirmed failed quick_check: a copy aside, then its
    // contents replaced at once by the rows that can still be read
    // (ZantoStoreRepair). On the calling thread, holding the file's
    // connection.
    CheckOutcome replaceDamaged(const QString &detail);
    static void runCheck(const QString &path, quint64 generation, int attempt,
                         std::function<void(CheckOutcome)> done);
    // A file SQLite cannot read as a database, moved aside; true when moved.
    bool moveAside(QString *movedTo);
    // The store `path` whose schema cannot be read soundly, rebuilt from the
    // scripts and its pages on a thread of the pool; the set-up runs again
    // once that ended.
    static void rebuildInBackground(const QString &path, const QString &found, const QStringList &scripts,
                                    int version);
    void setUp();
    void noteSetUp();
    bool tablesExist();
    bool runScripts(int fromVersion, int toVersion);
    QString scriptPath(const QString &name) const;
    // The texts of the schema scripts up to databaseVersion(); false (and a
    // log line) when one cannot be read.
    bool readScripts(QStringList *scripts) const;

    QString m_databasePath;
    QString m_scriptDirectory;
    int m_databaseVersion = kCurrentVersion;
    std::shared_ptr<ZantoDatabaseQueue> m_queue;
    // The connection while the set-up runs on it.
    ZantoSqlDatabase *m_db = nullptr;
    bool m_ready = false;
    // This set-up kept the unreadable file aside and started a new one.
    bool m_setAside = false;
    // SQLite opened the file read-only: every commit fails.
    bool m_openedReadOnly = false;
    QString m_openError;
    int m_openErrorCode = 0;
};
