#include "Databases/internal/ZantoSqlVfs.h"

#include "Databases/internal/ZantoSqlInterrupt.h"
#include "Databases/internal/ZantoSqlLog.h"
#include "Databases/internal/ZantoSqlWalCheck.h"
#include "Databases/internal/ZantoStoreHistory.h"

#include <QtCore/QString>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

constexpr const char *kName = "zanto";
constexpr int kFrameHeaderSize = 24;
constexpr sqlite3_int64 kWalHeaderSize = 32;
constexpr int kChecksumBytes = ZantoSqlVfs::kChecksumBytes;
constexpr char kHeaderMagic[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
// The unix layer takes at most 128 KB less one byte per write (it masks the
// length), so the gathered frames go out in pieces of at most 64 KB, and a
// transaction larger than that streams them as it goes.
constexpr size_t kMaxWrite = size_t(64) << 10;
constexpr size_t kMaxPending = kMaxWrite;

struct File
{
    sqlite3_file base; // first: SQLite sees a File as a sqlite3_file
    sqlite3_file *real = nullptr;
    bool isWal = false;
    // The main database file: its name as the pager passed it (the key the
    // pager's WAL finds it by) and the WAL while that is open.
    const char *dbName = nullptr;
    File *wal = nullptr;
    // The WAL: its database file, and the writes not yet handed to the
    // system, contiguous from pendingOffset.
    File *db = nullptr;
    std::vector<char> pending;
    sqlite3_int64 pendingOffset = 0;
    // A page being sealed with its checksum on its way to the disk.
    std::vector<unsigned char> scratch;
    bool afterCommitHeader = false;
    // Just past the furthest frame written since the WAL header was last
    // written: only writes from here on are appended frames.
    sqlite3_int64 appendFrom = kWalHeaderSize;
    // A main database file: whether its pages carry checksums (page 1, as
    // last read or written here, reserves kChecksumBytes per page), and its
    // page size (0 until page 1 was seen). A WAL uses its database file's.
    bool checksums = false;
    int pageSize = 0;
    // Whether reads check them (a repair that overwrites every page of a
    // damaged file turns it off while it does).
    bool verify = true;
    // Whether a page that fails its checksum, but not by a flipped bit, is
    // taken as written without this layer (-1: as its path says, see
    // takeForeignPages()), and how many such pages this handle took.
    int takeForeign = -1;
    qint64 foreignTaken = 0;
    // The page a mismatch was last reported for (not again and again).
    sqlite3_int64 reportedAt = -1;
    // A WAL: its page size and checksum byte order from its header (0 until
    // seen), and the offset of the frame header gathered last while its page
    // is still to come (-1: none).
    int walPageSize = 0;
    bool walBigEndian = false;
    sqlite3_int64 frameHeaderAt = -1;
    // A main database file: the history kept of it (its writes and syncs
    // noted beside it), and whether its reads, and its WAL's, fail once the
    // application quits (a background reader's).
    ZantoStoreHistory::Tracked *history = nullptr;
    bool stopAtQuit = false;
};

constexpr size_t realOffset()
{
    return (sizeof(File) + 15) & ~size_t(15);
}

File *self(sqlite3_file *file)
{
    return reinterpret_cast<File *>(file);
}

const sqlite3_io_methods *realMethods(File *f)
{
    return f->real->pMethods;
}

// Main database files by the pager's name pointer, so that a WAL can find
// the database file of its own pager (several pagers may open one path).
std::mutex g_registryMutex;
std::unordered_map<const char *, File *> g_databases;

int flush(File *f)
{
    if (f->pending.empty())
        return SQLITE_OK;
    int rc = SQLITE_OK;
    for (size_t done = 0; done < f->pending.size() && rc == SQLITE_OK;) {
        const size_t piece = std::min(kMaxWrite, f->pending.size() - done);
        rc = realMethods(f)->xWrite(f->real, f->pending.data() + done, int(piece),
                                    f->pendingOffset + sqlite3_int64(done));
        done += piece;
    }
    f->pending.clear();
    f->afterCommitHeader = false;
    return rc;
}

// Every call on a WAL other than an appending write first hands the gathered
// frames to the system, so reads, syncs, size checks and truncations see the
// file as SQLite wrote it.
int flushFirst(sqlite3_file *file)
{
    File *f = self(file);
    return f->isWal ? flush(f) : SQLITE_OK;
}

quint32 bigEndian32(const void *data)
{
    const auto *b = static_cast<const unsigned char *>(data);
    return (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]);
}

quint32 littleEndian32(const unsigned char *b)
{
    return quint32(b[0]) | (quint32(b[1]) << 8) | (quint32(b[2]) << 16) | (quint32(b[3]) << 24);
}

void putLittleEndian32(unsigned char *b, quint32 v)
{
    b[0] = uchar(v);
    b[1] = uchar(v >> 8);
    b[2] = uchar(v >> 16);
    b[3] = uchar(v >> 24);
}

void putBigEndian32(unsigned char *b, quint32 v)
{
    b[0] = uchar(v >> 24);
    b[1] = uchar(v >> 16);
    b[2] = uchar(v >> 8);
    b[3] = uchar(v);
}

// A page's checksum: two running sums over the 32-bit little-endian words of
// all but its last kChecksumBytes, kept in those bytes (the layout of
// SQLite's checksum VFS extension).
void pageChecksum(const unsigned char *page, int size, unsigned char *out)
{
    quint32 s1 = 0;
    quint32 s2 = 0;
    for (int i = 0; i + 8 <= size - kChecksumBytes; i += 8) {
        s1 += littleEndian32(page + i) + s2;
        s2 += littleEndian32(page + i + 4) + s1;
    }
    putLittleEndian32(out, s1);
    putLittleEndian32(out + 4, s2);
}

bool pageSound(const unsigned char *page, int size)
{
    unsigned char sum[kChecksumBytes];
    pageChecksum(page, size, sum);
    return std::memcmp(sum, page + size - kChecksumBytes, kChecksumBytes) == 0;
}

// The bits whose flip alone would make `page` hold its checksum: one in the
// checksum bytes themselves, or one in the page, whose change moves the two
// sums by a multiple of the bit's value that depends only on where it is
// (the sums are linear in the page's words). Bit n is bit n % 8 of byte
// n / 8. At most `most` of them are looked for. A page a program wrote
// without this layer kept the checksum of what it held before, and differs
// from that by far more than one bit.
std::vector<int> flipsExplaining(const unsigned char *page, int size, size_t most)
{
    std::vector<int> found;
    unsigned char sum[kChecksumBytes];
    pageChecksum(page, size, sum);
    const unsigned char *stored = page + size - kChecksumBytes;
    int differing = 0;
    for (int i = 0; i < kChecksumBytes; ++i)
        differing += std::popcount(unsigned(sum[i] ^ stored[i]));
    if (differing == 0)
        return found;
    if (differing == 1) {
        for (int i = 0; i < kChecksumBytes; ++i) {
            if (const unsigned diff = unsigned(sum[i] ^ stored[i]); diff != 0)
                found.push_back((size - kChecksumBytes + i) * 8 + std::countr_zero(diff));
        }
    }
    // What the sums lack: the stored pair less the computed one.
    const quint32 d1 = littleEndian32(stored) - littleEndian32(sum);
    const quint32 d2 = littleEndian32(stored + 4) - littleEndian32(sum + 4);
    // Each step takes (s1, s2) to (s1 + s2 + x, s1 + 2 s2 + x + y) for its
    // words x, y: a change of x by d moves the result by P (d, d), of y by
    // P (0, d), where P is the step matrix to the power of the steps after it.
    quint32 p00 = 1, p01 = 0, p10 = 0, p11 = 1;
    const int steps = (size - kChecksumBytes) / 8;
    for (int t = steps - 1; t >= 0 && found.size() < most; --t) {
        const quint32 x[2] = {p00 + p01, p10 + p11};
        const quint32 y[2] = {p01, p11};
        for (int w = 0; w < 2; ++w) {
            const quint32 value = littleEndian32(page + t * 8 + w * 4);
            const quint32 *c = w == 0 ? x : y;
            for (int bit = 0; bit < 32; ++bit) {
                // The stored sums were taken before the flip: the word then
                // held the bit the other way round.
                const quint32 delta = (value >> bit) & 1 ? quint32(0) - (quint32(1) << bit) : quint32(1) << bit;
                if (c[0] * delta == d1 && c[1] * delta == d2)
                    found.push_back((t * 8 + w * 4) * 8 + bit);
            }
        }
        // P = P * M, M = [[1, 1], [1, 2]]
        const quint32 n00 = p00 + p01, n01 = p00 + 2 * p01, n10 = p10 + p11, n11 = p10 + 2 * p11;
        p00 = n00;
        p01 = n01;
        p10 = n10;
        p11 = n11;
    }
    return found;
}

// Whether one flipped bit explains why `page` fails its checksum.
bool oneBitFlipped(const unsigned char *page, int size)
{
    return !flipsExplaining(page, size, 1).empty();
}

// Page 1 names the reserve and the page size: whether the pages that follow
// carry checksums.
void notePageOne(File *db, const void *data, int amount)
{
    const auto *d = static_cast<const unsigned char *>(data);
    if (amount < 100 || std::memcmp(d, kHeaderMagic, sizeof kHeaderMagic) != 0)
        return;
    db->checksums = d[20] == kChecksumBytes;
    const int size = (int(d[16]) << 8) | int(d[17]);
    db->pageSize = size == 1 ? 65536 : size;
}

// Whether a read or write of `amount` at `offset` of a main database file
// is one whole page.
bool wholePage(const File *db, int amount, sqlite3_int64 offset)
{
    return db->pageSize > 0 && amount == db->pageSize && offset % amount == 0;
}

// A WAL's frame layout from its header.
void noteWalHeader(File *f, const void *data, int amount)
{
    if (amount < int(kWalHeaderSize))
        return;
    const auto *d = static_cast<const unsigned char *>(data);
    const quint32 magic = bigEndian32(d);
    if ((magic & 0xfffffffe) != 0x377f0682)
        return;
    f->walBigEndian = (magic & 1) != 0;
    const int size = int(bigEndian32(d + 8));
    f->walPageSize = size == 1 ? 65536 : size;
}

sqlite3_int64 walFrameSize(const File *f)
{
    return sqlite3_int64(f->walPageSize) + kFrameHeaderSize;
}

// Whether `offset` is where a frame's page (or, with `header`, the frame
// itself) starts in a WAL.
bool framePage(const File *f, sqlite3_int64 offset, bool header = false)
{
    const sqlite3_int64 first = kWalHeaderSize + (header ? 0 : kFrameHeaderSize);
    return f->walPageSize > 0 && offset >= first && (offset - first) % walFrameSize(f) == 0;
}

// Database files whose pages that fail their checksum are taken (see takeForeignPages()), and pages taken whatever they hold
// (acceptDamagedPages()), by full name.
std::mutex g_foreignMutex;
std::unordered_set<std::string> g_foreignPaths;
std::unordered_map<std::string, std::unordered_set<qint64>> g_acceptedPages;

bool accepted(const File *db, qint64 pageNo)
{
    if (!db->dbName || pageNo <= 0)
        return false;
    const std::lock_guard lock(g_foreignMutex);
    const auto it = g_acceptedPages.find(db->dbName);
    return it != g_acceptedPages.end() && it->second.count(pageNo) > 0;
}

bool takesForeign(const File *db)
{
    if (db->takeForeign >= 0)
        return db->takeForeign == 1;
    if (!db->dbName)
        return false;
    const std::lock_guard lock(g_foreignMutex);
    return g_foreignPaths.count(db->dbName) > 0;
}

std::atomic<void (*)(const char *)> g_damageReporter{nullptr};

// Reported once per page and file.
void reportMismatch(File *f, sqlite3_int64 offset, bool taken, bool oneBit)
{
    if (f->reportedAt == offset)
        return;
    f->reportedAt = offset;
    ZCLOG_WARN(lcZantoSql).noquote() << "page checksum does not match:" << (f->isWal ? "WAL" : "database")
                                    << "offset" << offset
                                    << (!taken ? "- the page was changed on the disk"
                                        : oneBit ? "- taken as written without checksums (it differs by one bit)"
                                                 : "- taken as written without checksums");
}

// A whole page of database file `db` read through `f` (the file or its WAL):
// SQLITE_OK when it holds its checksum, when it does not but the file takes
// pages written without this layer (its history shows such a write), or
// when it is a page the file accepts as it is; else SQLITE_IOERR_DATA.
int checkPage(File *f, File *db, const unsigned char *page, int size, sqlite3_int64 offset)
{
    if (!db->checksums || !db->verify || pageSound(page, size))
        return SQLITE_OK;
    // A tool's edit of one letter can differ from the checksum by one bit:
    // in a file another program wrote, that is no sign of damage either.
    const bool taken = takesForeign(db);
    reportMismatch(f, offset, taken, taken && oneBitFlipped(page, size));
    if (taken) {
        ++db->foreignTaken;
        return SQLITE_OK;
    }
    // The page's number: from its place in the file, or from its frame's
    // header in the WAL.
    qint64 pageNo = offset / size + 1;
    if (f->isWal) {
        unsigned char header[4];
        pageNo = realMethods(f)->xRead(f->real, header, int(sizeof header), offset - kFrameHeaderSize) == SQLITE_OK
            ? qint64(bigEndian32(header))
            : 0;
    }
    if (accepted(db, pageNo))
        return SQLITE_OK;
    if (const auto reporter = g_damageReporter.load(std::memory_order_acquire); reporter && db->dbName)
        reporter(db->dbName);
    return SQLITE_IOERR_DATA;
}

// SQLite's running checksum of a WAL: over pairs of 32-bit words in the
// byte order its header names.
void walChecksum(bool bigEndianWords, const unsigned char *data, int size, quint32 *s1, quint32 *s2)
{
    for (int i = 0; i + 8 <= size; i += 8) {
        *s1 += (bigEndianWords ? bigEndian32(data + i) : littleEndian32(data + i)) + *s2;
        *s2 += (bigEndianWords ? bigEndian32(data + i + 4) : littleEndian32(data + i + 4)) + *s1;
    }
}

// The file's scratch buffer for a page to be written. The file's own, not
// the thread's: a connection closed in the exit handlers (a store kept in a
// static) checkpoints after the thread's thread-locals are gone.
unsigned char *scratchPage(File *f, int size)
{
    if (f->scratch.size() < size_t(size))
        f->scratch.resize(size_t(size));
    return f->scratch.data();
}

// The running checksum a frame at `frameAt` continues: the previous
// frame's, or the WAL header's for the first frame; from what is gathered
// when it is there, else from the file.
int frameSeed(File *f, sqlite3_int64 frameAt, quint32 *s1, quint32 *s2)
{
    const sqlite3_int64 at = frameAt == kWalHeaderSize ? 24 : frameAt - walFrameSize(f) + 16;
    unsigned char seed[8];
    if (!f->pending.empty() && at >= f->pendingOffset) {
        std::memcpy(seed, f->pending.data() + (at - f->pendingOffset), sizeof seed);
    } else if (const int rc = realMethods(f)->xRead(f->real, seed, int(sizeof seed), at); rc != SQLITE_OK) {
        return rc;
    }
    *s1 = bigEndian32(seed);
    *s2 = bigEndian32(seed + 4);
    return SQLITE_OK;
}

// The WAL's header, read from the file when this handle has not seen it
// (another connection wrote it).
int knowWalHeader(File *f)
{
    if (f->walPageSize > 0)
        return SQLITE_OK;
    unsigned char header[kWalHeaderSize];
    const int rc = realMethods(f)->xRead(f->real, header, int(kWalHeaderSize), 0);
    if (rc == SQLITE_OK)
        noteWalHeader(f, header, int(kWalHeaderSize));
    return rc;
}

// The frame checksum of `header` and `page` as the file's chain goes on
// from the frame before `frameAt`; SQLite computed it over the page before
// this layer put the page's checksum in, so it is computed again, and so is
// every later frame's (their chain starts from this one). A frame whose
// salt is zero is one SQLite checksums again itself at the commit, from
// what the file holds.
int chainFrame(File *f, sqlite3_int64 frameAt, unsigned char *header, const unsigned char *page)
{
    static constexpr unsigned char kNoSalt[8] = {};
    if (std::memcmp(header + 8, kNoSalt, sizeof kNoSalt) == 0)
        return SQLITE_OK;
    quint32 s1 = 0;
    quint32 s2 = 0;
    if (const int rc = frameSeed(f, frameAt, &s1, &s2); rc != SQLITE_OK)
        return rc;
    walChecksum(f->walBigEndian, header, 8, &s1, &s2);
    walChecksum(f->walBigEndian, page, f->walPageSize, &s1, &s2);
    putBigEndian32(header + 16, s1);
    putBigEndian32(header + 20, s2);
    return SQLITE_OK;
}

// A frame gathered whole (its header, then its page): the page gets its
// checksum, and the frame's checksum follows it.
int sealGatheredFrame(File *f, sqlite3_int64 frameAt)
{
    unsigned char *header =
        reinterpret_cast<unsigned char *>(f->pending.data()) + (frameAt - f->pendingOffset);
    unsigned char *page = header + kFrameHeaderSize;
    notePageOne(f->db, page, f->walPageSize);
    if (!f->db->checksums)
        return SQLITE_OK;
    pageChecksum(page, f->walPageSize, page + f->walPageSize - kChecksumBytes);
    return chainFrame(f, frameAt, header, page);
}

// A page written again in place (its checksum put in already): its frame's
// checksum follows it in the file, should SQLite not write it again itself.
int sealFrameInPlace(File *f, sqlite3_int64 frameAt, const unsigned char *page)
{
    unsigned char header[kFrameHeaderSize];
    if (const int rc = realMethods(f)->xRead(f->real, header, kFrameHeaderSize, frameAt); rc != SQLITE_OK)
        return rc;
    unsigned char before[8];
    std::memcpy(before, header + 16, sizeof before);
    if (const int rc = chainFrame(f, frameAt, header, page); rc != SQLITE_OK)
        return rc;
    if (std::memcmp(before, header + 16, sizeof before) == 0)
        return SQLITE_OK;
    return realMethods(f)->xWrite(f->real, header, kFrameHeaderSize, frameAt);
}

int walWrite(File *f, const void *data, int amount, sqlite3_int64 offset)
{
    const sqlite3_int64 end = offset + amount;
    if (offset < f->appendFrom) {
        // The WAL header, a frame written again in place or a checksum
        // rewrite (the last one is the commit frame's header): straight
        // through, after what is gathered, so that its error reaches the
        // commit. Gathering them left the last one to the barrier, which
        // cannot fail a commit.
        if (const int rc = flush(f); rc != SQLITE_OK)
            return rc;
        if (offset == 0) {
            noteWalHeader(f, data, amount);
            // The WAL starts over: what it held is in the database file.
            if (f->db->dbName)
                ZantoSqlWalCheck::noteFolded(QString::fromUtf8(f->db->dbName), false);
        } else if (const int rc = knowWalHeader(f); rc != SQLITE_OK) {
            return rc;
        }
        bool sealed = false;
        if (amount == f->walPageSize && framePage(f, offset)) {
            // A page written again in place (a frame rewritten in its
            // transaction, or written anew over frames rolled back).
            notePageOne(f->db, data, amount);
            if (f->db->checksums) {
                unsigned char *page = scratchPage(f, amount);
                std::memcpy(page, data, size_t(amount));
                pageChecksum(page, amount, page + amount - kChecksumBytes);
                data = page;
                sealed = true;
            }
        }
        int rc = realMethods(f)->xWrite(f->real, data, amount, offset);
        if (rc == SQLITE_OK && sealed)
            rc = sealFrameInPlace(f, offset - kFrameHeaderSize, static_cast<const unsigned char *>(data));
        // A header starts the WAL again: frames from its end on are new.
        f->appendFrom = offset == 0 ? kWalHeaderSize : std::max(f->appendFrom, end);
        return rc;
    }

    if (!f->pending.empty() && offset != f->pendingOffset + sqlite3_int64(f->pending.size())) {
        if (const int rc = flush(f); rc != SQLITE_OK)
            return rc;
    }
    if (f->pending.empty())
        f->pendingOffset = offset;
    if (amount == kFrameHeaderSize) {
        if (const int rc = knowWalHeader(f); rc != SQLITE_OK)
            return rc;
    }
    const auto *bytes = static_cast<const char *>(data);
    f->pending.insert(f->pending.end(), bytes, bytes + amount);
    f->appendFrom = end;

    // A frame is a 24-byte header then the page; the header of the frame
    // that commits carries the database size after the commit (never 0).
    bool commitComplete = false;
    if (amount == kFrameHeaderSize) {
        f->afterCommitHeader = bigEndian32(bytes + 4) != 0;
        f->frameHeaderAt = framePage(f, offset, true) ? offset : -1;
        // Kept with its page: the page may still change it.
        return SQLITE_OK;
    }
    commitComplete = f->afterCommitHeader;
    f->afterCommitHeader = false;
    if (f->frameHeaderAt >= 0 && offset == f->frameHeaderAt + kFrameHeaderSize && amount == f->walPageSize
        && f->frameHeaderAt >= f->pendingOffset) {
        if (const int rc = sealGatheredFrame(f, f->frameHeaderAt); rc != SQLITE_OK) {
            f->pending.clear();
            f->frameHeaderAt = -1;
            return rc;
        }
    }
    f->frameHeaderAt = -1;
    if (commitComplete || f->pending.size() >= kMaxPending)
        return flush(f);
    return SQLITE_OK;
}

// ---------------------------------------------------------------- file methods

int xClose(sqlite3_file *file)
{
    File *f = self(file);
    int rc = flushFirst(file);
    {
        const std::lock_guard lock(g_registryMutex);
        if (f->isWal) {
            if (f->db)
                f->db->wal = nullptr;
        } else if (f->dbName) {
            const auto it = g_databases.find(f->dbName);
            if (it != g_databases.end() && it->second == f)
                g_databases.erase(it);
            if (f->wal)
                f->wal->db = nullptr;
        }
    }
    const int closed = realMethods(f)->xClose(f->real);
    if (rc == SQLITE_OK)
        rc = closed;
    f->~File();
    return rc;
}

int xRead(sqlite3_file *file, void *data, int amount, sqlite3_int64 offset)
{
    if (const int rc = flushFirst(file); rc != SQLITE_OK)
        return rc;
    File *f = self(file);
    // Whatever a background reader's statement is in (SQLite's own checks
    // look at an interruption only now and then), it reads nothing more.
    if ((f->isWal ? f->db && f->db->stopAtQuit : f->stopAtQuit) && ZantoSqlInterrupt::quitting())
        return SQLITE_IOERR_READ;
    const int rc = realMethods(f)->xRead(f->real, data, amount, offset);
    // A short read is SQLite's to take (zeros past the end): only what was
    // read whole is checked.
    if (rc != SQLITE_OK)
        return rc;
    const auto *bytes = static_cast<const unsigned char *>(data);
    if (!f->isWal) {
        if (offset == 0 && (amount == 100 || amount == f->pageSize || f->pageSize == 0))
            notePageOne(f, data, amount);
        return wholePage(f, amount, offset) ? checkPage(f, f, bytes, amount, offset) : SQLITE_OK;
    }
    if (!f->db)
        return SQLITE_OK;
    if (offset == 0)
        noteWalHeader(f, data, amount);
    else if (const int known = knowWalHeader(f); known != SQLITE_OK)
        return known;
    if (amount == f->walPageSize && framePage(f, offset)) {
        notePageOne(f->db, data, amount);
        if (const int checked = checkPage(f, f->db, bytes, amount, offset); checked != SQLITE_OK)
            return checked;
    } else if (amount == walFrameSize(f) && framePage(f, offset, true)) {
        // A whole frame (the WAL read back after a start): SQLite checks it
        // against the frame's own checksum; its page may be page 1.
        notePageOne(f->db, bytes + kFrameHeaderSize, f->walPageSize);
    }
    return SQLITE_OK;
}

int xWrite(sqlite3_file *file, const void *data, int amount, sqlite3_int64 offset)
{
    File *f = self(file);
    if (f->isWal && f->db)
        return walWrite(f, data, amount, offset);
    if (!f->isWal) {
        if (offset == 0)
            notePageOne(f, data, amount);
        if (f->checksums && wholePage(f, amount, offset)) {
            // Into a copy: the caller's page stays as it gave it.
            unsigned char *page = scratchPage(f, amount);
            std::memcpy(page, data, size_t(amount));
            pageChecksum(page, amount, page + amount - kChecksumBytes);
            data = page;
        }
        if (f->history) {
            return ZantoStoreHistory::noteWrite(
                f->history, [&] { return realMethods(f)->xWrite(f->real, data, amount, offset); });
        }
    }
    return realMethods(f)->xWrite(f->real, data, amount, offset);
}

int xTruncate(sqlite3_file *file, sqlite3_int64 size)
{
    if (const int rc = flushFirst(file); rc != SQLITE_OK)
        return rc;
    File *f = self(file);
    if (f->isWal)
        f->appendFrom = std::max(kWalHeaderSize, std::min(f->appendFrom, size));
    // Cut to nothing after a checkpoint that copied all of it, and synced.
    if (f->isWal && size == 0 && f->db && f->db->dbName)
        ZantoSqlWalCheck::noteFolded(QString::fromUtf8(f->db->dbName), true);
    if (!f->isWal && f->history)
        return ZantoStoreHistory::noteWrite(f->history, [&] { return realMethods(f)->xTruncate(f->real, size); });
    return realMethods(f)->xTruncate(f->real, size);
}

// A sync of a WAL, and then where it reached noted beside it, before
// anything relies on it: the next start tells a torn tail after it from
// damage before it. The size is taken first: what a writer appends during
// the sync was never promised to anyone.
int syncWalAndNote(File *wal, int flags)
{
    sqlite3_int64 size = 0;
    unsigned char header[kWalHeaderSize];
    const bool noted = wal->db && wal->db->dbName && realMethods(wal)->xFileSize(wal->real, &size) == SQLITE_OK
        && size >= kWalHeaderSize && realMethods(wal)->xRead(wal->real, header, int(kWalHeaderSize), 0) == SQLITE_OK;
    int rc = realMethods(wal)->xSync(wal->real, flags);
    if (rc == SQLITE_OK && noted) {
        const quint64 salts = (quint64(bigEndian32(header + 16)) << 32) | bigEndian32(header + 20);
        if (!ZantoSqlWalCheck::noteSynced(QString::fromUtf8(wal->db->dbName), {salts, qint64(size)})) {
            ZCLOG_WARN(lcZantoSql).noquote() << "the WAL of" << wal->db->dbName
                                            << "was synced, but where could not be noted: taken as not synced";
            rc = SQLITE_IOERR_FSYNC;
        }
    }
    return rc;
}

int xSync(sqlite3_file *file, int flags)
{
    if (const int rc = flushFirst(file); rc != SQLITE_OK)
        return rc;
    File *f = self(file);
    if (f->isWal)
        return syncWalAndNote(f, flags);
    if (f->history) {
        return ZantoStoreHistory::noteSync(
            f->history, [&] { return realMethods(f)->xSync(f->real, flags); },
            [&](unsigned char *header) { return realMethods(f)->xRead(f->real, header, 100, 0) == SQLITE_OK; });
    }
    return realMethods(f)->xSync(f->real, flags);
}

int xFileSize(sqlite3_file *file, sqlite3_int64 *size)
{
    if (const int rc = flushFirst(file); rc != SQLITE_OK)
        return rc;
    File *f = self(file);
    return realMethods(f)->xFileSize(f->real, size);
}

int xLock(sqlite3_file *file, int level)
{
    File *f = self(file);
    return realMethods(f)->xLock(f->real, level);
}

int xUnlock(sqlite3_file *file, int level)
{
    File *f = self(file);
    return realMethods(f)->xUnlock(f->real, level);
}

int xCheckReservedLock(sqlite3_file *file, int *out)
{
    File *f = self(file);
    return realMethods(f)->xCheckReservedLock(f->real, out);
}

int xFileControl(sqlite3_file *file, int op, void *arg)
{
    if (const int rc = flushFirst(file); rc != SQLITE_OK)
        return rc;
    File *f = self(file);
    if (op == SQLITE_FCNTL_PRAGMA && !f->isWal) {
        // PRAGMA checksum_verification[=ON|OFF]: whether this connection's
        // reads check page checksums (they are written either way).
        auto **pragma = static_cast<char **>(arg);
        if (pragma[1] && sqlite3_stricmp(pragma[1], "checksum_verification") == 0) {
            if (pragma[2])
                f->verify = sqlite3_stricmp(pragma[2], "off") != 0 && sqlite3_stricmp(pragma[2], "0") != 0;
            pragma[0] = sqlite3_mprintf("%d", f->checksums && f->verify ? 1 : 0);
            return SQLITE_OK;
        }
        // PRAGMA checksum_take_foreign[=ON|OFF]: whether this connection
        // takes pages written without this layer (without it: as the
        // file's path says); answers how many it took so far.
        if (pragma[1] && sqlite3_stricmp(pragma[1], "checksum_take_foreign") == 0) {
            if (pragma[2])
                f->takeForeign = sqlite3_stricmp(pragma[2], "off") != 0 && sqlite3_stricmp(pragma[2], "0") != 0 ? 1 : 0;
            pragma[0] = sqlite3_mprintf("%lld", static_cast<long long>(f->foreignTaken));
            return SQLITE_OK;
        }
    }
    return realMethods(f)->xFileControl(f->real, op, arg);
}

int xSectorSize(sqlite3_file *file)
{
    File *f = self(file);
    return realMethods(f)->xSectorSize(f->real);
}

int xDeviceCharacteristics(sqlite3_file *file)
{
    File *f = self(file);
    return realMethods(f)->xDeviceCharacteristics(f->real);
}

int xShmMap(sqlite3_file *file, int page, int pageSize, int extend, void volatile **out)
{
    File *f = self(file);
    return realMethods(f)->xShmMap(f->real, page, pageSize, extend, out);
}

int xShmLock(sqlite3_file *file, int offset, int n, int flags)
{
    File *f = self(file);
    return realMethods(f)->xShmLock(f->real, offset, n, flags);
}

// A writer publishes new frames in the WAL index between two barriers: the
// frames must be in the file by then, or a reader of another connection
// could read a frame that is not there yet.
void xShmBarrier(sqlite3_file *file)
{
    File *f = self(file);
    if (f->wal && !f->wal->pending.empty()) {
        // Only appended frames are ever gathered, and a commit's are written
        // by its last page: nothing should be left here. Should something be
        // and fail, publishing would point readers and the next start at
        // frames that are not in the file, so stop instead.
        if (const int rc = flush(f->wal); rc != SQLITE_OK) {
            ZCLOG_ERROR(lcZantoSql).noquote() << "WAL write failed before publishing a commit:" << rc
                                             << "- stopping rather than publishing it";
            std::abort();
        }
    }
    realMethods(f)->xShmBarrier(f->real);
}

int xShmUnmap(sqlite3_file *file, int deleteFlag)
{
    File *f = self(file);
    return realMethods(f)->xShmUnmap(f->real, deleteFlag);
}

int xFetch(sqlite3_file *file, sqlite3_int64 offset, int amount, void **out)
{
    File *f = self(file);
    // A page mapped into memory would be read past its checksum.
    if (realMethods(f)->iVersion < 3 || !realMethods(f)->xFetch || f->checksums) {
        *out = nullptr;
        return SQLITE_OK;
    }
    return realMethods(f)->xFetch(f->real, offset, amount, out);
}

int xUnfetch(sqlite3_file *file, sqlite3_int64 offset, void *page)
{
    File *f = self(file);
    if (realMethods(f)->iVersion < 3 || !realMethods(f)->xUnfetch)
        return SQLITE_OK;
    return realMethods(f)->xUnfetch(f->real, offset, page);
}

const sqlite3_io_methods kMethods = {
    3,           xClose,       xRead,           xWrite,    xTruncate,   xSync,
    xFileSize,   xLock,        xUnlock,         xCheckReservedLock,     xFileControl,
    xSectorSize, xDeviceCharacteristics,        xShmMap,   xShmLock,    xShmBarrier,
    xShmUnmap,   xFetch,       xUnfetch,
};

// ---------------------------------------------------------------- vfs methods

sqlite3_vfs *baseOf(sqlite3_vfs *vfs)
{
    return static_cast<sqlite3_vfs *>(vfs->pAppData);
}

int vfsOpen(sqlite3_vfs *vfs, sqlite3_filename name, sqlite3_file *file, int flags, int *outFlags)
{
    auto *f = new (file) File();
    f->base.pMethods = nullptr;
    f->real = reinterpret_cast<sqlite3_file *>(reinterpret_cast<char *>(file) + realOffset());
    sqlite3_vfs *base = baseOf(vfs);
    const int rc = base->xOpen(base, name, f->real, flags, outFlags);
    if (rc != SQLITE_OK || !f->real->pMethods) {
        // SQLite calls xClose only on a file that has methods.
        if (f->real->pMethods)
            f->real->pMethods->xClose(f->real);
        f->~File();
        file->pMethods = nullptr;
        return rc != SQLITE_OK ? rc : SQLITE_CANTOPEN;
    }
    f->base.pMethods = &kMethods;

    const std::lock_guard lock(g_registryMutex);
    if ((flags & SQLITE_OPEN_MAIN_DB) && name) {
        f->dbName = name;
        f->history = ZantoStoreHistory::find(name);
        g_databases[name] = f;
    } else if ((flags & SQLITE_OPEN_WAL) && name) {
        f->isWal = true;
        const auto it = g_databases.find(sqlite3_filename_database(name));
        if (it != g_databases.end() && !it->second->wal) {
            f->db = it->second;
            f->db->wal = f;
        }
        // Without its database file the WAL is written straight through.
    }
    return SQLITE_OK;
}

int vfsDelete(sqlite3_vfs *vfs, const char *name, int syncDir)
{
    // SQLite deletes a WAL only once a checkpoint copied all of it into the
    // database file and synced that: noted first, so that a WAL found gone
    // at the next start is told apart from one another program deleted.
    static constexpr char kWalSuffix[] = "-wal";
    const size_t length = name ? std::strlen(name) : 0;
    if (length > sizeof kWalSuffix - 1 && std::strcmp(name + length - (sizeof kWalSuffix - 1), kWalSuffix) == 0)
        ZantoSqlWalCheck::noteFolded(QString::fromUtf8(name, qsizetype(length - (sizeof kWalSuffix - 1))), true);
    return baseOf(vfs)->xDelete(baseOf(vfs), name, syncDir);
}

int vfsAccess(sqlite3_vfs *vfs, const char *name, int flags, int *out)
{
    return baseOf(vfs)->xAccess(baseOf(vfs), name, flags, out);
}

int vfsFullPathname(sqlite3_vfs *vfs, const char *name, int size, char *out)
{
    return baseOf(vfs)->xFullPathname(baseOf(vfs), name, size, out);
}

void *vfsDlOpen(sqlite3_vfs *vfs, const char *name)
{
    return baseOf(vfs)->xDlOpen(baseOf(vfs), name);
}

void vfsDlError(sqlite3_vfs *vfs, int size, char *out)
{
    baseOf(vfs)->xDlError(baseOf(vfs), size, out);
}

void (*vfsDlSym(sqlite3_vfs *vfs, void *handle, const char *symbol))(void)
{
    return baseOf(vfs)->xDlSym(baseOf(vfs), handle, symbol);
}

void vfsDlClose(sqlite3_vfs *vfs, void *handle)
{
    baseOf(vfs)->xDlClose(baseOf(vfs), handle);
}

int vfsRandomness(sqlite3_vfs *vfs, int size, char *out)
{
    return baseOf(vfs)->xRandomness(baseOf(vfs), size, out);
}

int vfsSleep(sqlite3_vfs *vfs, int microseconds)
{
    return baseOf(vfs)->xSleep(baseOf(vfs), microseconds);
}

int vfsCurrentTime(sqlite3_vfs *vfs, double *out)
{
    return baseOf(vfs)->xCurrentTime(baseOf(vfs), out);
}

int vfsGetLastError(sqlite3_vfs *vfs, int size, char *out)
{
    return baseOf(vfs)->xGetLastError ? baseOf(vfs)->xGetLastError(baseOf(vfs), size, out) : 0;
}

int vfsCurrentTimeInt64(sqlite3_vfs *vfs, sqlite3_int64 *out)
{
    if (baseOf(vfs)->iVersion >= 2 && baseOf(vfs)->xCurrentTimeInt64)
        return baseOf(vfs)->xCurrentTimeInt64(baseOf(vfs), out);
    double days = 0;
    const int rc = baseOf(vfs)->xCurrentTime(baseOf(vfs), &days);
    *out = sqlite3_int64(days * 86400000.0);
    return rc;
}

// One layer over `base`, registered under `name` (kept for the process).
sqlite3_vfs *registerLayer(sqlite3_vfs *base, const char *name)
{
    // Never destroyed: SQLite keeps the registered layers for the process,
    // and a connection held by a static object is closed through them at
    // exit, which may come after these statics would have gone.
    static std::mutex *const mutex = new std::mutex;
    static auto *const layers = new std::deque<sqlite3_vfs>;
    static auto *const names = new std::deque<std::string>;
    const std::lock_guard lock(*mutex);
    if (sqlite3_vfs *existing = sqlite3_vfs_find(name))
        return existing->xOpen == vfsOpen ? existing : nullptr;
    names->emplace_back(name);
    sqlite3_vfs &vfs = layers->emplace_back();
    vfs.iVersion = 2;
    vfs.szOsFile = int(realOffset()) + base->szOsFile;
    vfs.mxPathname = base->mxPathname;
    vfs.zName = names->back().c_str();
    vfs.pAppData = base;
    vfs.xOpen = vfsOpen;
    vfs.xDelete = vfsDelete;
    vfs.xAccess = vfsAccess;
    vfs.xFullPathname = vfsFullPathname;
    vfs.xDlOpen = vfsDlOpen;
    vfs.xDlError = vfsDlError;
    vfs.xDlSym = vfsDlSym;
    vfs.xDlClose = vfsDlClose;
    vfs.xRandomness = vfsRandomness;
    vfs.xSleep = vfsSleep;
    vfs.xCurrentTime = vfsCurrentTime;
    vfs.xGetLastError = vfsGetLastError;
    vfs.xCurrentTimeInt64 = vfsCurrentTimeInt64;
    if (sqlite3_vfs_register(&vfs, 0) != SQLITE_OK)
        return nullptr;
    return &vfs;
}

sqlite3_vfs *registerVfs()
{
    // No allocation statistics: they take a process-wide mutex on every
    // allocation of every connection. (Refused, harmlessly, when SQLite was
    // initialised already.)
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    if (sqlite3_initialize() != SQLITE_OK)
        return nullptr;
    sqlite3_vfs *base = sqlite3_vfs_find("unix-excl");
    if (!base) {
        ZCLOG_WARN(lcZantoSql) << "SQLite has no \"unix-excl\" file layer; using the default one";
        return nullptr;
    }
    return registerLayer(base, kName);
}

} // namespace

const char *ZantoSqlVfs::name() noexcept
{
    static sqlite3_vfs *const vfs = registerVfs();
    return vfs ? vfs->zName : nullptr;
}

namespace {
std::atomic<const char *> g_current{nullptr};
} // namespace

const char *ZantoSqlVfs::current() noexcept
{
    const char *chosen = g_current.load(std::memory_order_acquire);
    return chosen ? chosen : name();
}

void ZantoSqlVfs::setCurrent(const char *layerName) noexcept
{
    g_current.store(layerName, std::memory_order_release);
}

int ZantoSqlVfs::syncWal(const char *databasePath) noexcept
{
    // Under the registry's lock: no connection closes its WAL meanwhile (a
    // close waits for the sync). The sync goes to the layer below, past the
    // gathering of this one: a WAL's gathered frames are handed on by the
    // commit that wrote them, before it returned.
    const std::lock_guard lock(g_registryMutex);
    for (const auto &[name, file] : g_databases) {
        if (!file->wal || std::strcmp(name, databasePath) != 0)
            continue;
        return syncWalAndNote(file->wal, SQLITE_SYNC_NORMAL);
    }
    return SQLITE_OK;
}

bool ZantoSqlVfs::reserveChecksums(sqlite3 *db) noexcept
{
    int bytes = kChecksumBytes;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_RESERVE_BYTES, &bytes) != SQLITE_OK)
        return false;
    // Pages a large first transaction spills before page 1 is written carry
    // their checksums too: the file knows it keeps them from now on.
    sqlite3_file *file = nullptr;
    sqlite3_stmt *size = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) == SQLITE_OK && file
        && file->pMethods == &kMethods && sqlite3_prepare_v2(db, "PRAGMA main.page_size", -1, &size, nullptr) == SQLITE_OK
        && sqlite3_step(size) == SQLITE_ROW) {
        File *f = self(file);
        if (f->pageSize == 0) {
            f->pageSize = sqlite3_column_int(size, 0);
            f->checksums = true;
        }
    }
    sqlite3_finalize(size);
    return true;
}

std::string ZantoSqlVfs::fullName(const QString &path)
{
    char full[4096];
    sqlite3_vfs *vfs = sqlite3_vfs_find(ZantoSqlVfs::name());
    const QByteArray encoded = path.toUtf8();
    if (vfs && vfs->xFullPathname(vfs, encoded.constData(), int(sizeof full), full) == SQLITE_OK)
        return std::string(full);
    return encoded.toStdString();
}

void ZantoSqlVfs::takeForeignPages(const QString &path, bool take)
{
    const std::string key = fullName(path);
    const std::lock_guard lock(g_foreignMutex);
    if (take)
        g_foreignPaths.insert(key);
    else
        g_foreignPaths.erase(key);
}

bool ZantoSqlVfs::takesForeignPages(const QString &path)
{
    const std::string key = fullName(path);
    const std::lock_guard lock(g_foreignMutex);
    return g_foreignPaths.count(key) > 0;
}

void ZantoSqlVfs::acceptDamagedPages(const QString &path, const std::vector<long long> &pages)
{
    const std::string key = fullName(path);
    const std::lock_guard lock(g_foreignMutex);
    if (pages.empty())
        g_acceptedPages.erase(key);
    else
        g_acceptedPages[key] = std::unordered_set<qint64>(pages.begin(), pages.end());
}

bool ZantoSqlVfs::setChecksumsWritten(sqlite3 *db, bool written) noexcept
{
    sqlite3_file *file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file
        || file->pMethods != &kMethods)
        return false;
    return std::exchange(self(file)->checksums, written);
}

void ZantoSqlVfs::setDamageReporter(void (*reporter)(const char *fullName)) noexcept
{
    g_damageReporter.store(reporter, std::memory_order_release);
}

void ZantoSqlVfs::stopReadsAtQuit(sqlite3 *db, bool stop) noexcept
{
    sqlite3_file *file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) == SQLITE_OK && file
        && file->pMethods == &kMethods)
        self(file)->stopAtQuit = stop;
}

bool ZantoSqlVfs::pageSound(const unsigned char *page, int size) noexcept
{
    return ::pageSound(page, size);
}

bool ZantoSqlVfs::isDamage(int code) noexcept
{
    return (code & 0xff) == SQLITE_CORRUPT || (code & 0xff) == SQLITE_NOTADB || code == SQLITE_IOERR_DATA;
}

const char *ZantoSqlVfs::registerOver(const char *baseName, const char *layerName) noexcept
{
    if (sqlite3_initialize() != SQLITE_OK)
        return nullptr;
    sqlite3_vfs *base = sqlite3_vfs_find(baseName);
    if (!base || !layerName)
        return nullptr;
    sqlite3_vfs *vfs = registerLayer(base, layerName);
    return vfs ? vfs->zName : nullptr;
}

std::vector<int> ZantoSqlVfs::flippedBits(const unsigned char *page, int size)
{
    if (size <= kChecksumBytes || size % 8 != 0)
        return {};
    return flipsExplaining(page, size, size_t(size) * 8);
}

void ZantoSqlVfs::sealPage(unsigned char *page, int size) noexcept
{
    pageChecksum(page, size, page + size - kChecksumBytes);
}

int ZantoSqlVfs::readUnchecked(sqlite3_file *file, void *data, int amount, long long offset) noexcept
{
    if (!file || !file->pMethods)
        return SQLITE_MISUSE;
    if (file->pMethods != &kMethods)
        return file->pMethods->xRead(file, data, amount, offset);
    if (const int rc = flushFirst(file); rc != SQLITE_OK)
        return rc;
    File *f = self(file);
    return realMethods(f)->xRead(f->real, data, amount, offset);
}
