/*
 * Interposes a SQLite file layer under the store's own and wraps each file SQLite opens. Reads,
 * writes, syncs and truncations pass through check(), which counts them and fails or kills on
 * demand, and through record(), which journals the ones that succeed. storeLayer() registers the
 * layer once and stacks the store's layer over it. Tests then arm faults, hold WAL writes at gates
 * or start the journal through the free functions, which share the globals below under g_mutex or
 * g_gateMutex. imageAt() replays a journal into file contents as a power cut would leave them.
 */
#include "FaultFileLayer.h"

#include "Databases/internal/ZantoSqlCheckpointer.h"
#include "Databases/internal/ZantoSqlCommitter.h"
#include "Databases/internal/ZantoSqlVfs.h"
#include "Platform/MainQueue.h"

#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include <signal.h>
#include <unistd.h>

namespace FaultFileLayer {
namespace {

// The unix-excl layer that every wrapped file delegates to; storeLayer() sets it before any file
// opens.
sqlite3_vfs *g_base = nullptr;

// Guards the fault, kill, flaky and journal state below. The gate state has its own mutex, so a
// write parked at a gate never holds this one.
std::mutex g_mutex;
std::thread::id g_armedThread;
bool g_anyThread = false;
bool g_persistent = false;
bool g_armed = false;
Op g_op = Op::Read;
int g_nth = 0;
int g_code = SQLITE_IOERR;
bool g_fired = false;
// One counter per Op, indexed by its enum value; only the armed op's counter moves.
int g_counts[4] = {};
bool g_journaling = false;
std::vector<Entry> g_journal;

// An SQLite result code, read without a lock; 0 (SQLITE_OK) means no failure.
std::atomic<int> g_databaseWriteFailure{0};

// The byte a flaky read must cover, and how many such reads are still left to fail.
qint64 g_flakyOffset = 0;
int g_flakyLeft = 0;

std::atomic<int> g_mainThreadWalWrites{0};
std::mutex g_gateMutex;
std::condition_variable g_gateOpened;
bool g_gateHeld = false;
// How many commit-thread writes are parked at the gate; commitWaitsOnWal() reports it.
int g_gateWaiting = 0;
// The same for the checkpoint threads' writes.
bool g_checkpointGateHeld = false;
int g_checkpointGateWaiting = 0;

// g_killPoints counts writes, syncs and truncations of watched files on any thread, and reaching
// g_killAt sends SIGKILL.
bool g_killArmed = false;
int g_killAt = 0;
int g_killPoints = 0;

// Built at the start of the buffer SQLite allocates for each file, with the base layer's file at
// realOffset() after it. base must stay the first member so that SQLite's sqlite3_file pointer and
// the File pointer coincide.
struct File
{
    sqlite3_file base;
    sqlite3_file *real;
    bool watched; // a main database or WAL file
    bool mainDb;
    bool wal;
    std::string name;
};

// Rounds sizeof(File) up to a multiple of 16 so the base layer's file is aligned: a size of 57
// gives 64, and 65 gives 80.
size_t realOffset()
{
    return (sizeof(File) + 15) & ~size_t(15);
}

File *self(sqlite3_file *file)
{
    return reinterpret_cast<File *>(file);
}

// Counts the call and answers the code it must fail with (SQLITE_OK: none).
int check(File *f, Op op)
{
    if (!f->watched)
        return SQLITE_OK;
    const std::lock_guard lock(g_mutex);
    // Counted before the arming checks, so every non-read operation on a watched file counts
    // toward the kill, whatever thread or op is armed. The kill lands before the operation reaches
    // the base layer.
    if (g_killArmed && op != Op::Read && ++g_killPoints == g_killAt)
        ::kill(::getpid(), SIGKILL);
    // The commit threads finish the commits the arming thread begins.
    const bool thread =
        g_anyThread || g_armedThread == std::this_thread::get_id() || ZantoSqlCommitter::onCommitThread();
    if (!g_armed || !thread || op != g_op)
        return SQLITE_OK;
    const int n = ++g_counts[int(op)];
    // With g_nth 3, calls 1 and 2 pass and call 3 fails; when persistent, calls 4, 5 and on fail
    // too. g_nth 0 only counts.
    if (g_nth > 0 && (n == g_nth || (g_persistent && n > g_nth))) {
        g_fired = true;
        return g_code;
    }
    return SQLITE_OK;
}

void record(File *f, Op op, qint64 offset, const void *data, int amount)
{
    if (!f->watched)
        return;
    const std::lock_guard lock(g_mutex);
    if (!g_journaling)
        return;
    Entry entry{op, QString::fromStdString(f->name), offset, {}};
    // chopped(4) drops the "-wal" suffix to name the database whose checkpointer is asked.
    if (op == Op::Truncate && f->wal)
        entry.writersHeld = ZantoSqlCheckpointer::writersAskedToHold(entry.file.chopped(4));
    // Only writes carry bytes; syncs and truncations pass null.
    if (data)
        entry.data = QByteArray(static_cast<const char *>(data), amount);
    g_journal.push_back(std::move(entry));
}

// True when the read covers g_flakyOffset and failures remain, using one up. flakyRead(4096, 2)
// fails the first two reads that span byte 4096, such as 4096 bytes at offset 4096, while 4096
// bytes at offset 0 end at byte 4095 and pass.
bool flaky(File *f, int amount, sqlite3_int64 offset)
{
    if (!f->mainDb)
        return false;
    const std::lock_guard lock(g_mutex);
    if (g_flakyLeft <= 0 || g_flakyOffset < offset || g_flakyOffset >= offset + amount)
        return false;
    --g_flakyLeft;
    return true;
}

int fRead(sqlite3_file *file, void *data, int amount, sqlite3_int64 offset)
{
    File *f = self(file);
    int rc = check(f, Op::Read);
    if (rc == SQLITE_OK && flaky(f, amount, offset))
        rc = SQLITE_IOERR_SHORT_READ;
    // A short read must leave zeros in the rest of the buffer, so the whole buffer is cleared and
    // only its first half read over it. A base read that fails some other way passes its own code
    // up.
    if (rc == SQLITE_IOERR_SHORT_READ) {
        const int half = amount / 2;
        std::memset(data, 0, size_t(amount));
        const int read = f->real->pMethods->xRead(f->real, data, half, offset);
        return read == SQLITE_OK || read == SQLITE_IOERR_SHORT_READ ? SQLITE_IOERR_SHORT_READ : read;
    }
    if (rc != SQLITE_OK)
        return rc;
    return f->real->pMethods->xRead(f->real, data, amount, offset);
}

// A write to a WAL: counted when the main thread makes it; held while its
// gate is, when a commit thread or a checkpoint thread makes it.
void passWalGate(const File *f)
{
    // Only WAL writes are counted or gated.
    if (!f->wal)
        return;
    // Counted before either gate is consulted.
    if (ZantoPlatform::MainQueue::isMainThread())
        g_mainThreadWalWrites.fetch_add(1);
    // Checked before the commit gate, so a checkpoint thread's write waits only on the checkpoint
    // gate. Both gates share g_gateOpened, and each waiter rechecks its own flag when notified.
    if (ZantoSqlCheckpointer::onCheckpointThread()) {
        std::unique_lock lock(g_gateMutex);
        ++g_checkpointGateWaiting;
        g_gateOpened.wait(lock, [] { return !g_checkpointGateHeld; });
        --g_checkpointGateWaiting;
        return;
    }
    // Writes from any other thread go straight on.
    if (!ZantoSqlCommitter::onCommitThread())
        return;
    std::unique_lock lock(g_gateMutex);
    ++g_gateWaiting;
    g_gateOpened.wait(lock, [] { return !g_gateHeld; });
    --g_gateWaiting;
}

int fWrite(sqlite3_file *file, const void *data, int amount, sqlite3_int64 offset)
{
    File *f = self(file);
    // The gate comes first, so a held write is neither counted nor failed until it is let through.
    passWalGate(f);
    if (const int rc = check(f, Op::Write); rc != SQLITE_OK)
        return rc;
    // Applies to main database files only, on any thread, after check() has counted the write.
    if (const int rc = g_databaseWriteFailure.load(); rc != SQLITE_OK && f->mainDb)
        return rc;
    const int rc = f->real->pMethods->xWrite(f->real, data, amount, offset);
    // Only writes that reached the file go in the journal.
    if (rc == SQLITE_OK)
        record(f, Op::Write, offset, data, amount);
    return rc;
}

int fSync(sqlite3_file *file, int flags)
{
    File *f = self(file);
    if (const int rc = check(f, Op::Sync); rc != SQLITE_OK)
        return rc;
    const int rc = f->real->pMethods->xSync(f->real, flags);
    if (rc == SQLITE_OK)
        record(f, Op::Sync, 0, nullptr, 0);
    return rc;
}

int fTruncate(sqlite3_file *file, sqlite3_int64 size)
{
    File *f = self(file);
    if (const int rc = check(f, Op::Truncate); rc != SQLITE_OK)
        return rc;
    const int rc = f->real->pMethods->xTruncate(f->real, size);
    if (rc == SQLITE_OK)
        record(f, Op::Truncate, size, nullptr, 0);
    return rc;
}

// Forwards each remaining method unchanged to the base layer's file.
#define FORWARD(name, params, args)                                                                            \
    auto name params { return self(file)->real->pMethods->name args; }
FORWARD(xFileSize, (sqlite3_file * file, sqlite3_int64 * s), (self(file)->real, s))
FORWARD(xLock, (sqlite3_file * file, int l), (self(file)->real, l))
FORWARD(xUnlock, (sqlite3_file * file, int l), (self(file)->real, l))
FORWARD(xCheckReservedLock, (sqlite3_file * file, int *o), (self(file)->real, o))
FORWARD(xFileControl, (sqlite3_file * file, int op, void *a), (self(file)->real, op, a))
FORWARD(xSectorSize, (sqlite3_file * file), (self(file)->real))
FORWARD(xDeviceCharacteristics, (sqlite3_file * file), (self(file)->real))
FORWARD(xShmMap, (sqlite3_file * file, int p, int s, int e, void volatile **o), (self(file)->real, p, s, e, o))
FORWARD(xShmLock, (sqlite3_file * file, int o, int n, int fl), (self(file)->real, o, n, fl))
FORWARD(xShmBarrier, (sqlite3_file * file), (self(file)->real))
FORWARD(xShmUnmap, (sqlite3_file * file, int d), (self(file)->real, d))
#undef FORWARD

int fClose(sqlite3_file *file)
{
    File *f = self(file);
    const int rc = f->real->pMethods->xClose(f->real);
    // The File was built in SQLite's buffer by placement new, so only its destructor runs here,
    // freeing the name string; SQLite owns the memory.
    f->~File();
    return rc;
}

// Version 2: no memory-mapped reads, so every read goes through fRead.
const sqlite3_io_methods kMethods = {
    2,       fClose,    fRead,     fWrite,    fTruncate, fSync,       xFileSize,    xLock,
    xUnlock, xCheckReservedLock,   xFileControl,         xSectorSize, xDeviceCharacteristics,
    xShmMap, xShmLock,  xShmBarrier,          xShmUnmap, nullptr,     nullptr,
};

int fOpen(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *file, int flags, int *outFlags)
{
    // SQLite hands over a buffer of szOsFile bytes, which storeLayer() sized to hold a File plus
    // the base layer's file.
    auto *f = new (file) File{};
    f->real = reinterpret_cast<sqlite3_file *>(reinterpret_cast<char *>(file) + realOffset());
    // Unnamed files, which SQLite uses for temporaries, are never watched.
    f->watched = (flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_WAL)) != 0 && name;
    f->mainDb = (flags & SQLITE_OPEN_MAIN_DB) != 0;
    f->wal = (flags & SQLITE_OPEN_WAL) != 0;
    if (name)
        f->name = name;
    const int rc = g_base->xOpen(g_base, name, f->real, flags, outFlags);
    // A base open that answers SQLITE_OK without methods still counts as a failure and is reported
    // as SQLITE_CANTOPEN.
    if (rc != SQLITE_OK || !f->real->pMethods) {
        if (f->real->pMethods)
            f->real->pMethods->xClose(f->real);
        f->~File();
        // Null methods tell SQLite not to call xClose on this file.
        file->pMethods = nullptr;
        return rc != SQLITE_OK ? rc : SQLITE_CANTOPEN;
    }
    f->base.pMethods = &kMethods;
    return SQLITE_OK;
}

} // namespace

const char *storeLayer()
{
    // Runs once per process, even when called from several threads, as a function-local static
    // initialiser.
    static const char *const name = [] {
        sqlite3_initialize();
        g_base = sqlite3_vfs_find("unix-excl");
        // Static so it outlives every connection; a copy of unix-excl except for its name, file
        // size and open.
        static sqlite3_vfs vfs = *g_base;
        vfs.zName = "zanto-test-fault-layer";
        vfs.szOsFile = int(realOffset()) + g_base->szOsFile;
        vfs.xOpen = fOpen;
        vfs.pNext = nullptr;
        // 0: not made the default layer.
        sqlite3_vfs_register(&vfs, 0);
        // The name answered is the one ZantoSqlVfs::registerOver gives back for the store's layer
        // stacked on this one.
        return ZantoSqlVfs::registerOver("zanto-test-fault-layer", "zanto-over-test-fault-layer");
    }();
    return name;
}

int takeMainThreadWalWrites()
{
    // Reads and resets in one atomic step, so no write made in between is lost.
    return g_mainThreadWalWrites.exchange(0);
}

void holdCommitWalWrites(bool hold)
{
    {
        const std::lock_guard lock(g_gateMutex);
        // Set under the mutex and notified after it is released; waiters recheck the flag, so a
        // release frees those parked.
        g_gateHeld = hold;
    }
    g_gateOpened.notify_all();
}

void holdCheckpointWalWrites(bool hold)
{
    {
        const std::lock_guard lock(g_gateMutex);
        g_checkpointGateHeld = hold;
    }
    g_gateOpened.notify_all();
}

bool checkpointWaitsOnWal()
{
    const std::lock_guard lock(g_gateMutex);
    return g_checkpointGateWaiting > 0;
}

bool commitWaitsOnWal()
{
    const std::lock_guard lock(g_gateMutex);
    return g_gateWaiting > 0;
}

void arm(Op op, int nth, int code, bool anyThread, bool persistent)
{
    const std::lock_guard lock(g_mutex);
    // Arming resets every counter and the fired flag, and records the calling thread as the one
    // whose operations count.
    g_armed = true;
    g_anyThread = anyThread;
    g_persistent = persistent;
    g_armedThread = std::this_thread::get_id();
    g_op = op;
    g_nth = nth;
    g_code = code;
    g_fired = false;
    for (int &c : g_counts)
        c = 0;
}

void disarm()
{
    const std::lock_guard lock(g_mutex);
    // Counters and g_fired stay as they are, so count() and fired() can still be read afterwards.
    g_armed = false;
}

int count(Op op)
{
    const std::lock_guard lock(g_mutex);
    return g_counts[int(op)];
}

bool fired()
{
    const std::lock_guard lock(g_mutex);
    return g_fired;
}

void flakyRead(qint64 offset, int times)
{
    const std::lock_guard lock(g_mutex);
    g_flakyOffset = offset;
    g_flakyLeft = times;
}

void armKill(int nth)
{
    const std::lock_guard lock(g_mutex);
    g_killArmed = true;
    g_killAt = nth;
    // Restarts the count, so armKill(n) kills at the nth counted operation from now.
    g_killPoints = 0;
}

int killPoints()
{
    const std::lock_guard lock(g_mutex);
    return g_killPoints;
}

void failDatabaseWrites(int code)
{
    // An atomic store with no lock; fWrite reads it on each write.
    g_databaseWriteFailure = code;
}

void startJournal()
{
    const std::lock_guard lock(g_mutex);
    // The journal starts empty each time.
    g_journal.clear();
    g_journaling = true;
}

void stopJournal()
{
    const std::lock_guard lock(g_mutex);
    g_journaling = false;
}

std::vector<Entry> journal()
{
    const std::lock_guard lock(g_mutex);
    // Returned by copy under the lock, so a test can read it while writers go on.
    return g_journal;
}

size_t journalSize()
{
    const std::lock_guard lock(g_mutex);
    return g_journal.size();
}

std::map<QString, QByteArray> imageAt(const std::vector<Entry> &journal, size_t cut, int (*pick)(size_t),
                                      const std::map<QString, QByteArray> &start)
{
    // A cut past the end replays the whole journal.
    cut = std::min(cut, journal.size());
    // First pass: for each file, one past the index of its last sync before the cut. A file with
    // no sync gets 0, so none of its entries counts as durable.
    std::map<QString, size_t> lastSync;
    for (size_t i = 0; i < cut; ++i) {
        if (journal[i].op == Op::Sync)
            lastSync[journal[i].file] = i + 1;
    }
    std::map<QString, QByteArray> files = start;
    for (size_t i = 0; i < cut; ++i) {
        const Entry &e = journal[i];
        QByteArray &content = files[e.file];
        // Syncs of a file at entries 3 and 7 give lastSync 8, so its entries 0 to 7 are durable
        // and later ones go through pick().
        const bool durable = i < lastSync[e.file];
        if (e.op == Op::Truncate) {
            // An unsynced truncation applies only when pick answers 0; answers 1 and 2 both leave
            // the size as it was.
            if (durable || pick(i) == 0)
                content.resize(e.offset);
            continue;
        }
        if (e.op != Op::Write)
            continue;
        QByteArray data = e.data;
        if (!durable) {
            const int choice = pick(i);
            if (choice == 1)
                continue;
            if (choice == 2) // torn: whole 512-byte sectors of its start
                data.truncate(((data.size() / 2) / 512) * 512);
        }
        // Grows the file with zeros when the write reaches past its end.
        if (content.size() < e.offset + data.size())
            content.resize(e.offset + data.size(), '\0');
        std::copy(data.cbegin(), data.cend(), content.begin() + e.offset);
    }
    return files;
}

} // namespace FaultFileLayer
