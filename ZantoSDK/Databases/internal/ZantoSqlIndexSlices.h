#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

struct sqlite3;

// Compares the indexes of one large rowid table with the table, as PRAGMA
// integrity_check("T") does, without holding one snapshot for all of it:
// - in rowid slices, each a read of its own, every row is looked up in each
//   index by its columns and rowid (partial indexes: the rows their WHERE
//   takes);
// - in one short read, each index's entry count is compared with the
//   table's row count (or with the rows its WHERE takes).
// A slice sees what was committed when it ran: a row written after its slice
// was read is not checked this time, and nothing written between two slices
// can make them disagree. Findings read as integrity_check's own lines ("row
// N missing from index I", "wrong # of entries in index I").
//
// Tables it cannot compare this way (a unique or expression index, a
// collation other than BINARY, WITHOUT ROWID, CHECK constraints, a partial
// index's WHERE it cannot read, up to one slice of rows) are left to the
// pragma: suited() says so. A large table without indexes has nothing to
// compare (its pages are the structure check's).
class ZantoSqlIndexSlices
{
public:
    // `db`: a read-only connection in autocommit, with no read open;
    // `table`: a name read from sqlite_schema.
    ZantoSqlIndexSlices(sqlite3 *db, const QString &table);

    // Reads what the comparison needs (one short read). SQLITE_OK, or the
    // error of that read; suited() then says whether to go on.
    int plan();
    bool suited() const { return m_suited; }

    // Runs the comparison; `goOn` is asked between slices (false: stop,
    // answered SQLITE_INTERRUPT). SQLITE_DONE when it ran to its end, with
    // what it found in `problems` (at most 100 lines), else the error.
    int run(QStringList *problems, const std::function<bool()> &goOn);

    // The longest of its reads so far (ms).
    qint64 longestReadMs() const { return m_longestReadMs; }

    // Rows per slice; other values and a call between slices (on the
    // check's thread, no read open) for tests.
    static constexpr int kSliceRows = 20000;
    static void setSlicesForTesting(int rows, std::function<void()> betweenSlices);

private:
    struct Index
    {
        QString name;
        QStringList columns;
        QString where; // a partial index's WHERE, as its schema holds it
    };

    void buildStatements();
    int countEntries(QStringList *problems);
    int compareSlices(QStringList *problems, const std::function<bool()> &goOn);

    sqlite3 *m_db;
    QString m_table;
    QList<Index> m_indexes;
    QString m_rowsSql;
    QStringList m_entriesSql; // by index
    QString m_sliceSql;
    bool m_suited = false;
    qint64 m_longestReadMs = 0;
};
