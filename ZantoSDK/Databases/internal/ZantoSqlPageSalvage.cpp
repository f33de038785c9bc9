/*
 * Rebuilds tables from raw pages when the database's trees cannot be trusted. scan() reads every
 * page once as the disk holds it, recording each sound tree page's type, the children interior
 * pages point to, the damaged pages, and the freelist when it holds together. carry() then grows a
 * tree from each tree page that no interior page or freelist points to, samples its rows to pick
 * the table of the new database whose column affinities they fit best, and writes the rows with
 * INSERT OR IGNORE. It estimates the rows lost from index trees whose entries match the carried
 * rows. scan() must run first: treePages() and carry() read the arrays it fills.
 */
#include "Databases/internal/ZantoSqlPageSalvage.h"

#include "Databases/internal/ZantoSqlInterrupt.h"
#include "Databases/internal/ZantoSqlLog.h"
#include "Databases/internal/ZantoSqlPageReader.h"
#include "Databases/internal/ZantoSqlRaw.h"

#include <QtCore/QSet>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>

using namespace Qt::Literals::StringLiterals;

namespace {

using namespace ZantoSqlBtree;
using Read = ZantoSqlPageReader::Read;
using Statement = ZantoSqlRawStatement;

// Rows looked at to tell a tree's table.
constexpr qsizetype kSampleRows = 200;
// At most this many leaves of each tree, and kSampleRows rows among them, decide its table.
constexpr int kSampleLeaves = 4;
// Entries looked at to tell an index tree's table.
constexpr qsizetype kSampleEntries = 40;

// Logs and returns a null statement on failure; every caller tests it before use.
Statement prepare(sqlite3 *db, const QString &sql)
{
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK) {
        ZCLOG_WARN(lcZantoSql).noquote() << "rebuild: prepare failed:" << sqlite3_errmsg(db) << "in:" << sql;
        sqlite3_finalize(stmt);
        return nullptr;
    }
    return Statement(stmt);
}

QString text(sqlite3_stmt *stmt, int column)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, column)));
}

// A table of the new file: its columns and their affinities, in the order
// its rows store them.
struct Table
{
    QString name;
    QStringList columns;
    // From each column's declared type, in the table's column order.
    QList<char> affinity; // 'I', 'T', 'R', 'N' or 'B' (none)
    // Set only when the primary key is one column declared INTEGER; carry() binds it from the
    // cell's rowid, not the record.
    QString rowidAlias;
    // Its indexes that hold every row: their columns' places in a row.
    QList<QList<int>> indexes;
    // Derived from other rows (the search index's tables, the schema's
    // own): its trees are recognised, never carried.
    bool derived = false;
};

// The tables of `db`, those derived from others (the tables that hold a
// virtual table's data, the schema's own) marked.
QList<Table> tablesOf(sqlite3 *db)
{
    // Shadow tables (a virtual table's data) are kept but marked derived; names starting with
    // sqlite_ are left out here.
    QList<Table> tables;
    const Statement list = prepare(db, u"SELECT name, type FROM pragma_table_list WHERE schema = 'main' AND "
                                       "type IN ('table', 'shadow') AND name NOT LIKE 'sqlite_%'"_s);
    while (list && sqlite3_step(list.get()) == SQLITE_ROW) {
        Table table;
        table.name = text(list.get(), 0);
        table.derived = text(list.get(), 1) == u"shadow"_s;
        tables.append(table);
    }
    for (Table &table : tables) {
        const Statement info = prepare(db, u"PRAGMA main.table_info(%1)"_s.arg(zantoSqlQuotedName(table.name)));
        int keys = 0;
        QString integerKey;
        while (info && sqlite3_step(info.get()) == SQLITE_ROW) {
            const QString type = text(info.get(), 2);
            table.columns.append(text(info.get(), 1));
            table.affinity.append(affinityOf(type));
            // Column 5 is the column's place in the primary key, zero when it is not part of it.
            if (sqlite3_column_int(info.get(), 5) != 0) {
                ++keys;
                if (type.compare(u"INTEGER"_s, Qt::CaseInsensitive) == 0)
                    integerKey = table.columns.constLast();
            }
        }
        // A key over two columns leaves rowidAlias empty, even when one of them is INTEGER.
        if (keys == 1)
            table.rowidAlias = integerKey;
        const Statement indexes = prepare(db, u"PRAGMA main.index_list(%1)"_s.arg(zantoSqlQuotedName(table.name)));
        QStringList whole;
        while (indexes && sqlite3_step(indexes.get()) == SQLITE_ROW) {
            // Partial indexes do not hold every row, so they cannot count what was lost.
            if (sqlite3_column_int(indexes.get(), 4) == 0) // not partial
                whole.append(text(indexes.get(), 1));
        }
        for (const QString &index : std::as_const(whole)) {
            const Statement info = prepare(db, u"PRAGMA main.index_info(%1)"_s.arg(zantoSqlQuotedName(index)));
            QList<int> places;
            while (info && sqlite3_step(info.get()) == SQLITE_ROW)
                places.append(sqlite3_column_int(info.get(), 1));
            // Places later index the table's columns, so an index with a place of -1 (the rowid)
            // is not kept.
            if (!places.isEmpty() && !places.contains(-1))
                table.indexes.append(places);
        }
    }
    // The schema's own rows, from pages of its tree that the damage cut off.
    tables.append({u"sqlite_schema"_s, {u"type"_s, u"name"_s, u"tbl_name"_s, u"rootpage"_s, u"sql"_s}, {'T', 'T', 'T', 'I', 'T'}, {}, {}, true});
    return tables;
}

// Types must match exactly, so the integer 1 and the real 1.0 differ; two NULLs compare equal;
// text and blobs compare byte for byte.
bool sameValue(const Value &value, sqlite3_stmt *stmt, int column)
{
    const int type = sqlite3_column_type(stmt, column);
    if (type != value.type)
        return false;
    switch (type) {
    case SQLITE_INTEGER:
        return sqlite3_column_int64(stmt, column) == value.integer;
    case SQLITE_FLOAT:
        return sqlite3_column_double(stmt, column) == value.real;
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
        const int size = sqlite3_column_bytes(stmt, column);
        const void *bytes = type == SQLITE_TEXT ? static_cast<const void *>(sqlite3_column_text(stmt, column))
                                                : sqlite3_column_blob(stmt, column);
        return size == value.bytes.size() && (size == 0 || std::memcmp(bytes, value.bytes.constData(), size_t(size)) == 0);
    }
    default:
        return true;
    }
}

// SQLITE_TRANSIENT makes SQLite copy the bytes; any type not listed binds NULL.
void bindValue(sqlite3_stmt *stmt, int at, const Value &value)
{
    switch (value.type) {
    case SQLITE_INTEGER:
        sqlite3_bind_int64(stmt, at, value.integer);
        break;
    case SQLITE_FLOAT:
        sqlite3_bind_double(stmt, at, value.real);
        break;
    case SQLITE_TEXT:
        sqlite3_bind_text(stmt, at, value.bytes.constData(), int(value.bytes.size()), SQLITE_TRANSIENT);
        break;
    case SQLITE_BLOB:
        sqlite3_bind_blob(stmt, at, value.bytes.constData(), int(value.bytes.size()), SQLITE_TRANSIENT);
        break;
    default:
        sqlite3_bind_null(stmt, at);
    }
}

} // namespace

ZantoSqlPageSalvage::ZantoSqlPageSalvage(const ZantoSqlPageReader &pages)
    : m_pages(pages)
{
}

// A page that fails its checksum or lies past the file's end reads as false, so leaves and
// overflow pages come only from sound pages.
bool ZantoSqlPageSalvage::read(quint32 pageNo, QByteArray *page) const
{
    bool sound = false;
    return m_pages.readAsItIs(pageNo, page, &sound) == Read::Page && sound;
}

bool ZantoSqlPageSalvage::scan()
{
    if (!m_pages.isValid())
        return false;
    m_count = m_pages.pageCount();
    m_usable = m_pages.usableSize();
    // Sized one past the count so page numbers index them directly; slot 0 is unused. A zero type
    // means not a sound tree page.
    m_types = QByteArray(qsizetype(m_count) + 1, '\0');
    m_referenced = QBitArray(qsizetype(m_count) + 1);
    m_free = QBitArray(qsizetype(m_count) + 1);
    QByteArray page;
    for (quint32 pageNo = 1; pageNo <= m_count; ++pageNo) {
        // Interruption is checked every 1024 pages.
        if (pageNo % 1024 == 0 && ZantoSqlInterrupt::quitting())
            return false;
        bool sound = false;
        const Read read = m_pages.readAsItIs(pageNo, &page, &sound);
        // A read that kept failing without damage ends the scan: nothing is known then.
        if (read == Read::Failed)
            return false;
        if (read != Read::Page)
            continue; // past the file's end
        if (!sound) {
            m_damaged.append(pageNo);
            continue;
        }
        const quint8 type = quint8(page[headerOffset(pageNo)]);
        if (!isTreePage(type))
            continue;
        QList<Child> children;
        if (type == kTableInterior || type == kIndexInterior) {
            // An interior page whose children do not parse keeps type zero: it is not a tree page,
            // and its children stay unreferenced, so carry() starts trees from them.
            if (!interiorChildren(page, pageNo, m_usable, &children))
                continue;
            QList<quint32> &below = m_children[pageNo];
            for (const Child &child : std::as_const(children)) {
                // Child numbers outside 1..m_count are dropped.
                if (child.page < 1 || child.page > m_count)
                    continue;
                m_referenced.setBit(child.page);
                below.append(child.page);
            }
        }
        m_types[pageNo] = char(type);
    }
    m_freeWhole = walkFreelist();
    ZCLOG_WARN(lcZantoSql) << "rebuild:" << m_count << "pages read," << m_damaged.size()
                           << "fail their checksums; the list of free pages"
                           << (m_freeWhole ? "reads whole" : "cannot be read whole");
    return true;
}

// Counts the pages with a type set; slot 0 and non-tree pages hold zero and are subtracted.
qint64 ZantoSqlPageSalvage::treePages() const
{
    return m_types.size() - m_types.count('\0');
}

// True only when the whole chain checks out; m_free is replaced only then and otherwise stays all
// clear.
bool ZantoSqlPageSalvage::walkFreelist()
{
    // As the salvage reads it (ZantoSqlOrphanLeaves): what page 1 and the
    // list's pages say, when it holds together.
    QByteArray page;
    bool sound = true;
    if (m_pages.readAsItIs(1, &page, &sound) != Read::Page)
        return false;
    // Page 1 holds the first trunk's number at offset 32 and the total number of free pages at 36.
    quint32 trunk = be32(page, 32);
    qint64 left = be32(page, 36);
    // A trunk spends 8 bytes on its next pointer and leaf count, then 4 bytes a leaf: 4096 usable
    // bytes hold 1022.
    const qint64 perTrunk = m_usable / 4 - 2;
    QBitArray free(qsizetype(m_count) + 1);
    while (trunk != 0) {
        // The chain is rejected at a trunk out of range, met twice (a loop), also a tree's child,
        // unreadable, or past the total count.
        if (left <= 0 || trunk < 2 || trunk > m_count || free.testBit(trunk) || m_referenced.testBit(trunk)
            || m_pages.readAsItIs(trunk, &page, &sound) != Read::Page)
            return false;
        const qint64 count = be32(page, 4);
        // A trunk may not list more leaves than it fits, nor more than the total leaves after
        // counting itself.
        if (count > perTrunk || count > left - 1)
            return false;
        free.setBit(trunk);
        for (int i = 0; i < int(count); ++i) {
            const quint32 leaf = be32(page, 8 + 4 * i);
            if (leaf < 2 || leaf > m_count || free.testBit(leaf) || m_referenced.testBit(leaf))
                return false;
            free.setBit(leaf);
        }
        // A total of 5 with a first trunk of 3 leaves leaves 1: the next trunk must list none and
        // end the chain.
        left -= 1 + count;
        trunk = be32(page, 0);
    }
    // A count left over means the chain ended before the total was reached.
    if (left != 0)
        return false;
    m_free = free;
    return true;
}

// Depth-first from `root` through the children scan() recorded; `seen` is shared across calls, so
// each page joins at most one tree. A child out of range, already seen or not a sound tree page
// counts as damaged. The root's type decides whether it is a table tree.
ZantoSqlPageSalvage::Tree ZantoSqlPageSalvage::treeFrom(quint32 root, QBitArray *seen) const
{
    Tree tree;
    tree.root = root;
    const quint8 rootType = quint8(m_types.at(root));
    tree.table = rootType == kTableInterior || rootType == kTableLeaf;
    QList<quint32> pending{root};
    while (!pending.isEmpty()) {
        const quint32 pageNo = pending.takeLast();
        if (pageNo < 1 || pageNo > m_count || seen->testBit(pageNo) || m_types.at(pageNo) == 0) {
            ++tree.damaged;
            continue;
        }
        seen->setBit(pageNo);
        const quint8 type = quint8(m_types.at(pageNo));
        if (type == kTableLeaf || type == kIndexLeaf) {
            tree.leaves.append(pageNo);
            continue;
        }
        tree.interior.append(pageNo);
        const QList<quint32> below = m_children.value(pageNo);
        // Pushed in reverse so the stack yields children left to right, keeping leaves in key
        // order.
        for (auto it = below.crbegin(); it != below.crend(); ++it)
            pending.append(*it);
    }
    return tree;
}

// Appends to `rows` until it holds `most` values in all, counting earlier calls' rows too; an
// unreadable page adds nothing and counts nothing.
void ZantoSqlPageSalvage::records(quint32 pageNo, Rows *rows, qsizetype most) const
{
    QByteArray page;
    QList<Cell> cells;
    if (!read(pageNo, &page) || !leafCells(page, pageNo, m_usable, &cells))
        return;
    for (const Cell &cell : std::as_const(cells)) {
        if (rows->values.size() >= most)
            return;
        QByteArray payload = page.mid(cell.localAt, cell.local);
        QList<Value> values;
        // Overflow pages are read through read(), so a damaged one makes the cell unreadable.
        if (!completePayload(&payload, cell, m_usable, [this](quint32 n, QByteArray *into) { return read(n, into); })
            || !decodeRecord(payload, &values)) {
            ++rows->unreadable; // an overflow page is damaged
            continue;
        }
        rows->rowids.append(cell.rowid);
        rows->values.append(values);
    }
}

ZantoSqlSalvage::Count ZantoSqlPageSalvage::carry(sqlite3 *to, const QStringList &tables,
                                                  QHash<QString, ZantoSqlSalvage::Count> *byTable)
{
    ZantoSqlSalvage::Count total;
    // The destination's tables: their affinities decide where a tree's rows go.
    const QList<Table> known = tablesOf(to);
    // Every tree, from the pages that no sound interior page points to (page
    // 1 holds the schema's own tree).
    QBitArray seen(qsizetype(m_count) + 1);
    QList<Tree> trees;
    for (quint32 pageNo = 2; pageNo <= m_count; ++pageNo) {
        if (m_types.at(pageNo) != 0 && !m_referenced.testBit(pageNo) && !m_free.testBit(pageNo))
            trees.append(treeFrom(pageNo, &seen));
    }
    // Each table tree to the table its rows fit.
    QHash<QString, QList<Tree>> ofTable;
    int ambiguous = 0;
    QList<const Tree *> indexTrees;
    // Only undamaged index trees are kept, to count lost rows against later.
    for (const Tree &tree : std::as_const(trees)) {
        if (!tree.table) {
            if (tree.damaged == 0)
                indexTrees.append(&tree);
            continue;
        }
        Rows sample;
        // Rows of up to kSampleLeaves leaves, kSampleRows in all.
        for (qsizetype i = 0; i < std::min<qsizetype>(tree.leaves.size(), kSampleLeaves); ++i)
            records(tree.leaves.at(i), &sample, kSampleRows);
        if (sample.values.isEmpty())
            continue; // no rows, or none readable
        // The best fit; at a tie, a table whose rows are the user's before a
        // derived one.
        const Table *best = nullptr;
        std::pair<int, int> bestFit{-1, -1};
        bool tie = false;
        for (const Table &table : known) {
            // A negative first part means the rows cannot be the table's; otherwise a larger pair,
            // compared first by its first part, is a better fit.
            const std::pair<int, int> fit = fitOf(sample.values, table.affinity);
            if (fit.first < 0)
                continue;
            // A user table equal to a derived best replaces it; two user tables equal set `tie`; a
            // later better fit clears it.
            if (!best || fit > bestFit || (fit == bestFit && best->derived && !table.derived)) {
                bestFit = fit;
                best = &table;
                tie = false;
            } else if (fit == bestFit && !best->derived && !table.derived) {
                tie = true;
            }
        }
        // A tree whose best fit is derived is dropped without a warning.
        if (!best || best->derived) {
            if (!best)
                ZCLOG_WARN(lcZantoSql) << "rebuild: a tree of" << tree.leaves.size() << "leaves from page"
                                       << tree.root << "fits none of the tables";
            continue; // no rows of the user's
        }
        if (tie) {
            ZCLOG_WARN(lcZantoSql) << "rebuild: a tree of" << tree.leaves.size() << "leaves from page" << tree.root
                                   << "fits two tables alike - its rows are not carried";
            // Its leaves and damaged pages count as damage that may have held any table's rows.
            ambiguous += tree.leaves.size() + tree.damaged;
            continue;
        }
        ofTable[best->name].append(tree);
    }
    // Damaged pages nobody's tree points to could have held any table's rows.
    int unknownDamage = ambiguous;
    // Damaged pages that no sound interior page points to, page 1 aside.
    for (const quint32 pageNo : std::as_const(m_damaged)) {
        if (pageNo != 1 && !m_referenced.testBit(pageNo))
            ++unknownDamage;
    }

    for (const QString &name : tables) {
        const auto table = std::find_if(known.cbegin(), known.cend(), [&](const Table &t) { return t.name == name; });
        ZantoSqlSalvage::Count count;
        // A table asked for that the destination lacks gets an empty count.
        if (table == known.cend()) {
            (*byTable)[name] = count;
            continue;
        }
        QList<Tree> mine = ofTable.value(name);
        // Largest tree first, so when the freelist cannot be read whole only the largest is kept.
        std::sort(mine.begin(), mine.end(), [](const Tree &a, const Tree &b) { return a.leaves.size() > b.leaves.size(); });
        if (!m_freeWhole && mine.size() > 1) {
            ZCLOG_WARN(lcZantoSql).noquote() << "rebuild:" << mine.size() - 1 << "more trees fit" << name
                                            << "but the list of free pages cannot be read whole: they may be freed"
                                               " pages, and are not carried";
            mine.erase(mine.begin() + 1, mine.end());
            count.lostExact = false;
        }
        // One statement per number of columns a row stores: a row written
        // before columns were added gets their defaults.
        std::map<qsizetype, Statement> inserts;
        // Cached per stored column count. For columns (id INTEGER PRIMARY KEY, a, b, c) and a row
        // storing 2 values, the names are id and a, giving INSERT OR IGNORE INTO main."t"
        // (rowid,"id","a") VALUES (?,?,?); b and c take their defaults.
        const auto insertFor = [&](qsizetype stored) -> sqlite3_stmt * {
            Statement &insert = inserts[stored];
            if (!insert) {
                QStringList names;
                for (qsizetype i = 0; i < table->columns.size(); ++i) {
                    if (i < stored || table->columns.at(i) == table->rowidAlias)
                        names.append(zantoSqlQuotedName(table->columns.at(i)));
                }
                // OR IGNORE skips a row whose rowid or unique key already exists;
                // sqlite3_changes() then adds 0 to kept.
                insert = prepare(to, u"INSERT OR IGNORE INTO main.%1 (rowid%2) VALUES (?%3)"_s.arg(
                                         zantoSqlQuotedName(name), names.isEmpty() ? QString() : u","_s + names.join(u','),
                                         u",?"_s.repeated(names.size())));
            }
            return insert.get();
        };
        QSet<qint64> carried;
        int damagedBelow = 0;
        for (const Tree &tree : std::as_const(mine)) {
            damagedBelow += tree.damaged;
            for (const quint32 leaf : tree.leaves) {
                // Quitting marks the count failed as a read failure, and the failure path below
                // returns at once.
                if (ZantoSqlInterrupt::quitting()) {
                    count.failed = count.readFailed = true;
                    break;
                }
                Rows rows;
                records(leaf, &rows, std::numeric_limits<qsizetype>::max());
                count.lost += rows.unreadable;
                for (qsizetype r = 0; r < rows.values.size(); ++r) {
                    const QList<Value> &values = rows.values.at(r);
                    bool decodes = true;
                    // One column whose text does not decode drops the whole row as undecodable.
                    for (qsizetype i = 0; i < values.size() && decodes; ++i) {
                        decodes = values.at(i).type != SQLITE_TEXT
                            || ZantoSqlSalvage::decodesText(name, table->columns.at(i), values.at(i).bytes);
                    }
                    if (!decodes) {
                        ++count.undecodable;
                        continue;
                    }
                    sqlite3_stmt *insert = insertFor(values.size());
                    if (!insert) {
                        count.failed = true;
                        break;
                    }
                    // The cached statement is reused: placeholder 1 is the rowid, then each named
                    // column in insertFor()'s order.
                    sqlite3_reset(insert);
                    sqlite3_clear_bindings(insert);
                    sqlite3_bind_int64(insert, 1, rows.rowids.at(r));
                    int at = 2;
                    for (qsizetype i = 0; i < table->columns.size(); ++i) {
                        if (table->columns.at(i) == table->rowidAlias)
                            sqlite3_bind_int64(insert, at++, rows.rowids.at(r));
                        else if (i < values.size())
                            bindValue(insert, at++, values.at(i));
                    }
                    if (sqlite3_step(insert) != SQLITE_DONE) {
                        ZCLOG_WARN(lcZantoSql).noquote() << "rebuild: writing a row of" << name << "failed:"
                                                        << sqlite3_errmsg(to);
                        count.failed = true;
                        break;
                    }
                    count.kept += sqlite3_changes(to);
                    // The rowid is noted even when the insert was ignored.
                    carried.insert(rows.rowids.at(r));
                }
                if (count.failed)
                    break;
            }
            if (count.failed)
                break;
        }
        // A failure stores this table's count and returns the total at once; later tables are not
        // written.
        if (count.failed) {
            (*byTable)[name] = count;
            total.failed = true;
            return total;
        }
        // What could not be read: the rows an index of the table holds that
        // are not carried. An index tree is the table's when its entries
        // hold the carried rows' values.
        bool counted = false;
        // An index tree is taken as this table's when at least 9 in 10 of its sampled entries that
        // end in a carried rowid match that row: 18 of 20 passes (180 ≥ 180), 17 fails.
        for (const QList<int> &places : table->indexes) {
            QStringList columns;
            for (const int place : places)
                columns.append(zantoSqlQuotedName(table->columns.at(place)));
            const Statement row = prepare(
                to, u"SELECT %1 FROM main.%2 WHERE rowid = ?"_s.arg(columns.join(u','), zantoSqlQuotedName(name)));
            if (!row)
                continue;
            for (const Tree *index : std::as_const(indexTrees)) {
                Rows entries;
                for (qsizetype i = 0; i < index->leaves.size() && entries.values.size() < kSampleEntries; ++i)
                    records(index->leaves.at(i), &entries, kSampleEntries);
                int matched = 0;
                int compared = 0;
                for (const QList<Value> &entry : std::as_const(entries.values)) {
                    // An entry must hold exactly the index's columns plus an integer rowid.
                    if (entry.size() != places.size() + 1 || entry.constLast().type != SQLITE_INTEGER
                        || !carried.contains(entry.constLast().integer))
                        continue;
                    ++compared;
                    sqlite3_reset(row.get());
                    sqlite3_bind_int64(row.get(), 1, entry.constLast().integer);
                    bool same = sqlite3_step(row.get()) == SQLITE_ROW;
                    for (qsizetype i = 0; same && i < places.size(); ++i)
                        same = sameValue(entry.at(i), row.get(), int(i));
                    matched += same ? 1 : 0;
                }
                if (compared == 0 || matched * 10 < compared * 9)
                    continue;
                // Every entry of it: its leaves' and its interior pages'.
                QSet<qint64> held;
                Rows all;
                // Interior pages of an index tree hold entries too, so they are read as well.
                for (const quint32 pageNo : index->leaves + index->interior)
                    records(pageNo, &all, std::numeric_limits<qsizetype>::max());
                for (const QList<Value> &entry : std::as_const(all.values)) {
                    if (!entry.isEmpty() && entry.constLast().type == SQLITE_INTEGER)
                        held.insert(entry.constLast().integer);
                }
                // Rowids the index holds but not carried, less those read but undecodable: 105
                // held, 100 carried and 2 undecodable give 3. The largest estimate wins.
                const qint64 missing = qint64((held - carried).size()) - count.undecodable;
                count.lost = std::max(count.lost, missing);
                counted = true;
            }
        }
        // Without an index to count by, what was lost is known only when no
        // damaged page may have held the table's rows.
        if (!counted && (damagedBelow > 0 || unknownDamage > 0))
            count.lostExact = false;
        (*byTable)[name] = count;
        total.kept += count.kept;
        total.lost += count.lost;
        total.undecodable += count.undecodable;
        total.lostExact = total.lostExact && count.lostExact;
    }
    return total;
}
