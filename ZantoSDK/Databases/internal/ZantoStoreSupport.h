#pragma once

#include "Databases/ZantoDatabaseQueue.h"
#include "Databases/internal/ZantoSqlStatement.h"

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

// Pieces every store manager uses: blank test, digest ids, column lookup by
// name, paging and the plain/transaction runs with their answers.
namespace ZantoStore {

// nil, or empty after trimming white space, line breaks and U+2006.
bool isBlank(const QString &text);

// Lowercase hex MD5 of the UTF-8 text (up to a NUL, as ids never hold one).
QString md5Hex(const QString &text);

// "%@" of an id: nil prints as "(null)".
QString idText(const QString &id);

// The body of a message as a JSON object; nullopt when it is not one.
std::optional<QJsonObject> parseObject(const QString &json);
QString toJsonText(const QJsonObject &object);

// OFFSET pageNum * pageSize, the product taken as a 32-bit signed integer.
qint64 pageOffset(int pageSize, int pageNum);

// Column indexes of a result set, looked up once per result by name; a
// column the result lacks reads as NULL.
template<std::size_t N>
class Columns
{
public:
    Columns(const ZantoSqlStatement &statement, const std::array<const char *, N> &names)
    {
        for (std::size_t i = 0; i < N; ++i)
            m_index[i] = statement.columnIndex(names[i]);
    }
    int operator[](std::size_t column) const { return m_index[column]; }

private:
    std::array<int, N> m_index{};
};

// Steps through a prepared statement and converts each row; nullopt when the
// statement failed.
template<typename T, typename Convert>
std::optional<QList<T>> readRows(ZantoSqlStatement &statement, Convert &&convert)
{
    QList<T> rows;
    if (!statement.isValid())
        return std::nullopt;
    while (statement.executeStep())
        rows.append(convert(statement));
    if (statement.hasError())
        return std::nullopt;
    return rows;
}

// The transaction run of a write: `work(db)` answers whether every statement
// succeeded; a failed write rolls its transaction back, so a write is all or
// nothing. false when the connection is missing or the call was refused.
template<typename Work>
bool write(const std::shared_ptr<ZantoDatabaseQueue> &queue, Work &&work)
{
    if (!queue)
        return false;
    bool ok = false;
    const bool committed = queue->inTransaction([&](ZantoSqlDatabase &db, bool &rollback) {
        ok = work(db);
        rollback = !ok;
    });
    return committed && ok;
}

// A step of background work: as write(), but it gives way to the GUI thread
// (ZantoDatabaseQueue::inStep); `gaveWay` then says so, and nothing is
// written.
template<typename Work>
bool writeStep(const std::shared_ptr<ZantoDatabaseQueue> &queue, bool *gaveWay, Work &&work)
{
    *gaveWay = false;
    if (!queue)
        return false;
    bool ok = false;
    const bool committed = queue->inStep(
        [&](ZantoSqlDatabase &db, bool &rollback) {
            ok = work(db);
            rollback = !ok;
        },
        gaveWay);
    return committed && ok;
}

// A write that can wait for a repair of the file: as write(), but `work`
// must own everything it uses (capture by value). On the GUI thread during
// a repair it is kept, in order, and runs once the repair ended; the call
// then answers false at once, as nothing is written yet.
template<typename Work>
bool writeOrQueue(const std::shared_ptr<ZantoDatabaseQueue> &queue, Work work)
{
    return ZantoDatabaseQueue::writeOrQueue(queue, std::function<bool(ZantoSqlDatabase &)>(std::move(work)))
        == ZantoDatabaseQueue::WriteResult::Committed;
}

// The writes of one table finished so far in this process (committed or
// not), for callers that keep what they read until the table changes.
class WriteCounter
{
public:
    template<typename Work>
    bool write(const std::shared_ptr<ZantoDatabaseQueue> &queue, Work &&work)
    {
        const bool written = ZantoStore::write(queue, std::forward<Work>(work));
        m_count.fetch_add(1, std::memory_order_acq_rel);
        return written;
    }
    template<typename Work>
    bool writeOrQueue(const std::shared_ptr<ZantoDatabaseQueue> &queue, Work work)
    {
        // Counted again when a kept write runs.
        const bool written = ZantoStore::writeOrQueue(queue, [this, work = std::move(work)](ZantoSqlDatabase &db) mutable {
            const bool ok = work(db);
            m_count.fetch_add(1, std::memory_order_acq_rel);
            return ok;
        });
        m_count.fetch_add(1, std::memory_order_acq_rel);
        return written;
    }
    quint64 count() const noexcept { return m_count.load(std::memory_order_acquire); }

private:
    std::atomic<quint64> m_count{0};
};

// A list read, on a read connection (ZantoDatabaseQueue::inReader): nullopt
// when the statement failed or the call was refused; an empty list when
// there is no connection.
template<typename T, typename Work>
std::optional<QList<T>> readList(const std::shared_ptr<ZantoDatabaseQueue> &queue, Work &&work)
{
    if (!queue)
        return QList<T>();
    std::optional<QList<T>> rows;
    if (!queue->inReader([&](ZantoSqlDatabase &db) { rows = work(db); }))
        return std::nullopt;
    return rows;
}

// Whether a look-up found a row; nullopt when it failed.
inline std::optional<bool> found(ZantoSqlStatement &statement)
{
    if (statement.executeStep())
        return true;
    if (statement.hasError())
        return std::nullopt;
    return false;
}

template<typename T>
T firstOf(const std::optional<QList<T>> &rows)
{
    return rows && !rows->isEmpty() ? rows->constFirst() : T();
}

} // namespace ZantoStore
