#pragma once

#include "Databases/internal/ZantoSqlPageReader.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <functional>
#include <optional>

struct sqlite3;

// Table leaf pages that no tree of the database reaches any more because a
// page above them is damaged. Every tree and the freelist are walked (the
// interior pages read, the leaves only counted); a page left over that is a
// sound table leaf belongs to one of the tables whose trees broke, and is
// given to the one whose row format its rows fit. SQLite's SQL cannot reach
// these rows; their cells are decoded here.
class ZantoSqlOrphanLeaves
{
public:
    // A value as the row stores it.
    struct Value
    {
        int type = 5; // SQLITE_NULL
        qint64 integer = 0;
        double real = 0;
        QByteArray bytes; // text (UTF-8) or blob
    };
    struct Row
    {
        qint64 rowid = 0;
        // In the table's column order; a row written before columns were
        // added has fewer.
        QList<Value> values;
    };

    explicit ZantoSqlOrphanLeaves(sqlite3 *db);

    // Walks the trees once (later calls answer at once). False when a read
    // kept failing without damage: nothing is known then.
    bool find();

    // Calls `take` with every row of the leaves find() gave to `table`, false
    // from it stops. `unreadable` counts the rows whose content could not be read
    // (an overflow page that is damaged). False when a read kept failing.
    bool forEachRow(const QString &table, const std::function<bool(const Row &)> &take, qint64 *unreadable) const;

private:
    struct Column
    {
        QString name;
        char affinity = 'B'; // 'I'nteger, 'T'ext, 'R'eal, 'N'umeric, 'B'lob (none)
    };
    bool walk(quint32 root, const QString &table, bool isTable, QList<bool> *claimed);
    bool walkFreelist(QList<bool> *claimed, bool *whole);
    // The table among the broken ones whose columns every cell of `page`
    // fits; empty when none or more than one does.
    QString ownerOf(const QByteArray &page) const;

    sqlite3 *m_db;
    std::optional<ZantoSqlPageReader> m_pages;
    bool m_done = false;
    bool m_failed = false;
    QSet<QString> m_brokenTables;
    QHash<QString, QList<Column>> m_columns;
    QHash<QString, QList<quint32>> m_leaves;
};
