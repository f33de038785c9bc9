#pragma once

#include <QtCore/QString>

#include <functional>
#include <memory>

class ZantoDatabaseQueue;
class ZantoSharedConnection;

// One transaction that work off the GUI thread writes into the data root's
// store (a list a server answered, stored whole), in a background writer's
// turn: while the GUI thread waits for the writer, the write stops, rolls
// back whole and is tried again a moment later, so that the GUI thread
// waits for it only as long as a statement takes to notice. After some
// tries it keeps its turn to the end, so that it always ends.
//
// It writes into the file the data root held when the work was asked for,
// and only while that file's connection is open: once the data root moved
// on (another login's store) or the application quits, it is dropped
// without opening any file itself. While the file is being repaired it is
// not made (Failed), rather than waiting for the repair's end.
class ZantoBackgroundWrite
{
public:
    enum class Result { Committed, Failed, Dropped };

    // The file of `queue` (a shared manager's connection, taken where the
    // work is asked for), when it is the data root's; otherwise run() drops.
    static ZantoBackgroundWrite ofDataRoot(const std::shared_ptr<ZantoDatabaseQueue> &queue);

    // On a worker thread: `work(path)` runs inside the transaction, and what
    // managers built for `path` write there is part of it; false from it
    // rolls everything back (Failed).
    Result run(const std::function<bool(const QString &path)> &work) const;

    // Tries that give way before the write keeps its turn.
    static constexpr int MostYieldingTries = 20;
    static constexpr int PauseMs = 50;

private:
    quint64 m_generation = 0;
    QString m_path;
    std::weak_ptr<ZantoSharedConnection> m_connection;
};
