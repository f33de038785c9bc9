#pragma once

#include <functional>

// Test hooks of the search index's background build (never installed).
namespace ZantoMessageSearchIndexerTesting {

// Runs on the build's thread each time it is about to run a slice, after it
// found its file still the current one; an empty function: none.
void setBeforeSlice(std::function<void()> hook);

} // namespace ZantoMessageSearchIndexerTesting
