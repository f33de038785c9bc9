#pragma once

// The file layer every store connection opens its database through.
//
// It is SQLite's "unix-excl" layer underneath: the first connection takes a
// process-wide lock on the file, so other processes cannot use it while this
// one runs, and the connections of this process share an in-memory WAL
// index instead of locking the file and its -shm companion around every
// transaction.
//
// On top of that it gathers the WAL writes of one commit (a 24-byte frame
// header and a page, per changed page) and hands them to the system in one
// write when the commit frame arrives. The frames are in the file before the
// commit publishes them in the WAL index and before the caller hears of it,
// so what a killed process leaves behind is exactly what it had committed.
namespace ZantoSqlVfs {

// Registers the layer on first use and answers its name for
// sqlite3_open_v2; nullptr when this SQLite has no "unix-excl" (the default
// layer is used then).
const char *name() noexcept;

} // namespace ZantoSqlVfs
