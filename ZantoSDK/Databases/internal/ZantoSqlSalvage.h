#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

struct sqlite3;
struct sqlite3_value;

// Carries the rows that can still be read out of a damaged database: table
// by table, row by row in rowid order, stepping over what cannot be read (a
// row whose content fails, or the rowid range of a page that fails) rather
// than stopping at the first error, so that a bad page costs the rows on it.
class ZantoSqlSalvage
{
public:
    struct Count
    {
        qint64 kept = 0;
        // Rows that could not be read.
        qint64 lost = 0;
        // Rows that were read but whose stored content does not decode
        // (garbled on the disk): left out, not carried as garbled text.
        qint64 undecodable = 0;
        // false when a skipped range could not be counted (neither the table
        // nor an index of it could be counted): `lost` is then a lower bound.
        bool lostExact = true;
        // A write of the copy failed: what it holds is incomplete.
        bool failed = false;
    };

    // Copies the readable rows of `tables` of the main database of `from`
    // into the tables of the same names of the main database of `to`, the
    // columns both have, each row under its own rowid. The caller holds a
    // transaction open on `to`; any failed write stops the copy (`failed`).
    static Count copyRows(sqlite3 *from, sqlite3 *to, const QStringList &tables);

    // Whether a stored value of `table`.`column` decodes: text is UTF-8, and
    // a message body or tag list that was written as JSON still parses.
    // Other values are taken as they are.
    static bool decodes(const QString &table, const QString &column, sqlite3_value *value);
};
