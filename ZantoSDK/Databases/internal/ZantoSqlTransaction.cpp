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
    if (m_db.transactionDepth() > 0 && m_db.transactionFailed()) {
        // The transaction this one would be part of is lost (rolled back by
        // SQLite, or a statement of it failed): nothing more of it runs.
        m_db.failTransaction();
        return;
    }
    // Inside a transaction this thread already opened on the connection (a
    // store call from inside another's write), the work becomes part of it.
    m_savepoint = m_db.transactionDepth() > 0 || (m_db.getHandle() && !sqlite3_get_autocommit(m_db.getHandle()));
    if (!m_savepoint && m_db.writesRefused())
        return; // the WAL cannot be copied back and is at its limit
    ZantoSqlStatement begin(m_db, m_savepoint ? "SAVEPOINT zanto_nested" : beginText(behavior));
    m_active = begin.exec();
    if (!m_active)
        return;
    if (m_db.m_transactionDepth++ == 0)
        m_db.m_transactionFailed = false;
}

ZantoSqlTransaction::~ZantoSqlTransaction()
{
    rollback();
}

bool ZantoSqlTransaction::commit() noexcept
{
    if (!m_active)
        return false;
    if (m_db.transactionFailed()) {
        rollback();
        return false;
    }
    ZantoSqlStatement commit(m_db, m_savepoint ? "RELEASE zanto_nested" : "COMMIT TRANSACTION");
    if (!commit.exec()) {
        m_db.failTransaction();
        rollback();
        return false;
    }
    m_active = false;
    if (--m_db.m_transactionDepth == 0)
        m_db.m_transactionFailed = false;
    return true;
}

void ZantoSqlTransaction::rollback() noexcept
{
    if (!m_active)
        return;
    m_active = false;
    const bool lost = m_db.transactionFailed();
    if (--m_db.m_transactionDepth == 0)
        m_db.m_transactionFailed = false;
    if (!m_db.getHandle() || sqlite3_get_autocommit(m_db.getHandle()))
        return; // SQLite already rolled back on its own (a full disk, an I/O error)
    if (m_savepoint) {
        // A lost transaction is rolled back whole by its outermost part.
        if (lost)
            return;
        ZantoSqlStatement undo(m_db, "ROLLBACK TO zanto_nested");
        ZantoSqlStatement release(m_db, "RELEASE zanto_nested");
        if (!undo.exec() || !release.exec())
            m_db.failTransaction();
        return;
    }
    ZantoSqlStatement rollback(m_db, "ROLLBACK TRANSACTION");
    rollback.exec();
}
