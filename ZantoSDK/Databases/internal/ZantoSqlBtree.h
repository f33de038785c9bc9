#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <algorithm>
#include <utility>

// SQLite's b-tree pages as the file holds them, for the code that reads
// pages SQLite's own trees no longer reach (the salvage, the rebuild of a
// store whose schema cannot be read). Every reader checks its bounds: a page
// whose layout does not hold answers false, never reads past its end.
namespace ZantoSqlBtree {

constexpr quint8 kIndexInterior = 0x02;
constexpr quint8 kTableInterior = 0x05;
constexpr quint8 kIndexLeaf = 0x0a;
constexpr quint8 kTableLeaf = 0x0d;

inline bool isTreePage(quint8 type)
{
    return type == kIndexInterior || type == kTableInterior || type == kIndexLeaf || type == kTableLeaf;
}

quint32 be16(const QByteArray &bytes, int at);
quint32 be32(const QByteArray &bytes, int at);
// A varint at `*at`, not past `end`; false when it runs past it.
bool varint(const QByteArray &bytes, int *at, int end, quint64 *value);

// Where a page's b-tree header starts: page 1 holds the file's header first.
inline int headerOffset(quint32 pageNo)
{
    return pageNo == 1 ? 100 : 0;
}

// A cell's payload: its local part and the first page of its overflow chain.
struct Cell
{
    qint64 rowid = 0; // table leaves only
    quint64 size = 0;
    int localAt = 0;
    int local = 0;
    quint32 overflow = 0;
};

// The cells that hold records on page `pageNo`: those of a leaf (table or
// index), or the entries of an index's interior page; false when its layout
// does not hold.
bool leafCells(const QByteArray &page, quint32 pageNo, int usable, QList<Cell> *cells);

// An interior page's children, left to right, the right child last, with
// the largest rowid each may hold (table interiors; the right child's is
// its parent's bound); false when its layout does not hold.
struct Child
{
    quint32 page = 0;
    qint64 highest = 0;
    bool bounded = false; // false: up to the parent's bound
};
bool interiorChildren(const QByteArray &page, quint32 pageNo, int usable, QList<Child> *children);

// A value as a record stores it.
struct Value
{
    int type = 5; // SQLITE_NULL
    qint64 integer = 0;
    double real = 0;
    QByteArray bytes; // text (UTF-8) or blob
};
// The values of a record; false when it does not parse.
bool decodeRecord(const QByteArray &payload, QList<Value> *values);

// A column's affinity from its declared type: 'I'nteger, 'T'ext, 'R'eal,
// 'N'umeric or 'B'lob (none).
char affinityOf(const QString &declared);
// How well `rows` fit a table whose columns have `affinity`: -1 when one
// does not fit as SQLite could have stored it there at all; else the rows
// that hold every column, and the rows whose values are all of the kind a
// column of its type is written with (text in a text column, an integer in
// an integer one). Rows written before columns were added hold fewer.
std::pair<int, int> fitOf(const QList<QList<Value>> &rows, const QList<char> &affinity);

// The rest of a payload, in a chain of overflow pages (each 4 bytes of link,
// then content); `readPage` answers a page, or false when it cannot be read.
template<typename ReadPage>
bool completePayload(QByteArray *payload, const Cell &cell, int usable, ReadPage &&readPage)
{
    QByteArray overflowPage;
    for (quint32 next = cell.overflow; quint64(payload->size()) < cell.size;) {
        if (next == 0 || !readPage(next, &overflowPage) || overflowPage.size() < usable)
            return false;
        const quint64 left = cell.size - quint64(payload->size());
        payload->append(overflowPage.mid(4, qsizetype(std::min<quint64>(quint64(usable - 4), left))));
        next = be32(overflowPage, 0);
    }
    return true;
}

} // namespace ZantoSqlBtree
