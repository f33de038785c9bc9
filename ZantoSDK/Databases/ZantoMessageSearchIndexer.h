#pragma once

#include <memory>

class ZantoDatabaseQueue;

// The search index's upkeep off the GUI thread, on the shared thread pool,
// in short steps each in its own transaction with a pause after it, so that
// the GUI thread's reads and writes of the file take turns with it; a step
// gives way to the GUI thread (ZantoDatabaseQueue::inStep), and nothing of
// the index is written or merged anywhere else:
//  - the writing of what the store's writes left to the index (added,
//    changed or deleted messages: ZantoMessageSearchDataMng::
//    followSearchIndex), and the merging of the segments those steps add
//    (mergeSearchIndex), asked for by every write of messages and at start
//    (what a write left before a kill is caught up then);
//  - the build of the index for the rows a store held before the index
//    existed (buildSearchIndexSlice), which stops by itself when the index
//    is complete.
// Both work only on the data root's file they were asked for, while that
// file's connection is open: they stop when the data root changes or the
// application quits, and never open a file themselves.
class ZantoMessageSearchIndexer
{
public:
    // Starts the build on the data root's file, open as `queue` (the caller's
    // handle on it), unless one is running, and catches up with what writes
    // left to the index (follow()); nothing when `queue` is not the data
    // root's file (the root moved on).
    static void start(const std::shared_ptr<ZantoDatabaseQueue> &queue);
    static bool isRunning();

    // Writes what the store's writes left into the index of the data root's
    // file, open as `queue`, and merges the index until no level holds
    // several segments; an upkeep under way goes on for it. Asked by a write
    // of messages, also inside its transaction: the upkeep waits for the
    // file's connection, and so sees what the write committed.
    static void follow(const std::shared_ptr<ZantoDatabaseQueue> &queue);
    // Whether that upkeep runs.
    static bool isMerging();

    // Time one build or upkeep step aims for (the upkeep's: processor time,
    // which a loaded machine does not stretch), and the pause after it.
    static constexpr int kSliceMs = 8;
    static constexpr int kPauseMs = 4;
    // Pages (of about 1 KB) one merge step writes (the upkeep's first; then
    // sized as its other steps are), and the pause after it.
    static constexpr int kMergePages = 32;
    static constexpr int kMergePauseMs = 2;
};
