#include "Databases/internal/ZantoSqlTransaction.h"

#include "Databases/internal/ZantoSqlDatabase.h"
#include "Databases/internal/ZantoSqlStatement.h"

#include <sqlite3.h>

namespace {

const char *beginText(ZantoSqlTransaction::Behavior behavior)
{
    switch (behavior) {
    case ZantoSqlTransaction::Behavior::Deferred:
        return "BEGIN DEFERRED TRANSACTION";
    case ZantoSqlTransaction::Behavior::Immediate:
        return "BEGIN IMMEDIATE TRANSACTION";
    case ZantoSqlTransaction::Behavior::Exclusive:
        break;
    }
    return "BEGIN EXCLUSIVE TRANSACTION";
}

} // namespace

ZantoSqlTransaction::ZantoSqlTransaction(ZantoSqlDatabase &db, Behavior behavior) noexcept
    : m_db(db)
{
    // Inside a transaction this thread already opened on the connection (a
    // store call from inside another's write), the work becomes part of it.
    m_savepoint = m_db.getHandle() && !sqlite3_get_autocommit(m_db.getHandle());
    ZantoSqlStatement begin(m_db, m_savepoint ? "SAVEPOINT zanto_nested" : beginText(behavior));
    m_active = begin.exec();
}

ZantoSqlTransaction::~ZantoSqlTransaction()
{
    rollback();
}

bool ZantoSqlTransaction::commit() noexcept
{
    if (!m_active)
        return false;
    ZantoSqlStatement commit(m_db, m_savepoint ? "RELEASE zanto_nested" : "COMMIT TRANSACTION");
    if (!commit.exec()) {
        rollback();
        return false;
    }
    m_active = false;
    return true;
}

void ZantoSqlTransaction::rollback() noexcept
{
    if (!m_active)
        return;
    m_active = false;
    // SQLite may already have rolled back on its own (a full disk, an I/O
    // error); a second ROLLBACK would only log an error.
    if (m_db.getHandle() && !sqlite3_get_autocommit(m_db.getHandle())) {
        if (m_savepoint) {
            ZantoSqlStatement undo(m_db, "ROLLBACK TO zanto_nested");
            ZantoSqlStatement release(m_db, "RELEASE zanto_nested");
            undo.exec();
            release.exec();
            return;
        }
        ZantoSqlStatement rollback(m_db, "ROLLBACK TRANSACTION");
        rollback.exec();
    }
}
