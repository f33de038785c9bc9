#pragma once

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>

struct sqlite3;
struct sqlite3_value;

// Carries the rows that can still be read out of a damaged database: table
// by table, row by row in rowid order, stepping over what is damaged (a row
// whose content fails, or the rowid range of a page that fails) rather than
// stopping at the first error, so that a bad page costs the rows on it. The
// leaves that a damaged page above them hides from every seek are found
// page by page (ZantoSqlOrphanLeaves) and carried too.
//
// Only damage is stepped over: corruption, or a page whose checksum does not
// match (ZantoSqlVfs::isDamage()). Any other failed read (the disk's error, out of memory,
// busy) is read again a few times; should it persist, the copy stops
// (`failed`), so that a read that happened to fail never drops a row.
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
        // The copy stopped: what it holds is incomplete. `readFailed` when a
        // read kept failing (not damage), else a write failed.
        bool failed = false;
        bool readFailed = false;
    };

    // How often a failed read that is not damage is tried again, and the
    // first pause before it (doubling).
    static constexpr int kReadTries = 4;
    static constexpr int kFirstPauseMs = 20;

    // Copies the readable rows of `tables` of the main database of `from`
    // into the tables of the same names of the main database of `to`, the
    // columns both have, each row under its own rowid. The caller holds a
    // transaction open on `to`; a failed write, or a read that keeps failing
    // without damage, stops the copy (`failed`). `byTable` (optional) gets
    // each table's own count.
    static Count copyRows(sqlite3 *from, sqlite3 *to, const QStringList &tables,
                          QHash<QString, Count> *byTable = nullptr);

    // Whether a stored value of `table`.`column` decodes: text is UTF-8, and
    // a message body or tag list that was written as JSON still parses.
    // Other values are taken as they are.
    static bool decodes(const QString &table, const QString &column, sqlite3_value *value);
    // The same for a text value's UTF-8 bytes.
    static bool decodesText(const QString &table, const QString &column, const QByteArray &bytes);
};
