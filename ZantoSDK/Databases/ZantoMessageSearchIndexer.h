#pragma once

// The search index's upkeep off the GUI thread, on the shared thread pool,
// in short steps each in its own transaction with a pause after it, so that
// the GUI thread's reads and writes of the file take turns with it:
//  - the build of the index for the rows a store held before the index
//    existed (ZantoMessageSearchDataMng::buildSearchIndexSlice), which stops
//    by itself when the index is complete or the data root changes;
//  - the merging of the segments that writes add to the index
//    (ZantoMessageSearchDataMng::mergeSearchIndex), which writes leave to it.
class ZantoMessageSearchIndexer
{
public:
    // Starts the build on the data root's file unless one is running.
    static void start();
    static bool isRunning();

    // Merges the data root's index until no level holds several segments,
    // unless a merge is running (it then goes on until that is so). Called
    // by a write that added segments, also inside its transaction: the
    // merge waits for the file's connection.
    static void merge();
    static bool isMerging();

    // Time one build slice aims for, and the pause after it.
    static constexpr int kSliceMs = 8;
    static constexpr int kPauseMs = 4;
    // Pages (of about 1 KB) one merge step writes, and the pause after it.
    static constexpr int kMergePages = 32;
    static constexpr int kMergePauseMs = 2;
};
