#pragma once

#include "Databases/internal/ZantoSqlBtree.h"
#include "Databases/internal/ZantoSqlPageReader.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <functional>
#include <optional>

struct sqlite3;

// The table leaves whose rows a salvage's seeks do not reach. Every tree of
// the database and the freelist are walked (the interior pages read, the
// leaves only counted, each with the rowids its parents let it hold):
// - a page left over that is a sound table leaf belongs to one of the
//   tables whose trees broke (a damaged page above it), and is given to
//   the one whose row format its rows fit;
// - a leaf of a table's own tree whose rowids fall in a range the salvage
//   stepped over (a seek cannot tell a sound leaf between two damaged ones)
//   is read again page by page.
// SQLite's SQL cannot reach these rows; their cells are decoded here.
class ZantoSqlOrphanLeaves
{
public:
    using Value = ZantoSqlBtree::Value;
    struct Row
    {
        qint64 rowid = 0;
        // In the table's column order; a row written before columns were
        // added has fewer.
        QList<Value> values;
        // On a leaf no tree reaches while the list of free pages could not
        // be read whole: it may be a row deleted long ago, on a freed page.
        bool unconfirmed = false;
    };
    // Rowids from `first` to `last`, both included.
    struct Range
    {
        qint64 first = 0;
        qint64 last = 0;
    };

    explicit ZantoSqlOrphanLeaves(sqlite3 *db);

    // Walks the trees once (later calls answer at once). False when a read
    // kept failing without damage: nothing is known then.
    bool find();

    // Calls `take` with every row that find() found for `table`: the rows of
    // its own tree's sound leaves that fall in `ranges`, then those of the
    // leaves no tree reaches that were given to it. False from `take` stops.
    // `unreadable` counts the rows whose content could not be read (an
    // overflow page that is damaged). False when a read kept failing.
    bool forEachRow(const QString &table, const QList<Range> &ranges, const std::function<bool(const Row &)> &take,
                    qint64 *unreadable) const;

private:
    // A table a leaf no tree reaches may belong to.
    struct Candidate
    {
        QList<char> affinity; // of each column (ZantoSqlBtree::affinityOf())
        bool derived = false;
    };
    // A leaf of a table's tree and the rowids its parents let it hold.
    struct Leaf
    {
        quint32 page = 0;
        qint64 first = 0;
        qint64 last = 0;
    };
    bool walk(quint32 root, const QString &table, bool isTable, QList<bool> *claimed);
    bool walkFreelist(QList<bool> *claimed, bool *whole);
    // The broken table whose columns the cells of `page` fit best; empty
    // when none does, two do alike, or a derived table fits them better.
    QString ownerOf(const QByteArray &page) const;
    bool takeRows(quint32 pageNo, const QList<Range> *ranges, const std::function<bool(const Row &)> &take,
                  qint64 *unreadable, bool *stopped) const;

    sqlite3 *m_db;
    std::optional<ZantoSqlPageReader> m_pages;
    bool m_done = false;
    bool m_failed = false;
    // The list of free pages was read whole: a page no tree reaches is not
    // a freed one.
    bool m_confirmed = true;
    QSet<QString> m_brokenTables;
    QHash<QString, Candidate> m_columns;
    QHash<QString, QList<quint32>> m_leaves;
    QHash<QString, QList<Leaf>> m_treeLeaves;
};
