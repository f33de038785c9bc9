#pragma once

#include <QtCore/QString>

#include <functional>

struct sqlite3;

// What the store's file layer last left in the database file, kept beside
// it ("<database>-history"), so that a start can tell from the file itself
// whether another program wrote it since: nothing in a page can tell a
// tool's edit from a disk's, but a tool's write changes the file's identity,
// size, modification time or header fields, and a disk that garbles a
// sector changes none of them.
//
// The layer notes an intent before the first write to the file after a
// sync (synced, before the write), and the settled state after each sync of
// the file: its device and inode, size, modification time, and page 1's
// change counter and schema cookie. A kill between a write and the sync
// after it leaves the intent: the file may differ from the last settled
// state by this component's own writes, so nothing but its identity is
// evidence then.
//
// The note also carries what a start found: that another program wrote the
// file (kept until the pages it wrote have their checksums again, so that a
// kill during that rebuild cannot make them look like damage at the next
// start), and that the file was proven sound at its settled state (so that a
// start that finds it unchanged by anyone else need not read it whole again).
namespace ZantoStoreHistory {

// The file layer keeps the history of the database file `path` from now on
// (its own store's file, before its writer opens it).
void track(const QString &path);

// A start's first open of `path` (on `db`, before anything of this process
// wrote the file): the file judged against its note, the judgement kept for
// this start and what must outlive a kill written to the note at once.
void judge(const QString &path, sqlite3 *db);

// This start's judgement: another program wrote the file since this
// component last did (its pages that fail their checksum may be that
// program's), or the history has no such evidence (they are damage).
bool writtenByOthers(const QString &path);
// An earlier start found pages another program wrote and did not finish
// giving them their checksums (the rebuild that does was killed): this one
// does, and tells the host.
bool rebuildPending(const QString &path);
// Nobody but this component wrote the file since a check proved it sound:
// the start's check need not read its structure whole again (a page
// garbled since is still found when it is read, by its checksum). Answered
// once per start: a check run again later reads the file.
bool vouchesForTheFile(const QString &path);

// The file was proven sound at this start, or rebuilt by this component
// (every page its own): from the next sync on, the note says so, and the
// pages another program wrote are no longer pending.
void proven(const QString &path);

// The file at `path` is new (empty): what was noted of an earlier file there
// is forgotten.
void forget(const QString &path);

// ---- for the file layer ----

struct Tracked;
// The history kept of the database file SQLite names `fullName`; nullptr
// when none is kept.
Tracked *find(const char *fullName);
// A write or truncation of the file (`write`, SQLite's result code): the
// intent is on the disk first; an error noting it fails the write.
int noteWrite(Tracked *history, const std::function<int()> &write);
// A sync of the file (`sync`), then the settled state noted (`readHeader`
// reads the file's first 100 bytes).
int noteSync(Tracked *history, const std::function<int()> &sync,
             const std::function<bool(unsigned char *header)> &readHeader);

} // namespace ZantoStoreHistory
