#include "Databases/internal/ZantoSearchIndexRebuild.h"

#include "Databases/internal/ZantoSqlLog.h"

#include <sqlite3.h>

namespace {

bool run(sqlite3 *db, const char *sql)
{
    char *error = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    if (rc != SQLITE_OK)
        ZCLOG_WARN(lcZantoSql).noquote() << "search index:" << (error ? error : "") << "in:" << sql;
    sqlite3_free(error);
    return rc == SQLITE_OK;
}

// A schema of an earlier version has none: nothing to do.
bool hasIndex(sqlite3 *db)
{
    sqlite3_stmt *find = nullptr;
    bool found = false;
    if (sqlite3_prepare_v2(db, "SELECT 1 FROM main.sqlite_master WHERE name = 'messageSearch'", -1, &find, nullptr)
        == SQLITE_OK)
        found = sqlite3_step(find) == SQLITE_ROW;
    sqlite3_finalize(find);
    return found;
}

} // namespace

namespace ZantoSearchIndexRebuild {

// The progress mark of db_4.sql: rows below it are the build's.
bool deferIndexing(sqlite3 *db)
{
    return !hasIndex(db) || run(db, "UPDATE messageSearch SET sendTime = 9223372036854775807 WHERE rowid = -1");
}

bool indexLater(sqlite3 *db)
{
    return !hasIndex(db)
           || run(db, "UPDATE messageSearch SET sendTime = (SELECT MAX(rowid) + 1 FROM message) WHERE rowid = -1");
}

} // namespace ZantoSearchIndexRebuild
