#include "Databases/internal/ZantoSqlVfs.h"

#include "Databases/internal/ZantoSqlLog.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr const char *kName = "zanto";
constexpr int kFrameHeaderSize = 24;
constexpr sqlite3_int64 kWalHeaderSize = 32;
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
    bool afterCommitHeader = false;
    // Just past the furthest frame written since the WAL header was last
    // written: only writes from here on are appended frames.
    sqlite3_int64 appendFrom = kWalHeaderSize;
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
        const int rc = realMethods(f)->xWrite(f->real, data, amount, offset);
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
    const auto *bytes = static_cast<const char *>(data);
    f->pending.insert(f->pending.end(), bytes, bytes + amount);
    f->appendFrom = end;

    // A frame is a 24-byte header then the page; the header of the frame
    // that commits carries the database size after the commit (never 0).
    bool commitComplete = false;
    if (amount == kFrameHeaderSize) {
        f->afterCommitHeader = bigEndian32(bytes + 4) != 0;
    } else {
        commitComplete = f->afterCommitHeader;
        f->afterCommitHeader = false;
    }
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
    return realMethods(f)->xRead(f->real, data, amount, offset);
}

int xWrite(sqlite3_file *file, const void *data, int amount, sqlite3_int64 offset)
{
    File *f = self(file);
    if (f->isWal && f->db)
        return walWrite(f, data, amount, offset);
    return realMethods(f)->xWrite(f->real, data, amount, offset);
}

int xTruncate(sqlite3_file *file, sqlite3_int64 size)
{
    if (const int rc = flushFirst(file); rc != SQLITE_OK)
        return rc;
    File *f = self(file);
    if (f->isWal)
        f->appendFrom = std::max(kWalHeaderSize, std::min(f->appendFrom, size));
    return realMethods(f)->xTruncate(f->real, size);
}

int xSync(sqlite3_file *file, int flags)
{
    if (const int rc = flushFirst(file); rc != SQLITE_OK)
        return rc;
    File *f = self(file);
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
    if (realMethods(f)->iVersion < 3 || !realMethods(f)->xFetch) {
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
        File *wal = file->wal;
        return realMethods(wal)->xSync(wal->real, SQLITE_SYNC_NORMAL);
    }
    return SQLITE_OK;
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
