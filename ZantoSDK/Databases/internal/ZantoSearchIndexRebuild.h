#pragma once

struct sqlite3;

// How a store filled in bulk (a repair carrying the rows of a damaged one)
// gets its search index: not row by row while the rows go in, but rebuilt
// afterwards by the background build, a slice at a time.
namespace ZantoSearchIndexRebuild {

// Before the bulk insert into the schema's fresh file `db`: the triggers
// leave the rows to the build.
bool deferIndexing(sqlite3 *db);
// After it: every row stored is left for the build to index.
bool indexLater(sqlite3 *db);

} // namespace ZantoSearchIndexRebuild
