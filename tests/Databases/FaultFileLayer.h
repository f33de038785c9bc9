#pragma once

// A file layer for tests, below the store's own: it counts the reads,
// writes and syncs of database and WAL files made on the thread that armed
// it (and on the store's commit threads, which make the commits it hands
// over) and fails a chosen one with a chosen code, and it can keep a journal
// of every write and sync of those files (all threads), from which the
// files as a power cut would leave them are built again.
#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <map>
#include <vector>

namespace FaultFileLayer {

enum class Op { Read, Write, Sync, Truncate };

// The store's layer over this one (registered once); pass it to
// ZantoSqlVfs::setCurrent() before the store opens its file.
const char *storeLayer();

// Counts `op` from now on, on this thread and the commit threads only (or on
// every thread), and
// fails its `nth` call (1-based; 0: count only) with `code`
// (SQLITE_IOERR_READ, SQLITE_FULL...), or, `persistent`, every call from the
// nth on. A read failed with SQLITE_IOERR_SHORT_READ returns the first half
// of what it asked for and zeros after it.
void arm(Op op, int nth, int code, bool anyThread = false, bool persistent = false);
void disarm();
int count(Op op);
// Whether the armed failure happened.
bool fired();

// Kills this process with SIGKILL at the `nth` write, sync or truncation
// (counted together, on every thread; 0: count only) of a database or WAL
// file, before it is done.
void armKill(int nth);
// The writes, syncs and truncations counted since armKill().
int killPoints();

// A flaky sector: the next `times` reads (any thread) of a main database
// file that cover byte `offset` read short (the first half, zeros after);
// later ones read well. 0 ends it.
void flakyRead(qint64 offset, int times);

// Every write to a main database file, on any thread (a checkpoint copying
// the WAL back), fails with `code` from now on; 0 ends it.
void failDatabaseWrites(int code);

// The writes to a WAL the main thread made since the last call.
int takeMainThreadWalWrites();
// While held, the commit threads' writes to a WAL wait until released
// (a commit under way stays so).
void holdCommitWalWrites(bool hold);
// Whether a commit thread's write waits there now.
bool commitWaitsOnWal();
// The same for the checkpoint threads' writes to a WAL, which they make
// only while they hold SQLite's write lock (starting the WAL again).
void holdCheckpointWalWrites(bool hold);
bool checkpointWaitsOnWal();

struct Entry
{
    Op op;
    QString file; // its full name
    qint64 offset = 0; // writes; the new size for a truncation
    QByteArray data;
    // A WAL's truncation: whether the checkpoint thread of its store asked
    // writers that can wait to hold meanwhile.
    bool writersHeld = false;
};

void startJournal();
void stopJournal();
// The journal so far (a copy) and its length.
std::vector<Entry> journal();
size_t journalSize();

// The files as a power cut after the first `cut` entries leaves them: every
// write before the file's last sync is there; of the later ones each is
// kept, lost or torn (a prefix of it) as `pick(entryIndex)` says (0 kept,
// 1 lost, 2 torn). Files start empty, or as `start` has them (by full
// name). Keyed by full name.
std::map<QString, QByteArray> imageAt(const std::vector<Entry> &journal, size_t cut, int (*pick)(size_t),
                                      const std::map<QString, QByteArray> &start = {});

} // namespace FaultFileLayer
