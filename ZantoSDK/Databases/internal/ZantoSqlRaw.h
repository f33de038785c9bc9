#pragma once

#include <QtCore/QString>

#include <sqlite3.h>

#include <memory>

// For code that works on a raw connection of its own (the check, the
// salvage, the copies kept aside): a connection that closes itself, a
// statement that finalizes itself, and a name read from the schema written
// as an SQL identifier.
struct ZantoSqlClose
{
    void operator()(sqlite3 *db) const { sqlite3_close_v2(db); }
};
using ZantoSqlRawConnection = std::unique_ptr<sqlite3, ZantoSqlClose>;

struct ZantoSqlFinalize
{
    void operator()(sqlite3_stmt *stmt) const { sqlite3_finalize(stmt); }
};
using ZantoSqlRawStatement = std::unique_ptr<sqlite3_stmt, ZantoSqlFinalize>;

inline QString zantoSqlQuotedName(const QString &name)
{
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}
