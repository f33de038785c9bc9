#include "Databases/internal/ZantoStoreHeader.h"

#include "Core/ZantoConfigUtil.h"
#include "Core/ZantoLog.h"
#include "Databases/ZantoDatabaseUtil.h"
#include "Databases/internal/ZantoSqlBtree.h"
#include "Databases/internal/ZantoSqlLayerFile.h"
#include "Databases/internal/ZantoSqlVfs.h"

#include <QtCore/QFileInfo>
#include <QtCore/QStringList>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <functional>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr char kMagic[16] = "SQLite format 3";
constexpr int kHeaderSize = 100;
constexpr int kLargestPage = 65536;
// New stores get this page size (ZantoSqlDatabase).
constexpr int kComponentPageSize = 2048;
// Pages past the first looked at to tell the page size by their checksums.
constexpr int kPagesLooked = 6;

quint32 be32(const uchar *at)
{
    return (quint32(at[0]) << 24) | (quint32(at[1]) << 16) | (quint32(at[2]) << 8) | quint32(at[3]);
}

void putBe32(uchar *at, quint32 value)
{
    at[0] = uchar(value >> 24);
    at[1] = uchar(value >> 16);
    at[2] = uchar(value >> 8);
    at[3] = uchar(value);
}

// What a header's bytes are, for the log and the host.
QString fieldOf(int byte)
{
    struct Field
    {
        int last;
        const char *name;
    };
    static constexpr Field kFields[] = {
        {15, "the file's signature"},         {17, "the page size"},
        {19, "the file format numbers"},      {20, "the bytes reserved per page"},
        {23, "the payload fractions"},        {27, "the change counter"},
        {31, "the page count"},               {35, "the first page of the free list"},
        {39, "the number of free pages"},     {43, "the schema cookie"},
        {47, "the schema format"},            {51, "the page cache size"},
        {55, "the auto-vacuum setting"},      {59, "the text encoding"},
        {63, "the user version"},             {67, "the incremental-vacuum setting"},
        {71, "the application id"},           {91, "the bytes kept for later versions"},
        {95, "the version the page count is valid for"}, {99, "the SQLite version that wrote it"},
    };
    for (const Field &field : kFields) {
        if (byte <= field.last)
            return QString::fromLatin1(field.name);
    }
    return u"the table of tables on page 1"_s;
}

uchar h0(const QByteArray &head, int at)
{
    return uchar(head.at(at));
}

bool validPageSize(int size)
{
    return size >= 512 && size <= kLargestPage && (size & (size - 1)) == 0;
}

// Whether `page` (page 2 or later) holds together as a b-tree page of
// `usable` bytes.
bool treePage(const QByteArray &page, int usable)
{
    if (page.size() < usable || usable < 480)
        return false;
    const quint8 type = quint8(page[0]);
    if (!ZantoSqlBtree::isTreePage(type))
        return false;
    const int header = type == ZantoSqlBtree::kTableLeaf || type == ZantoSqlBtree::kIndexLeaf ? 8 : 12;
    const int cells = int(ZantoSqlBtree::be16(page, 3));
    const int content = int(ZantoSqlBtree::be16(page, 5));
    return header + 2 * cells <= usable && (content == 0 || (content >= header + 2 * cells && content <= usable));
}

// Whether `page` could be page 2 of a file with auto-vacuum: a map of the
// pages after it, five bytes each, whose kinds are 1 to 5.
bool pointerMap(const QByteArray &page, int usable, qint64 pages)
{
    const qint64 entries = std::min<qint64>(usable / 5, pages - 2);
    for (qint64 i = 0; i < entries; ++i) {
        const quint8 kind = quint8(page[int(i * 5)]);
        if (kind < 1 || kind > 5)
            return false;
    }
    return true;
}

// The bytes each page reserves in a store without checksums, from its table
// leaves: the cells of a leaf are packed against the end of what a page
// may use. -1 when the leaves do not say.
int reserveFromLeaves(const QByteArray &head, int pageSize, qint64 pages)
{
    for (const int reserve : {0, ZantoSqlVfs::kChecksumBytes}) {
        for (qint64 k = 2; k <= std::min<qint64>(pages, kPagesLooked); ++k) {
            if (head.size() < k * pageSize)
                break;
            const QByteArray page = head.mid((k - 1) * pageSize, pageSize);
            QList<ZantoSqlBtree::Cell> cells;
            if (quint8(page[0]) != ZantoSqlBtree::kTableLeaf
                || !ZantoSqlBtree::leafCells(page, quint32(k), pageSize - reserve, &cells))
                continue;
            int end = 0;
            for (const ZantoSqlBtree::Cell &cell : std::as_const(cells))
                end = std::max(end, cell.localAt + cell.local + (cell.overflow ? 4 : 0));
            if (end == pageSize - reserve)
                return reserve;
        }
    }
    return -1;
}

// What the file around a header says of it.
struct Around
{
    int pageSize = 0;
    qint64 pages = 0;
    // The WAL holds frames: page counts and the free list may be newer
    // there than in the file.
    bool walFrames = false;
    // Page `n` as the file holds it; empty when it cannot be read.
    std::function<QByteArray(quint32)> page;
    // The highest schema version a build wrote that this one knows of.
    int userVersion = 0;
};

// Whether the free list that the header `h` names holds together in the
// file: each of its pages in the file, and as many as it counts.
bool freeListHolds(const uchar *h, const Around &around)
{
    quint32 trunk = be32(h + 32);
    qint64 left = be32(h + 36);
    const qint64 perTrunk = (around.pageSize - ZantoSqlVfs::kChecksumBytes) / 4 - 2;
    while (trunk != 0) {
        if (left <= 0 || trunk < 2 || trunk > around.pages)
            return false;
        const QByteArray page = around.page(trunk);
        if (page.size() != around.pageSize)
            return false;
        const qint64 count = ZantoSqlBtree::be32(page, 4);
        if (count > perTrunk || count > left - 1)
            return false;
        left -= 1 + count;
        trunk = ZantoSqlBtree::be32(page, 0);
    }
    return left == 0;
}

// Whether page 1 `p` is one this component writes, as far as its header and
// the start of its table of tables tell: each field that it writes the same
// always holds that value, those that change in use hold what they can.
bool asWritten(const uchar *p, const Around &around)
{
    const uchar *h = p;
    const int sizeWord = around.pageSize == kLargestPage ? 1 : around.pageSize;
    const uchar zeros[20] = {};
    const bool fixed = std::memcmp(h, kMagic, 16) == 0 && ((int(h[16]) << 8) | h[17]) == sizeWord
        && ((h[18] == 1 && h[19] == 1) || (h[18] == 2 && h[19] == 2)) && h[20] == ZantoSqlVfs::kChecksumBytes
        && h[21] == 64 && h[22] == 32 && h[23] == 32 && be32(h + 44) <= 4 && be32(h + 48) == 0
        && be32(h + 52) == 0 && be32(h + 56) <= 1 && be32(h + 64) == 0 && std::memcmp(h + 72, zeros, 20) == 0;
    if (!fixed)
        return false;
    // The pager writes the change counter and the version the page count is
    // valid for together; the counts and ids stay in their ranges.
    const quint32 version = be32(h + 96);
    if (be32(h + 24) != be32(h + 92) || be32(h + 60) > quint32(around.userVersion) || be32(h + 68) > 0x7fffffff || be32(h + 40) > 0xffffff
        || version < 3000000 || version >= 4000000)
        return false;
    if (!around.walFrames && (be32(h + 28) != around.pages || !freeListHolds(h, around)))
        return false;
    // The table of tables starts on this page.
    const quint8 type = p[100];
    if (type != ZantoSqlBtree::kTableLeaf && type != ZantoSqlBtree::kTableInterior)
        return false;
    const int header = type == ZantoSqlBtree::kTableLeaf ? 8 : 12;
    const int cells = (int(p[103]) << 8) | p[104];
    return 100 + header + 2 * cells <= around.pageSize - ZantoSqlVfs::kChecksumBytes;
}

// Sets each field of the header `h` that holds a value this component never
// writes to the one it does; answers the fields set.
QStringList mendFields(uchar *h, int pageSize, bool checksums, const QByteArray &head, qint64 pages)
{
    QStringList mended;
    const auto set = [&](int at, const uchar *bytes, int size, int field) {
        if (std::memcmp(h + at, bytes, size_t(size)) == 0)
            return;
        std::memcpy(h + at, bytes, size_t(size));
        mended.append(size == 1 ? u"%1 (byte %2 of page 1)"_s.arg(fieldOf(field)).arg(at)
                                : u"%1 (bytes %2-%3 of page 1)"_s.arg(fieldOf(field)).arg(at).arg(at + size - 1));
    };
    set(0, reinterpret_cast<const uchar *>(kMagic), 16, 0);
    const int sizeWord = pageSize == kLargestPage ? 1 : pageSize;
    const uchar size[2] = {uchar(sizeWord >> 8), uchar(sizeWord)};
    set(16, size, 2, 16);
    // Written and read with a WAL (2), or as a rollback-journal file a tool
    // left (1): both are SQLite's; anything else is neither.
    if (!((h[18] == 1 && h[19] == 1) || (h[18] == 2 && h[19] == 2))) {
        const uchar wal[2] = {2, 2};
        set(18, wal, 2, 18);
    }
    int reserve = h[20];
    if (checksums)
        reserve = ZantoSqlVfs::kChecksumBytes;
    else if (reserve != 0 && reserve != ZantoSqlVfs::kChecksumBytes)
        reserve = reserveFromLeaves(head, pageSize, pages);
    if (reserve >= 0) {
        const uchar byte = uchar(reserve);
        set(20, &byte, 1, 20);
    }
    const uchar fractions[3] = {64, 32, 32};
    set(21, fractions, 3, 21);
    // 0 in a file whose first tables are still only in its WAL.
    if (const quint32 format = be32(h + 44); format > 4) {
        uchar four[4];
        putBe32(four, 4);
        set(44, four, 4, 44);
    }
    // Auto-vacuum is never on: page 2 is then a page of the store, never a
    // map of the pages after it.
    const QByteArray page2 = head.mid(pageSize, pageSize);
    const int usable = pageSize - (h[20] <= 64 ? h[20] : 0);
    const bool storePage2 = page2.size() == pageSize && treePage(page2, usable)
        && (!checksums || ZantoSqlVfs::pageSound(reinterpret_cast<const uchar *>(page2.constData()), pageSize));
    const uchar zeros[20] = {};
    if (be32(h + 52) != 0 && storePage2 && !pointerMap(page2, usable, pages))
        set(52, zeros, 4, 52);
    if (be32(h + 52) == 0)
        set(64, zeros, 4, 64);
    // UTF-8, or 0 (UTF-8 too) before the first table was made.
    if (be32(h + 56) > 1) {
        uchar utf8[4];
        putBe32(utf8, 1);
        set(56, utf8, 4, 56);
    }
    set(72, zeros, 20, 72);
    return mended;
}

} // namespace

ZantoStoreHeader::Mend ZantoStoreHeader::mendBeforeOpen(const QString &path)
{
    Mend result;
    const qint64 fileSize = QFileInfo(path).size();
    if (fileSize < 512)
        return result; // new, or nothing in it to mend
    ZantoSqlLayerFile file;
    if (file.open(path) != SQLITE_OK)
        return result;
    // Held as a writer would hold it: a process that has the store open is
    // never written under, and none takes it meanwhile.
    if (const int rc = file.lock(SQLITE_LOCK_EXCLUSIVE); rc != SQLITE_OK) {
        ZLOG_DEBUG(u"the header of %1 is not looked at: the file is held (%2)"_s.arg(path).arg(rc));
        return result;
    }
    QByteArray head(int(std::min<qint64>(fileSize, qint64(kLargestPage) * kPagesLooked)), Qt::Uninitialized);
    for (qsizetype at = 0; at < head.size(); at += kLargestPage) {
        const int amount = int(std::min<qsizetype>(kLargestPage, head.size() - at));
        if (ZantoSqlVfs::readUnchecked(file.file(), head.data() + at, amount, at) != SQLITE_OK)
            return result;
    }
    const auto soundAt = [&](qint64 offset, int size) {
        return offset + size <= head.size()
            && ZantoSqlVfs::pageSound(reinterpret_cast<const uchar *>(head.constData()) + offset, size);
    };
    // The page size at which the pages after the first hold their
    // checksums: the store's, for certain. (A b-tree page, never zeros: a
    // stretch of zeros holds its checksum at any size.) The header's size is
    // tried first, then the component's. Without checksums, the header's.
    const int said = (int(h0(head, 16)) << 8) | int(h0(head, 17));
    QList<int> sizes{said == 1 ? kLargestPage : said, kComponentPageSize};
    for (int size = 512; size <= kLargestPage; size *= 2)
        sizes.append(size);
    int pageSize = 0;
    for (const int size : std::as_const(sizes)) {
        if (!validPageSize(size))
            continue;
        for (qint64 k = 2; k <= std::min<qint64>(fileSize / size, kPagesLooked) && pageSize == 0; ++k) {
            const qint64 at = (k - 1) * size;
            if (soundAt(at, size) && treePage(head.mid(at, size), size - ZantoSqlVfs::kChecksumBytes))
                pageSize = size;
        }
        if (pageSize > 0)
            break;
    }
    const bool checksums = pageSize > 0;
    uchar *h = reinterpret_cast<uchar *>(head.data());
    if (!checksums) {
        // A store of a build before checksums, or one a program rewrote: only
        // a file that is SQLite's, as far as its signature and first pages
        // tell, is mended.
        pageSize = said == 1 ? kLargestPage : said;
        if (!validPageSize(pageSize) || fileSize % pageSize != 0)
            pageSize = kComponentPageSize;
        int signature = 0;
        for (int i = 0; i < 16; ++i)
            signature += h[i] == uchar(kMagic[i]) ? 1 : 0;
        const int usable = pageSize - (h[20] == ZantoSqlVfs::kChecksumBytes ? h[20] : 0);
        if (signature < 12 || fileSize % pageSize != 0
            || (fileSize >= 2 * pageSize && !treePage(head.mid(pageSize, pageSize), usable)))
            return result;
    }
    const qint64 pages = fileSize / pageSize;
    QByteArray page1 = head.left(pageSize);
    uchar *p = reinterpret_cast<uchar *>(page1.data());
    QStringList mended;
    bool holdsChecksum = checksums && soundAt(0, pageSize);
    const bool walFrames = QFileInfo(path + u"-wal"_s).size() > 32;
    const Around around{pageSize, pages, walFrames, [&](quint32 n) {
                            QByteArray page(pageSize, Qt::Uninitialized);
                            const qint64 at = qint64(n - 1) * pageSize;
                            if (at + pageSize <= head.size())
                                return head.mid(at, pageSize);
                            return ZantoSqlVfs::readUnchecked(file.file(), page.data(), pageSize, at) == SQLITE_OK
                                ? page
                                : QByteArray();
                        },
                        std::max(ZantoDatabaseUtil::kCurrentVersion, ZantoConfigUtil::getDatabaseVersion())};
    if (checksums && !holdsChecksum) {
        // The flipped bit, among those the checksum points to: the one
        // whose flip leaves page 1 as this component writes it.
        QList<int> fitting;
        for (const int bit : ZantoSqlVfs::flippedBits(p, pageSize)) {
            p[bit / 8] ^= uchar(1 << (bit % 8));
            if (asWritten(p, around))
                fitting.append(bit);
            p[bit / 8] ^= uchar(1 << (bit % 8));
        }
        if (fitting.size() == 1) {
            const int bit = fitting.constFirst();
            p[bit / 8] ^= uchar(1 << (bit % 8));
            holdsChecksum = true;
            mended.append(u"%1 (byte %2 of page 1, one bit)"_s.arg(fieldOf(bit / 8)).arg(bit / 8));
        }
    }
    if (!holdsChecksum) {
        const QStringList fields = mendFields(p, pageSize, checksums, head, pages);
        // Set back to what was written, the page holds its checksum again.
        holdsChecksum = checksums && ZantoSqlVfs::pageSound(p, pageSize);
        mended.append(fields);
        result.pageDamaged = checksums && !holdsChecksum;
    }
    result.whole = checksums && holdsChecksum && !mended.isEmpty();
    // Without a WAL to say otherwise, the file holds every page the header
    // counts (the last close cut it to that): fewer, and it was cut short.
    const quint32 counted = be32(p + 28);
    const bool countValid = counted != 0 && be32(p + 24) == be32(p + 92);
    if (!walFrames && countValid && counted > pages) {
        result.pagesMissing = counted - pages;
        putBe32(p + 28, quint32(pages));
        ZLOG_WARN(u"the message database %1 holds %2 pages, its header counts %3: it was cut short, and is read "
                  "as far as it goes"_s.arg(path).arg(pages).arg(counted));
    }
    if (mended.isEmpty() && result.pagesMissing == 0)
        return {};
    result.mended = mended.join(u", "_s);
    // A page that holds its checksum is written whole (the layer seals it);
    // one that does not keeps its damage, only the header is written.
    int rc = file.file()->pMethods->xWrite(file.file(), page1.constData(), holdsChecksum ? pageSize : kHeaderSize, 0);
    if (rc == SQLITE_OK)
        rc = file.file()->pMethods->xSync(file.file(), SQLITE_SYNC_FULL);
    if (rc != SQLITE_OK) {
        ZLOG_ERROR(u"the header of the message database %1 could not be mended (%2): %3"_s.arg(
            path, QString::fromUtf8(sqlite3_errstr(rc)), result.mended));
        return {};
    }
    if (!mended.isEmpty())
        ZLOG_WARN(u"page 1 of the message database %1 was changed on the disk: %2 mended from what this component "
                  "writes%3"_s.arg(path, result.mended,
                                   result.pageDamaged ? u"; the page still fails its checksum"_s : QString()));
    return result;
}
