#pragma once

#include <QtCore/QString>

// A WAL that SQLite would drop without a word: one whose header or first
// commit does not check out (SQLite then takes the WAL for empty and the
// next write overwrites it), or one left beside a database that is gone
// (SQLite deletes it at the first read). Either may hold committed
// messages, so a copy is kept before the store's first connection reads or
// writes the file.
class ZantoSqlWalCheck
{
public:
    enum class Finding { None, Unreplayable, Orphan };

    struct Result
    {
        Finding finding = Finding::None;
        // The copy of the WAL (and, for an unreplayable one, of its database
        // beside it, without the "-wal"); empty when none could be made.
        QString keptAs;
    };

    // Before the first connection opens `databasePath`: a non-empty WAL
    // whose database is missing or empty.
    static Result keepOrphanAside(const QString &databasePath);
    // After the first connection opened it and before anything writes: a
    // non-empty WAL that SQLite will not replay.
    static Result keepUnreplayableAside(const QString &databasePath);

    // "<file>.damaged-<time>": beside the file, never an earlier copy's name.
    static QString asideName(const QString &path);
};
