#include "Databases/internal/ZantoSqlOrphanLeaves.h"

#include "Databases/internal/ZantoSqlLog.h"
#include "Databases/internal/ZantoSqlRaw.h"

#include <sqlite3.h>

#include <algorithm>
#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace {

using namespace ZantoSqlBtree;
using Statement = ZantoSqlRawStatement;
using Read = ZantoSqlPageReader::Read;

constexpr qint64 kFirstRowid = std::numeric_limits<qint64>::min();
constexpr qint64 kLastRowid = std::numeric_limits<qint64>::max();

Statement prepare(sqlite3 *db, const QByteArray &sql)
{
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr);
    return Statement(stmt);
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
    const auto leafOfTable = [&](const Leaf &leaf) {
        if (isTable)
            m_treeLeaves[table].append(leaf);
    };
    QList<Leaf> pending{{root, kFirstRowid, kLastRowid}};
    QByteArray page;
    QByteArray child;
    while (!pending.isEmpty()) {
        const Leaf at = pending.takeLast();
        const quint32 pageNo = at.page;
        if (pageNo < 1 || pageNo > m_pages->pageCount() || (*claimed)[pageNo]) {
            broken(); // a pointer out of the file, or to a page twice
            continue;
        }
        (*claimed)[pageNo] = true;
        const Read read = m_pages->read(pageNo, &page);
        if (read == Read::Failed)
            return false;
        const quint8 type = read == Read::Page ? quint8(page[headerOffset(pageNo)]) : 0;
        if (type == kTableLeaf || type == kIndexLeaf) {
            leafOfTable(at);
            continue;
        }
        QList<Child> children;
        if (read != Read::Page || !interiorChildren(page, pageNo, m_pages->usableSize(), &children)) {
            broken();
            continue;
        }
        // The rowids each child may hold: above its left neighbour's key, up
        // to its own.
        QList<Leaf> below;
        qint64 first = at.first;
        for (const Child &c : std::as_const(children)) {
            const qint64 last = c.bounded ? std::min(c.highest, at.last) : at.last;
            below.append({c.page, first, last});
            if (c.bounded)
                first = c.highest < kLastRowid ? std::max(first, c.highest + 1) : kLastRowid;
        }
        // Every leaf of a tree is at the same depth: once a child reads as a
        // leaf, its siblings are leaves too and are only counted.
        const bool leaves = m_pages->read(children.constFirst().page, &child) == Read::Page
            && (quint8(child[0]) == kTableLeaf || quint8(child[0]) == kIndexLeaf);
        for (const Leaf &c : std::as_const(below)) {
            if (leaves && c.page >= 1 && c.page <= m_pages->pageCount() && !(*claimed)[c.page]) {
                (*claimed)[c.page] = true;
                leafOfTable(c);
            } else {
                pending.append(c);
            }
        }
    }
    return true;
}

bool ZantoSqlOrphanLeaves::walkFreelist(QList<bool> *claimed, bool *whole)
{
    *whole = false;
    QByteArray page;
    bool sound = true;
    // Page 1's header names the list. A page of the list (page 1 too) that
    // fails its checksum is still taken for what it says when that holds
    // together: every page it names in the file and named once, as many as
    // page 1 counts. (A program that wrote the file without this layer
    // leaves the list's pages failing their checksums.)
    Read read = m_pages->readAsItIs(1, &page, &sound);
    if (read != Read::Page)
        return read != Read::Failed;
    bool damaged = !sound;
    quint32 trunk = be32(page, 32);
    qint64 left = be32(page, 36);
    const quint32 pages = m_pages->pageCount();
    const qint64 perTrunk = m_pages->usableSize() / 4 - 2;
    while (trunk != 0) {
        if (left <= 0 || trunk < 2 || trunk > pages || (*claimed)[trunk])
            return true;
        read = m_pages->readAsItIs(trunk, &page, &sound);
        if (read != Read::Page)
            return read != Read::Failed;
        damaged = damaged || !sound;
        const quint32 next = be32(page, 0);
        const qint64 count = be32(page, 4);
        if (count > perTrunk || count > left - 1 || next > pages)
            return true;
        QList<quint32> listed;
        for (int i = 0; i < int(count); ++i) {
            const quint32 leaf = be32(page, 8 + 4 * i);
            if (leaf < 2 || leaf > pages || leaf == trunk || (*claimed)[leaf])
                return true;
            listed.append(leaf);
        }
        (*claimed)[trunk] = true;
        for (const quint32 leaf : std::as_const(listed)) {
            if ((*claimed)[leaf])
                return true; // named twice
            (*claimed)[leaf] = true;
        }
        left -= 1 + count;
        trunk = next;
    }
    *whole = left == 0;
    if (*whole && damaged)
        ZCLOG_WARN(lcZantoSql) << "salvage: pages of the list of free pages do not match their checksums; what "
                                  "they say holds together and is taken";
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
        ZCLOG_WARN(lcZantoSql) << "salvage: the list of free pages cannot be read whole; rows no tree reaches"
                                  " are carried only where an index of their table still holds them";
    }
    m_confirmed = freelistWhole;
    // The broken tables, and as decoys the tables whose rows are derived
    // (a search index's, the schema's own): a leaf that fits one of those
    // best is none of the broken tables'.
    const auto candidate = [&](const QString &table, bool derived) {
        Candidate columns{{}, derived};
        const Statement info = prepare(
            m_db, "PRAGMA main.table_info(" + zantoSqlQuotedName(table).toUtf8() + ")");
        while (info && sqlite3_step(info.get()) == SQLITE_ROW)
            columns.affinity.append(
                affinityOf(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(info.get(), 2)))));
        m_columns.insert(table, columns);
    };
    {
        const Statement derived = prepare(m_db, "SELECT name FROM pragma_table_list WHERE schema = 'main' AND "
                                                "type = 'shadow'");
        while (derived && sqlite3_step(derived.get()) == SQLITE_ROW)
            candidate(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(derived.get(), 0))), true);
        m_columns.insert(u"sqlite_schema"_s, {{'T', 'T', 'T', 'I', 'T'}, true});
    }
    for (const QString &table : std::as_const(m_brokenTables)) {
        if (!m_columns.contains(table))
            candidate(table, false);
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
    if (!leafCells(page, 0, m_pages->usableSize(), &cells) || cells.isEmpty())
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
    // The table the rows fit best: every column held, then each value of
    // its column's type; at a tie, a broken table before a derived one.
    QString owner;
    std::pair<int, int> best{-1, -1};
    bool derived = false;
    bool tie = false;
    for (auto it = m_columns.cbegin(); it != m_columns.cend(); ++it) {
        const std::pair<int, int> fit = fitOf(records, it.value().affinity);
        if (fit.first < 0)
            continue;
        if (owner.isEmpty() || fit > best || (fit == best && derived && !it.value().derived)) {
            owner = it.key();
            best = fit;
            derived = it.value().derived;
            tie = false;
        } else if (fit == best && !derived && !it.value().derived) {
            tie = true;
        }
    }
    return tie || derived ? QString() : owner;
}

bool ZantoSqlOrphanLeaves::takeRows(quint32 pageNo, const QList<Range> *ranges,
                                    const std::function<bool(const Row &)> &take, qint64 *unreadable,
                                    bool *stopped) const
{
    QByteArray page;
    const Read read = m_pages->read(pageNo, &page);
    if (read == Read::Failed)
        return false;
    const int usable = m_pages->usableSize();
    QList<Cell> cells;
    if (read != Read::Page || quint8(page[0]) != kTableLeaf || !leafCells(page, pageNo, usable, &cells))
        return true; // a damaged leaf: its rows are the ones lost
    for (const Cell &cell : std::as_const(cells)) {
        if (ranges && std::none_of(ranges->cbegin(), ranges->cend(), [&](const Range &range) {
                return cell.rowid >= range.first && cell.rowid <= range.last;
            }))
            continue;
        QByteArray payload = page.mid(cell.localAt, cell.local);
        bool failed = false;
        const bool whole = completePayload(&payload, cell, usable, [&](quint32 number, QByteArray *into) {
            const Read more = m_pages->read(number, into);
            failed = failed || more == Read::Failed;
            return more == Read::Page;
        });
        if (failed)
            return false;
        Row row{cell.rowid, {}, !ranges && !m_confirmed};
        if (!whole || !decodeRecord(payload, &row.values)) {
            ++*unreadable;
            continue;
        }
        if (!take(row)) {
            *stopped = true;
            return true;
        }
    }
    return true;
}

bool ZantoSqlOrphanLeaves::forEachRow(const QString &table, const QList<Range> &ranges,
                                      const std::function<bool(const Row &)> &take, qint64 *unreadable) const
{
    if (!m_pages)
        return true; // find() found nothing
    bool stopped = false;
    // The table's own leaves first: they hold its rows as they are now.
    if (!ranges.isEmpty()) {
        for (const Leaf &leaf : m_treeLeaves.value(table)) {
            const bool inRange = std::any_of(ranges.cbegin(), ranges.cend(), [&](const Range &range) {
                return range.first <= leaf.last && range.last >= leaf.first;
            });
            if (inRange && !takeRows(leaf.page, &ranges, take, unreadable, &stopped))
                return false;
            if (stopped)
                return true;
        }
    }
    for (const quint32 pageNo : m_leaves.value(table)) {
        if (!takeRows(pageNo, nullptr, take, unreadable, &stopped))
            return false;
        if (stopped)
            return true;
    }
    return true;
}
