#pragma once

#include "Databases/internal/ZantoSqlBtree.h"
#include "Databases/internal/ZantoSqlSalvage.h"

#include <QtCore/QBitArray>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

class ZantoSqlPageReader;
struct sqlite3;

// The rows of a store whose schema cannot be read, found page by page: the
// component knows its tables (the new file made from its scripts), the file
// holds their trees. Every page is read once; a tree is a page no sound
// interior page points to and that is not free, with what it reaches. Each
// tree of a table goes to the one of the component's tables whose columns
// all its rows fit (strictly typed where that tells two apart); a tree that
// fits none, or two alike, is left. Then the rows of each table's trees are
// carried, and what could not be read is counted through an index tree of
// the table that reads whole.
//
// Only pages that hold their checksums are read for what they say (a store
// without checksums: every page). While the list of free pages cannot be
// read whole, only the largest tree of a table is carried: another may be
// pages freed with rows deleted long ago.
class ZantoSqlPageSalvage
{
public:
    explicit ZantoSqlPageSalvage(const ZantoSqlPageReader &pages);

    // Reads every page once. False when a read kept failing (not damage).
    bool scan();
    // The b-tree pages scan() found that hold their checksums.
    qint64 treePages() const;

    // Carries the rows of `tables` (tables of `to`, the store's schema made
    // anew) into `to`, each row under its rowid; `byTable` gets each table's
    // count. A write that fails stops it (`failed`).
    ZantoSqlSalvage::Count carry(sqlite3 *to, const QStringList &tables,
                                 QHash<QString, ZantoSqlSalvage::Count> *byTable);

private:
    struct Tree
    {
        quint32 root = 0;
        bool table = false;
        QList<quint32> leaves;   // sound leaves, left to right
        QList<quint32> interior; // sound interior pages (an index's hold entries)
        int damaged = 0;         // pages below it that cannot be read
    };
    struct Rows
    {
        QList<qint64> rowids;
        QList<QList<ZantoSqlBtree::Value>> values;
        int unreadable = 0;
    };
    bool read(quint32 pageNo, QByteArray *page) const;
    Tree treeFrom(quint32 root, QBitArray *seen) const;
    // The records on `pageNo` (its rows with their rowids, or an index's
    // entries), up to `most`.
    void records(quint32 pageNo, Rows *rows, qsizetype most) const;
    bool walkFreelist();

    const ZantoSqlPageReader &m_pages;
    quint32 m_count = 0;
    int m_usable = 0;
    QByteArray m_types; // the b-tree type of each page that holds its checksum; 0 otherwise
    QBitArray m_referenced;
    QBitArray m_free;
    bool m_freeWhole = false;
    QHash<quint32, QList<quint32>> m_children;
    // Pages that fail their checksum.
    QList<quint32> m_damaged;
};
