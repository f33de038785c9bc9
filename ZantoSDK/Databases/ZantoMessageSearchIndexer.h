#pragma once

#include <memory>

class ZantoDatabaseQueue;

// The search index's upkeep off the GUI thread, on the shared thread pool,
// in short steps each in its own transaction with a pause after it, so that
// the GUI thread's reads and writes of the file take turns with it:
//  - the build of the index for the rows a store held before the index
//    existed (ZantoMessageSearchDataMng::buildSearchIndexSlice), which stops
//    by itself when the index is complete;
//  - the merging of the segments that writes add to the index
//    (ZantoMessageSearchDataMng::mergeSearchIndex), which writes leave to it.
// Both work only on the data root's file they were asked for, while that
// file's connection is open: they stop when the data root changes, and never
// open a file themselves.
class ZantoMessageSearchIndexer
{
public:
    // Starts the build on the data root's file, open as `queue` (the caller's
    // handle on it), unless one is running; nothing when `queue` is not the
    // data root's file (the root moved on).
    static void start(const std::shared_ptr<ZantoDatabaseQueue> &queue);
    static bool isRunning();

    // Merges the index of the data root's file, open as `queue`, until no
    // level holds several segments; a merge under way goes on for it. Asked
    // by a write that added segments, also inside its transaction: the merge
    // waits for the file's connection.
    static void merge(const std::shared_ptr<ZantoDatabaseQueue> &queue);
    static bool isMerging();

    // Time one build slice aims for, and the pause after it.
    static constexpr int kSliceMs = 8;
    static constexpr int kPauseMs = 4;
    // Pages (of about 1 KB) one merge step writes, and the pause after it.
    static constexpr int kMergePages = 32;
    static constexpr int kMergePauseMs = 2;
};
