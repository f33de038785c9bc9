#pragma once

#include <memory>

class ZantoDatabaseQueue;

// Builds the search index of the rows a store held before the index existed
// (ZantoMessageSearchDataMng::buildSearchIndexSlice), off the GUI thread:
// short slices, each in its own transaction, with a pause after each so that
// the GUI thread's reads and writes of the file take turns with it. Stops by
// itself when the index is complete or the data root changes; it works only
// on the file it was started on, while that file's connection is open.
class ZantoMessageSearchIndexer
{
public:
    // Starts the build on the data root's file, open as `queue` (the caller's
    // handle on it), unless one is running; nothing when `queue` is not the
    // data root's file (the root moved on).
    static void start(const std::shared_ptr<ZantoDatabaseQueue> &queue);
    static bool isRunning();

    // Time one slice aims for, and the pause after it.
    static constexpr int kSliceMs = 8;
    static constexpr int kPauseMs = 4;
};
