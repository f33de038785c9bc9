#pragma once

#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_file;
class QString;

// The file layer every store connection opens its database through.
//
// It is SQLite's "unix-excl" layer underneath: the first connection takes a
// process-wide lock on the file, so other processes cannot use it while this
// one runs, and the connections of this process share an in-memory WAL
// index instead of locking the file and its -shm companion around every
// transaction.
//
// On top of that it gathers the frames a commit appends to the WAL (a
// 24-byte frame header and a page, per changed page) and hands them to the
// system in one write when the commit frame arrives. Everything else - the
// WAL header, frames written again in place, checksum rewrites - goes
// straight through, so every write error reaches the commit that caused it.
// The frames are in the file before the commit publishes them in the WAL
// index and before the caller hears of it, so what a killed process leaves
// behind is exactly what it had committed.
//
// A database whose pages reserve kChecksumBytes (set when the file is made:
// reserveChecksums()) carries a checksum in those bytes of every page,
// written with the page (into the database file, and into the WAL, whose
// frame checksums then follow the page as written) and checked at every read
// of a whole page, from either file. A page that does not match its
// checksum was changed on the disk: its read fails with SQLITE_IOERR_DATA,
// which the store takes for damage (isDamage()). A file without the reserve
// is read and written as it is.
//
// A program that writes the file without this layer (SQLite's own tools: a
// backup put back, VACUUM, an edit) leaves the pages it wrote with stale
// checksum bytes. Nothing in such a page tells it from one a disk garbled
// (an edit of one letter can differ by one bit), so only the file's history
// can: once it shows another program wrote the file since the store did,
// and the store judged the file sound by SQLite's own check, its pages that
// fail are taken as they are (takeForeignPages()) until the store gave every
// page its checksum again. Otherwise a page that fails is damage.
namespace ZantoSqlVfs {

constexpr int kChecksumBytes = 8;

// Makes the main database of `db` reserve room for a checksum on every
// page: at once for a file that holds nothing yet, else at its next rebuild
// (VACUUM, or a copy into a new file). Before anything reads the file.
bool reserveChecksums(sqlite3 *db) noexcept;

// Whether the connections to the database file `path` take its pages that
// fail their checksum (see above). One connection can
// say so for itself: PRAGMA checksum_take_foreign=ON, which answers how many
// such pages it took.
void takeForeignPages(const QString &path, bool take);
bool takesForeignPages(const QString &path);

// Pages `pages` (by number) of the database file `path` are read whatever
// their checksums say, until called again without them: page 1 and the
// schema's pages of a store found damaged at its open, so that it opens and
// its readable rows can be carried by its repair.
void acceptDamagedPages(const QString &path, const std::vector<long long> &pages);

// Whether the pages `db` writes to its main file get their checksums from
// now on, before page 1 says so (new contents that reserve the bytes replace
// old ones that do not); answers what it was.
bool setChecksumsWritten(sqlite3 *db, bool written) noexcept;
// Called (on the reading thread, within the read) with the full name of a
// database file whose page failed its read as damage; nullptr: nobody.
void setDamageReporter(void (*reporter)(const char *fullName)) noexcept;

// Whether the reads of `db`'s main file and its WAL fail from the moment
// the application quits (ZantoSqlInterrupt): a background reader's
// statement then ends at its next read, whatever it is in.
void stopReadsAtQuit(sqlite3 *db, bool stop) noexcept;

// Whether a page of `size` bytes carries its own checksum (of a database
// that reserves kChecksumBytes per page).
bool pageSound(const unsigned char *page, int size) noexcept;

// Whether SQLite's result `code` says the file is damaged (corrupt, not a
// database, or a page that does not match its checksum), as opposed to a
// failure of the disk or the system that may pass.
bool isDamage(int code) noexcept;

// The name SQLite gives the database file `path` (absolute, links resolved):
// the key the layer knows the file by.
std::string fullName(const QString &path);

// Registers the layer on first use and answers its name for
// sqlite3_open_v2; nullptr when this SQLite has no "unix-excl" (the default
// layer is used then).
const char *name() noexcept;

// Registers the same layer over another registered layer `baseName` under
// `layerName` and answers that name (tests put a failing layer below it);
// nullptr when `baseName` is unknown.
const char *registerOver(const char *baseName, const char *layerName) noexcept;

// The layer the store's connections open through from now on: name(), or
// one registered with registerOver() (tests; nullptr goes back to name()).
const char *current() noexcept;
void setCurrent(const char *layerName) noexcept;

// Syncs the WAL of the database file `databasePath` (the full name SQLite
// gives the file) through one of this process's open connections to it:
// everything committed on the file before the call is then on the disk.
// SQLITE_OK, also when no connection has the WAL open (closing it copies
// and syncs it); otherwise the layer's error.
int syncWal(const char *databasePath) noexcept;

// The bits (n: bit n % 8 of byte n / 8) whose flip alone would make the page
// of `size` bytes hold its checksum again; none when no single bit does.
// The checksum tells a low bit of a 32-bit word by its place, a high one
// only up to a few places: more than one may come out.
std::vector<int> flippedBits(const unsigned char *page, int size);
// Puts the checksum of the page of `size` bytes into its last
// kChecksumBytes.
void sealPage(unsigned char *page, int size) noexcept;
// Reads from a file the store's connections opened (its main database file
// or WAL, as SQLite's file-control pointers give it) without checking page
// checksums: what is on the disk, for a salvage that judges it itself.
int readUnchecked(sqlite3_file *file, void *data, int amount, long long offset) noexcept;

} // namespace ZantoSqlVfs
