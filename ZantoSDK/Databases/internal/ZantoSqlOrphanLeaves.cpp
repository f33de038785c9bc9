#include "Databases/internal/ZantoSqlOrphanLeaves.h"

#include "Databases/internal/ZantoSqlLog.h"
#include "Databases/internal/ZantoSqlRaw.h"

#include <sqlite3.h>

#include <cstring>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr quint8 kTableInterior = 0x05;
constexpr quint8 kIndexInterior = 0x02;
constexpr quint8 kTableLeaf = 0x0d;
constexpr quint8 kIndexLeaf = 0x0a;

quint32 be16(const QByteArray &page, int at)
{
    return (quint32(quint8(page[at])) << 8) | quint8(page[at + 1]);
}

quint32 be32(const QByteArray &page, int at)
{
    return (be16(page, at) << 16) | be16(page, at + 2);
}

// A varint at `at`, not past `end`; false when it runs past it.
bool varint(const QByteArray &bytes, int *at, int end, quint64 *value)
{
    quint64 v = 0;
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

// The size of a value of serial type `type`; -1 for the reserved ones.
qint64 valueSize(quint64 type)
{
    static constexpr int kSizes[] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0, -1, -1};
    if (type < 12)
        return kSizes[type];
    return qint64((type - 12) / 2);
}

using Statement = ZantoSqlRawStatement;

Statement prepare(sqlite3 *db, const QByteArray &sql)
{
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr);
    return Statement(stmt);
}

char affinityOf(const QString &declared)
{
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

// A table leaf's cell, its payload (local part and overflow) found.
struct Cell
{
    qint64 rowid = 0;
    quint64 size = 0;
    int localAt = 0;
    int local = 0;
    quint32 overflow = 0;
};

// The cells of a table leaf page; false when its layout does not hold.
bool cellsOf(const QByteArray &page, int usable, QList<Cell> *cells)
{
    if (quint8(page[0]) != kTableLeaf)
        return false;
    const int count = int(be16(page, 3));
    const int pointersEnd = 8 + 2 * count;
    if (pointersEnd > usable)
        return false;
    const int most = usable - 35;
    const int least = ((usable - 12) * 32 / 255) - 23;
    for (int i = 0; i < count; ++i) {
        int at = int(be16(page, 8 + 2 * i));
        if (at < pointersEnd || at >= usable)
            return false;
        Cell cell;
        quint64 rowid = 0;
        if (!varint(page, &at, usable, &cell.size) || !varint(page, &at, usable, &rowid))
            return false;
        cell.rowid = qint64(rowid);
        cell.localAt = at;
        if (cell.size <= quint64(most)) {
            cell.local = int(cell.size);
        } else {
            const quint64 k = quint64(least) + (cell.size - quint64(least)) % quint64(usable - 4);
            cell.local = k <= quint64(most) ? int(k) : least;
        }
        const bool overflows = quint64(cell.local) < cell.size;
        if (at + cell.local + (overflows ? 4 : 0) > usable)
            return false;
        if (overflows)
            cell.overflow = be32(page, at + cell.local);
        cells->append(cell);
    }
    return true;
}

// The values of a record; false when it does not parse.
bool decodeRecord(const QByteArray &payload, QList<ZantoSqlOrphanLeaves::Value> *values)
{
    int at = 0;
    quint64 headerSize = 0;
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
        ZantoSqlOrphanLeaves::Value value;
        const auto *b = reinterpret_cast<const unsigned char *>(payload.constData()) + body;
        if (type >= 1 && type <= 7) {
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
    return body == payload.size();
}

bool fits(const ZantoSqlOrphanLeaves::Value &value, char affinity)
{
    // Text affinity turns numbers into text as they are stored.
    return affinity != 'T' || (value.type != SQLITE_INTEGER && value.type != SQLITE_FLOAT);
}

} // namespace

ZantoSqlOrphanLeaves::ZantoSqlOrphanLeaves(sqlite3 *db)
    : m_db(db)
{
}

bool ZantoSqlOrphanLeaves::walk(quint32 root, const QString &table, bool isTable, QList<bool> *claimed)
{
    const auto broken = [&] {
        if (isTable)
            m_brokenTables.insert(table);
    };
    QList<quint32> pending{root};
    QByteArray page;
    while (!pending.isEmpty()) {
        const quint32 pageNo = pending.takeLast();
        if (pageNo < 1 || pageNo > m_pages->pageCount() || (*claimed)[pageNo]) {
            broken(); // a pointer out of the file, or to a page twice
            continue;
        }
        (*claimed)[pageNo] = true;
        const ZantoSqlPageReader::Read read = m_pages->read(pageNo, &page);
        if (read == ZantoSqlPageReader::Read::Failed)
            return false;
        const int header = pageNo == 1 ? 100 : 0;
        const quint8 type = read == ZantoSqlPageReader::Read::Page ? quint8(page[header]) : 0;
        if (type == kTableLeaf || type == kIndexLeaf)
            continue;
        if (type != kTableInterior && type != kIndexInterior) {
            broken();
            continue;
        }
        const int count = int(be16(page, header + 3));
        if (header + 12 + 2 * count > m_pages->usableSize()) {
            broken();
            continue;
        }
        QList<quint32> children;
        for (int i = 0; i < count; ++i) {
            const int at = int(be16(page, header + 12 + 2 * i));
            if (at + 4 > m_pages->usableSize()) {
                broken();
                continue;
            }
            children.append(be32(page, at));
        }
        children.append(be32(page, header + 8));
        // Every leaf of a tree is at the same depth: once a child reads as a
        // leaf, its siblings are leaves too and are only counted.
        QByteArray child;
        const bool leaves = m_pages->read(children.constFirst(), &child) == ZantoSqlPageReader::Read::Page
            && (quint8(child[0]) == kTableLeaf || quint8(child[0]) == kIndexLeaf);
        for (const quint32 c : std::as_const(children)) {
            if (leaves && c >= 1 && c <= m_pages->pageCount() && !(*claimed)[c])
                (*claimed)[c] = true;
            else
                pending.append(c);
        }
    }
    return true;
}

bool ZantoSqlOrphanLeaves::walkFreelist(QList<bool> *claimed, bool *whole)
{
    QByteArray page;
    if (m_pages->read(1, &page) != ZantoSqlPageReader::Read::Page) {
        *whole = false;
        return true;
    }
    quint32 trunk = be32(page, 32);
    qint64 left = be32(page, 36);
    *whole = true;
    while (trunk != 0 && left > 0) {
        if (trunk > m_pages->pageCount() || (*claimed)[trunk]) {
            *whole = false;
            return true;
        }
        (*claimed)[trunk] = true;
        --left;
        const ZantoSqlPageReader::Read read = m_pages->read(trunk, &page);
        if (read == ZantoSqlPageReader::Read::Failed)
            return false;
        if (read == ZantoSqlPageReader::Read::Damage) {
            *whole = false;
            return true;
        }
        const quint32 count = be32(page, 4);
        if (8 + qint64(count) * 4 > m_pages->usableSize()) {
            *whole = false;
            return true;
        }
        for (quint32 i = 0; i < count; ++i) {
            const quint32 leaf = be32(page, 8 + int(i) * 4);
            if (leaf >= 1 && leaf <= m_pages->pageCount())
                (*claimed)[leaf] = true;
            --left;
        }
        trunk = be32(page, 0);
    }
    return true;
}

bool ZantoSqlOrphanLeaves::find()
{
    if (m_done)
        return !m_failed;
    m_done = true;
    // Only now: the pages as they are after the rows read so far.
    m_pages.emplace(m_db);
    if (!m_pages->isValid()) {
        ZCLOG_WARN(lcZantoSql) << "salvage: the pages of the database cannot be read one by one";
        return true;
    }
    QList<bool> claimed(qsizetype(m_pages->pageCount()) + 1, false);
    // The schema's own tree, then every table's and index's.
    struct Tree
    {
        quint32 root;
        QString table;
        bool isTable;
    };
    QList<Tree> trees{{1, u"sqlite_schema"_s, false}};
    const Statement list = prepare(m_db, "SELECT type, tbl_name, rootpage FROM main.sqlite_schema WHERE rootpage > 0");
    while (list && sqlite3_step(list.get()) == SQLITE_ROW) {
        const QString table = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(list.get(), 1)));
        trees.append({quint32(sqlite3_column_int64(list.get(), 2)), table,
                      qstrcmp(reinterpret_cast<const char *>(sqlite3_column_text(list.get(), 0)), "table") == 0});
    }
    for (const Tree &tree : std::as_const(trees)) {
        if (!walk(tree.root, tree.table, tree.isTable, &claimed)) {
            m_failed = true;
            return false;
        }
    }
    if (m_brokenTables.isEmpty())
        return true;
    bool freelistWhole = false;
    if (!walkFreelist(&claimed, &freelistWhole)) {
        m_failed = true;
        return false;
    }
    if (!freelistWhole) {
        // A page left over may then be a freed one, with rows deleted long ago.
        ZCLOG_WARN(lcZantoSql) << "salvage: the list of free pages cannot be read whole; pages no tree reaches"
                                  " are not carried";
        return true;
    }
    for (const QString &table : std::as_const(m_brokenTables)) {
        QList<Column> columns;
        const Statement info = prepare(
            m_db, "PRAGMA main.table_info(" + zantoSqlQuotedName(table).toUtf8() + ")");
        while (info && sqlite3_step(info.get()) == SQLITE_ROW)
            columns.append({QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(info.get(), 1))),
                            affinityOf(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(info.get(), 2))))});
        m_columns.insert(table, columns);
    }
    QByteArray page;
    int orphans = 0;
    for (quint32 pageNo = 2; pageNo <= m_pages->pageCount(); ++pageNo) {
        if (claimed[pageNo])
            continue;
        const ZantoSqlPageReader::Read read = m_pages->read(pageNo, &page);
        if (read == ZantoSqlPageReader::Read::Failed) {
            m_failed = true;
            return false;
        }
        if (read != ZantoSqlPageReader::Read::Page || quint8(page[0]) != kTableLeaf)
            continue;
        const QString owner = ownerOf(page);
        if (owner.isEmpty()) {
            ZCLOG_WARN(lcZantoSql) << "salvage: page" << pageNo << "is a table leaf no tree reaches, of no table"
                                                                 " it can be told to belong to";
            continue;
        }
        m_leaves[owner].append(pageNo);
        ++orphans;
    }
    ZCLOG_WARN(lcZantoSql) << "salvage:" << orphans << "table leaves that damaged pages hid were found";
    return true;
}

QString ZantoSqlOrphanLeaves::ownerOf(const QByteArray &page) const
{
    QList<Cell> cells;
    if (!cellsOf(page, m_pages->usableSize(), &cells) || cells.isEmpty())
        return {};
    // The local part of each record holds its header, the column count.
    QList<QList<Value>> records;
    for (const Cell &cell : std::as_const(cells)) {
        if (cell.overflow != 0)
            continue; // what the local part holds of it is not a whole record
        QList<Value> values;
        if (!decodeRecord(page.mid(cell.localAt, cell.local), &values))
            return {};
        records.append(values);
    }
    // A table whose every column each row holds comes first; rows written
    // before columns were added to a table hold fewer.
    for (const bool exact : {true, false}) {
        QString owner;
        for (auto it = m_columns.cbegin(); it != m_columns.cend(); ++it) {
            bool all = !it.value().isEmpty();
            for (const QList<Value> &values : std::as_const(records)) {
                all = all && !values.isEmpty()
                    && (exact ? values.size() == it.value().size() : values.size() <= it.value().size());
                for (qsizetype i = 0; all && i < values.size(); ++i)
                    all = fits(values.at(i), it.value().at(i).affinity);
            }
            if (!all)
                continue;
            if (!owner.isEmpty())
                return {}; // fits two tables
            owner = it.key();
        }
        if (!owner.isEmpty())
            return owner;
    }
    return {};
}

bool ZantoSqlOrphanLeaves::forEachRow(const QString &table, const std::function<bool(const Row &)> &take,
                                      qint64 *unreadable) const
{
    if (!m_pages || !m_leaves.contains(table))
        return true; // find() gave it none
    QByteArray page;
    QByteArray overflowPage;
    const int usable = m_pages->usableSize();
    for (const quint32 pageNo : m_leaves.value(table)) {
        const ZantoSqlPageReader::Read read = m_pages->read(pageNo, &page);
        if (read == ZantoSqlPageReader::Read::Failed)
            return false;
        QList<Cell> cells;
        if (read != ZantoSqlPageReader::Read::Page || !cellsOf(page, usable, &cells))
            continue; // read sound a moment ago
        for (const Cell &cell : std::as_const(cells)) {
            QByteArray payload = page.mid(cell.localAt, cell.local);
            bool whole = true;
            // The rest in a chain of overflow pages, each 4 bytes of link
            // and then content.
            for (quint32 next = cell.overflow; whole && quint64(payload.size()) < cell.size;) {
                const ZantoSqlPageReader::Read more = next != 0 ? m_pages->read(next, &overflowPage)
                                                                : ZantoSqlPageReader::Read::Damage;
                if (more == ZantoSqlPageReader::Read::Failed)
                    return false;
                whole = more == ZantoSqlPageReader::Read::Page;
                if (whole) {
                    payload += overflowPage.mid(4, qsizetype(std::min<quint64>(quint64(usable - 4),
                                                                               cell.size - quint64(payload.size()))));
                    next = be32(overflowPage, 0);
                }
            }
            Row row{cell.rowid, {}};
            if (!whole || !decodeRecord(payload, &row.values)) {
                ++*unreadable;
                continue;
            }
            if (!take(row))
                return true;
        }
    }
    return true;
}
