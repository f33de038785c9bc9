#pragma once

#include <QtCore/QString>

// Whether the store can write its file: a file that does not let this
// process write it (SQLite then opens it read-only, and every commit fails)
// or a data root on a read-only file system.
namespace ZantoStoreWritable {

// Why the database file `path` cannot be written, for the log; empty when
// it can. `openedReadOnly`: SQLite opened the writer's connection
// read-only.
QString whyNot(const QString &path, bool openedReadOnly);

} // namespace ZantoStoreWritable
