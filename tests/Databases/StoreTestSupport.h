#pragma once

#include "support/TestSupport.h"

#include "Core/ZantoMessageRecords.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

struct sqlite3;

// A store file's bytes (empty when it cannot be read).
QByteArray readAll(const QString &path);
// Puts `bytes` in the store file's place, its WAL removed first.
bool writeAll(const QString &path, const QByteArray &bytes);

// The store `from` as a build from before page checksums left it, at `to`
// (a new file): the same schema and rows, written by SQLite alone, with no
// bytes reserved per page. False when any of it failed.
bool copyWithoutChecksums(const QString &from, const QString &to);

// What the repairer process (store_repair_main) did before it ended.
struct ChildRun
{
    bool killed = false;
    int points = -1;
    int outcome = -1;
    QStringList notices;
};

// The repair of `path` in a process of its own, killed at kill point
// `killAt` (0: none); with `checksums`, the addition of page checksums to
// the sound store instead, and with `foreign` too, to a store another
// program wrote.
ChildRun runRepairer(const QString &path, int killAt, bool checksums = false, bool foreign = false);

// The rowids of the cells of a table leaf page (not page 1); none for any
// other page.
QSet<qint64> rowidsOnLeaf(const QByteArray &page);
// Of the messages a store held (their ids by rowid), the rowids of those the
// store at `path` no longer holds.
QSet<qint64> missingMessages(const QHash<qint64, QString> &idsByRowid, const QString &path);

// A plain SQLite connection of the test's own, beside the store's.
class ZantoSqlProbe
{
public:
    explicit ZantoSqlProbe(const QString &path);
    ~ZantoSqlProbe();
    ZantoSqlProbe(const ZantoSqlProbe &) = delete;
    ZantoSqlProbe &operator=(const ZantoSqlProbe &) = delete;

    bool exec(const QString &sql);
    // First column of the first row as text (a null string when none).
    QString scalar(const QString &sql);
    // The first column of every row.
    QStringList column(const QString &sql);

private:
    sqlite3 *m_db = nullptr;
};

// A fresh data root per case with the schema set up and a logged-in user;
// the shared managers follow the case's database file.
class StoreTestCase : public ZantoTestCase
{
protected:
    void SetUp() override;
    void TearDown() override;

    QString databasePath() const;
    // This process lets go of the data root's file, the start-up's
    // background check included, so that another process may take it.
    static void letGoOfTheFile();
    // Runs one statement on a separate connection (test set-up and checks).
    bool rawExec(const QString &sql) const;
    // First column of the first row as text (a null string when none).
    QString rawScalar(const QString &sql) const;
    qint64 rawCount(const QString &sql) const;
    // Once the search index's background work on the store is done, its WAL
    // copied back whole: the file alone then holds everything written (to
    // copy it, or change bytes of it). A checkpoint that a reader holds up
    // (the start-up check) copies only part and is tried again. False when
    // it did not come to that in time.
    bool checkpointWhole(int timeoutMs = 60000) const;

    static ZantoMessageDataPtr message(const QString &msgId, const QString &chatId, qint64 sendSeconds,
                                       qint64 userType = 1);

    // A data root of its own under the case's first one, as a new start of
    // the process finds it.
    void useRoot(const QString &name);

    // The notices the component has for the host, once there are any.
    static QStringList waitForNotices(int timeoutMs = 60000);
    // Every file kept aside beside the database (without their logs).
    QStringList kept() const;

    QString m_user = QStringLiteral("u-me");
    QString m_base; // the case's own data root: the others go under it
};

// Captures the lines the component logs while alive.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    QStringList lines() const;
    int count(const QString &fragment) const;
};
