#pragma once

class ZantoSqlDatabase;

// Begins a transaction on construction and rolls it back in the destructor
// unless commit() succeeded. On a connection already inside a transaction
// it is a savepoint of that transaction instead. Once any part of the
// outermost transaction failed, nested ones do not begin, none commits and
// the outermost rolls everything back (ZantoSqlDatabase::transactionFailed).
class ZantoSqlTransaction
{
public:
    enum class Behavior { Deferred, Immediate, Exclusive };

    explicit ZantoSqlTransaction(ZantoSqlDatabase &db, Behavior behavior = Behavior::Exclusive) noexcept;
    ~ZantoSqlTransaction();
    ZantoSqlTransaction(const ZantoSqlTransaction &) = delete;
    ZantoSqlTransaction &operator=(const ZantoSqlTransaction &) = delete;

    // false when BEGIN failed (for example the file stayed locked).
    bool isActive() const noexcept { return m_active; }
    bool commit() noexcept;
    void rollback() noexcept;

private:
    ZantoSqlDatabase &m_db;
    bool m_active = false;
    bool m_savepoint = false;
};
