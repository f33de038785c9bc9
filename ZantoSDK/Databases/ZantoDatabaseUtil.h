#pragma once

#include <QtCore/QString>

#include <memory>

class ZantoDatabaseQueue;
class ZantoSqlDatabase;

// Creates and upgrades the schema of "zanto.sqlite" from the compiled-in
// scripts db_1.sql, db_2.sql, ... Each script runs in one transaction; the
// version reached is stored in the settings (ZANTO_CONFIG_DATABASE_VERSION)
// and in the file's user_version only after every script committed. When the
// two disagree, or a table is missing, the (idempotent) scripts run again.
class ZantoDatabaseUtil
{
public:
    static constexpr int kCurrentVersion = 3;

    // The first call (after resetConnections()) runs the whole set-up before
    // it returns; later calls return the same object and do nothing, unless
    // the set-up failed: then they run it again.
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

    // The names of the tables every version creates.
    static const char *const *tableNames(int *count);

private:
    void setUp();
    void noteSetUp();
    bool tablesExist();
    bool runScripts(int fromVersion, int toVersion);
    QString scriptPath(const QString &name) const;

    QString m_databasePath;
    QString m_scriptDirectory;
    int m_databaseVersion = kCurrentVersion;
    std::shared_ptr<ZantoDatabaseQueue> m_queue;
    // The connection while the set-up runs on it.
    ZantoSqlDatabase *m_db = nullptr;
    bool m_ready = false;
    QString m_openError;
};
