#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

struct sqlite3;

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
        qint64 lost = 0;
        // false when a skipped range could not be counted (neither the table
        // nor an index of it could be counted): `lost` is then a lower bound.
        bool lostExact = true;
    };

    // Copies the readable rows of `tables` of the main database of `from`
    // into the file `into` (created anew: one plain table per table, with
    // the same columns). `copied` receives the tables it holds.
    static Count copyOut(sqlite3 *from, const QString &into, const QStringList &tables, QStringList *copied);

    // Appends the rows of the tables of the file `from` to the tables of the
    // same names of the main database of `to`, in one transaction (the
    // columns both have); the rows added, or -1 when it failed.
    static qint64 copyBack(sqlite3 *to, const QString &from, const QStringList &tables);
};
