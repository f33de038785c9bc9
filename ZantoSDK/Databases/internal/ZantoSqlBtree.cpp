/*
 * Parses SQLite b-tree pages and records from raw bytes. The big-endian readers and the varint
 * decoder underlie leafCells and interiorChildren, which locate a page's cell payloads and child
 * pointers, and decodeRecord, which turns an assembled payload into typed values. affinityOf and
 * fitOf then judge how decoded rows match a table's declared column types. The page parsers answer
 * false rather than read past `usable` or the page's size.
 */
#include "Databases/internal/ZantoSqlBtree.h"

#include <sqlite3.h>

#include <cstring>

namespace ZantoSqlBtree {

namespace {

// The size of a value of serial type `type`; -1 for the reserved ones.
qint64 valueSize(quint64 type)
{
    // Types 0 to 9 have fixed sizes: 0 is NULL, 1 to 6 are integers of 1, 2, 3, 4, 6 and 8 bytes,
    // 7 is a float, and 8 and 9 are the constants 0 and 1. Types 10 and 11 are reserved. From 12
    // up, even types are blobs and odd ones are text of (type - 12) / 2 bytes, so type 19 is 3
    // bytes of text.
    static constexpr int kSizes[] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0, -1, -1};
    if (type < 12)
        return kSizes[type];
    return qint64((type - 12) / 2);
}

} // namespace

quint32 be16(const QByteArray &bytes, int at)
{
    // The caller keeps `at + 1` inside `bytes`; nothing is checked here.
    return (quint32(quint8(bytes[at])) << 8) | quint8(bytes[at + 1]);
}

quint32 be32(const QByteArray &bytes, int at)
{
    return (be16(bytes, at) << 16) | be16(bytes, at + 2);
}

bool varint(const QByteArray &bytes, int *at, int end, quint64 *value)
{
    quint64 v = 0;
    // The first eight bytes give 7 bits each, and a set high bit means more follow; a ninth byte
    // gives all 8 bits. Bytes 0x81 0x00 give (1 << 7) | 0 = 128. Reaching `end` before the last
    // byte answers false.
    for (int i = 0; i < 9; ++i) {
        if (*at >= end)
            return false;
        const quint8 byte = quint8(bytes[(*at)++]);
        if (i == 8) {
            *value = (v << 8) | byte;
            return true;
        }
        v = (v << 7) | (byte & 0x7f);
        if (!(byte & 0x80)) {
            *value = v;
            return true;
        }
    }
    return false;
}

bool leafCells(const QByteArray &page, quint32 pageNo, int usable, QList<Cell> *cells)
{
    const int header = headerOffset(pageNo);
    if (usable < 480 || page.size() < usable || header + 12 > usable)
        return false;
    const quint8 type = quint8(page[header]);
    // Index interior entries carry records, so they count; table interior cells hold only keys.
    if (type != kTableLeaf && type != kIndexLeaf && type != kIndexInterior)
        return false;
    const bool table = type == kTableLeaf;
    const bool interior = type == kIndexInterior;
    const int count = int(be16(page, header + 3));
    // Leaf headers are 8 bytes, and interior ones 12 with the right child's page. The 2-byte cell
    // pointers follow.
    const int pointersEnd = header + (interior ? 12 : 8) + 2 * count;
    if (pointersEnd > usable)
        return false;
    // These are SQLite's local-payload bounds for usable size U. With U = 4096, a table leaf keeps
    // up to 4061 bytes locally, and the least is 489.
    const int most = table ? usable - 35 : ((usable - 12) * 64 / 255) - 23;
    const int least = ((usable - 12) * 32 / 255) - 23;
    for (int i = 0; i < count; ++i) {
        int at = int(be16(page, header + (interior ? 12 : 8) + 2 * i));
        if (at < pointersEnd || at >= usable)
            return false;
        if (interior)
            at += 4; // the child's page, then the entry
        Cell cell;
        if (!varint(page, &at, usable, &cell.size))
            return false;
        if (table) {
            quint64 rowid = 0;
            if (!varint(page, &at, usable, &rowid))
                return false;
            cell.rowid = qint64(rowid);
        }
        cell.localAt = at;
        if (cell.size <= quint64(most)) {
            cell.local = int(cell.size);
        } else {
            // With U = 4096, a table cell of 5000 bytes gives k = 489 + (4511 % 4092) = 908. That
            // is within `most`, so 908 bytes stay on the page and the rest goes to overflow.
            const quint64 k = quint64(least) + (cell.size - quint64(least)) % quint64(usable - 4);
            cell.local = k <= quint64(most) ? int(k) : least;
        }
        const bool overflows = quint64(cell.local) < cell.size;
        // The local bytes and, when the cell overflows, the 4-byte first overflow page must both
        // fit.
        if (at + cell.local + (overflows ? 4 : 0) > usable)
            return false;
        if (overflows)
            cell.overflow = be32(page, at + cell.local);
        cells->append(cell);
    }
    return true;
}

bool interiorChildren(const QByteArray &page, quint32 pageNo, int usable, QList<Child> *children)
{
    const int header = headerOffset(pageNo);
    if (page.size() < usable || header + 12 > usable)
        return false;
    const quint8 type = quint8(page[header]);
    if (type != kTableInterior && type != kIndexInterior)
        return false;
    const int count = int(be16(page, header + 3));
    const int pointersEnd = header + 12 + 2 * count;
    if (pointersEnd > usable)
        return false;
    for (int i = 0; i < count; ++i) {
        int at = int(be16(page, header + 12 + 2 * i));
        if (at < pointersEnd || at + 4 > usable)
            return false;
        Child child;
        child.page = be32(page, at);
        at += 4;
        // A table interior cell holds a 4-byte child page, then a varint key: the largest rowid
        // under that child. An index interior cell's record is read by leafCells instead.
        if (type == kTableInterior) {
            quint64 key = 0;
            if (!varint(page, &at, usable, &key))
                return false;
            child.highest = qint64(key);
            child.bounded = true;
        }
        children->append(child);
    }
    // The right-most child's page sits in the header at offset 8. It is added last, with no bound
    // of its own.
    children->append({be32(page, header + 8), 0, false});
    return true;
}

bool decodeRecord(const QByteArray &payload, QList<Value> *values)
{
    int at = 0;
    quint64 headerSize = 0;
    // The header size counts its own varint, so it cannot be less than the bytes just read or more
    // than the payload.
    if (!varint(payload, &at, int(payload.size()), &headerSize) || headerSize > quint64(payload.size())
        || headerSize < quint64(at))
        return false;
    QList<quint64> types;
    while (at < int(headerSize)) {
        quint64 type = 0;
        if (!varint(payload, &at, int(headerSize), &type) || valueSize(type) < 0)
            return false;
        types.append(type);
    }
    qint64 body = qint64(headerSize);
    for (const quint64 type : std::as_const(types)) {
        const qint64 size = valueSize(type);
        if (body + size > payload.size())
            return false;
        Value value;
        const auto *b = reinterpret_cast<const unsigned char *>(payload.constData()) + body;
        if (type >= 1 && type <= 7) {
            // Integers are big-endian two's complement: starting from all ones when the top bit is
            // set sign-extends, so a 1-byte 0xFF gives -1. Type 7's 8 bytes are copied unchanged
            // as a double.
            quint64 bits = (b[0] & 0x80) && type != 7 ? ~quint64(0) : 0; // sign-extended
            for (qint64 i = 0; i < size; ++i)
                bits = (bits << 8) | b[i];
            if (type == 7) {
                value.type = SQLITE_FLOAT;
                std::memcpy(&value.real, &bits, sizeof bits);
            } else {
                value.type = SQLITE_INTEGER;
                value.integer = qint64(bits);
            }
        } else if (type == 8 || type == 9) {
            value.type = SQLITE_INTEGER;
            value.integer = type == 9 ? 1 : 0;
        } else if (type >= 12) {
            value.type = type % 2 ? SQLITE_TEXT : SQLITE_BLOB;
            value.bytes = payload.mid(body, size);
        }
        values->append(value);
        body += size;
    }
    // Bytes left over after the last value make the record fail.
    return body == payload.size();
}

char affinityOf(const QString &declared)
{
    using namespace Qt::Literals::StringLiterals;
    // The checks run in SQLite's order, so "FLOATING POINT" matches INT first and gives 'I', and
    // an empty type gives 'B'.
    const QString type = declared.toUpper();
    if (type.contains(u"INT"_s))
        return 'I';
    if (type.contains(u"CHAR"_s) || type.contains(u"CLOB"_s) || type.contains(u"TEXT"_s))
        return 'T';
    if (type.isEmpty() || type.contains(u"BLOB"_s))
        return 'B';
    if (type.contains(u"REAL"_s) || type.contains(u"FLOA"_s) || type.contains(u"DOUB"_s))
        return 'R';
    return 'N';
}

namespace {

// Whether a stored value fits a column of `affinity`: as SQLite could have
// stored a value there (`strict`: as a value of the column's type is).
bool fits(const Value &value, char affinity, bool strict)
{
    if (value.type == SQLITE_NULL)
        return true;
    switch (affinity) {
    case 'T':
        // Text affinity turns numbers into text as they are stored.
        return value.type == SQLITE_TEXT || (!strict && value.type == SQLITE_BLOB);
    case 'I':
        return value.type == SQLITE_INTEGER || (!strict && value.type != SQLITE_BLOB);
    case 'R':
    case 'N':
        return value.type == SQLITE_INTEGER || value.type == SQLITE_FLOAT || (!strict && value.type != SQLITE_BLOB);
    default:
        return true;
    }
}

} // namespace

std::pair<int, int> fitOf(const QList<QList<Value>> &rows, const QList<char> &affinity)
{
    int whole = 0;
    int strict = 0;
    for (const QList<Value> &values : rows) {
        // A row with fewer values than columns still counts, since such rows predate added
        // columns; a row with more values, or none, cannot fit at all.
        if (values.isEmpty() || values.size() > affinity.size())
            return {-1, -1};
        bool allStrict = true;
        for (qsizetype i = 0; i < values.size(); ++i) {
            if (!fits(values.at(i), affinity.at(i), false))
                return {-1, -1};
            allStrict = allStrict && fits(values.at(i), affinity.at(i), true);
        }
        // With affinity {I, T, T}, the rows {1, "a"} and {1, "a", "b"} give whole 1 and strict 2.
        whole += values.size() == affinity.size() ? 1 : 0;
        strict += allStrict ? 1 : 0;
    }
    return {whole, strict};
}

} // namespace ZantoSqlBtree
