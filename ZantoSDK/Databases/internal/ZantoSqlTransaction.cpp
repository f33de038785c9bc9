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
    ZantoSqlStatement begin(m_db, beginText(behavior));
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
    ZantoSqlStatement commit(m_db, "COMMIT TRANSACTION");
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
        ZantoSqlStatement rollback(m_db, "ROLLBACK TRANSACTION");
        rollback.exec();
    }
}
