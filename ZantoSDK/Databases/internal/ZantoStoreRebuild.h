#pragma once

#include "Databases/internal/ZantoStoreRepair.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

// A store SQLite cannot open because page 1 or another page of its schema
// is damaged (its tables cannot be found, or not trusted to be found
// right). The component knows its own schema: the repair is made as any
// other (ZantoStoreRepair: a copy kept aside, a new file from the schema
// scripts, the live contents replaced in one transaction), but the rows
// are found in the file page by page (ZantoSqlPageSalvage), not through the
// damaged schema. No connection of this process may have the file open;
// none opens it until the rebuild ended (ZantoSharedConnection asks).
class ZantoStoreRebuild
{
public:
    // Whether SQLite takes the file at `path` for a database at all (its
    // header): otherwise there is nothing to rebuild from.
    static bool readable(const QString &path);

    // Rebuilds on the calling thread. `unreadable` (optional) is set when
    // not one page of the file could be read as a page of a store. A quit
    // of the application stops it (the store left as it was).
    static ZantoStoreRepair::Outcome run(const QString &path, const QString &detail, const QStringList &scripts,
                                         int version, bool *unreadable = nullptr);

    // run() on a thread of the pool; `done` runs there when it ended. The
    // store counts as being rebuilt from this call on.
    using Done = std::function<void(const ZantoStoreRepair::Outcome &outcome, bool unreadable)>;
    static void start(const QString &path, const QString &detail, const QStringList &scripts, int version,
                      Done done);

    // Whether the store at `path` is being rebuilt now.
    static bool running(const QString &path);
    // Whether the last rebuild of `path` found not one page of it readable
    // (asked once: the file is then kept aside whole).
    static bool foundNothing(const QString &path);
};
