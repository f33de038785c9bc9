/*
 * Keeps the per-user tag-to-channel links: lists of links are added without duplicates and an
 * owner's links are deleted in writes on the manager's own connection, each write counted in one
 * process-wide counter, and a tag lookup runs as a plain read whose answer goes to a callback.
 * Every method takes its connection from m_ownQueue, which the constructor opens at once.
 */
#include "Databases/ZantoTagChannelDataMng.h"

#include "Core/ZantoLog.h"
#include "Databases/ZantoDatabaseQueue.h"
#include "Databases/internal/ZantoQueueSlot.h"
#include "Databases/internal/ZantoSqlStatement.h"
#include "Databases/internal/ZantoStoreSupport.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Shared by every instance, so writeCount() reports writes made through any manager, not only the
// shared one.
ZantoStore::WriteCounter g_writes;

constexpr const char kFind[] = "SELECT 1 FROM tagChannel WHERE userId=? AND tagCode=? AND channelId=? LIMIT 1";
// userType is always stored as 0; only the owner id, tag code and channel id come from the caller.
constexpr const char kInsert[] = "INSERT INTO tagChannel (userId, userType, tagCode, channelId) VALUES (?,0,?,?)";
constexpr const char kDeleteOwner[] = "DELETE FROM tagChannel WHERE userId=?";
// Counts the owner's links for the tag code over all channels; the channel plays no part.
constexpr const char kCount[] = "SELECT COUNT(*) FROM tagChannel WHERE userId=? AND tagCode=?";

} // namespace

quint64 ZantoTagChannelDataMng::writeCount()
{
    return g_writes.count();
}

ZantoTagChannelDataMng *ZantoTagChannelDataMng::shareTagChannelDataMng()
{
    // Built on first call with an empty path, so its slot follows the data root's file.
    static ZantoTagChannelDataMng instance;
    return &instance;
}

ZantoTagChannelDataMng::ZantoTagChannelDataMng()
    : ZantoTagChannelDataMng(QString())
{
}

ZantoTagChannelDataMng::ZantoTagChannelDataMng(const QString &databasePath)
    : m_ownQueue(std::make_unique<ZantoQueueSlot>(databasePath, ZantoQueueSlot::Retry::Never))
{
    // Opens the connection now; with Retry::Never a failed open is not tried again until the data
    // root's generation moves on, and every method then sees a null queue.
    m_ownQueue->get();
}

ZantoTagChannelDataMng::~ZantoTagChannelDataMng() = default;

std::optional<bool> ZantoTagChannelDataMng::findTagChannelTableDB(ZantoSqlDatabase &db, const ZantoTagChannelData &link)
{
    ZantoSqlStatement find(db, kFind);
    find.bind(1, link.userId);
    find.bind(2, link.tagCode);
    find.bind(3, link.channelId);
    return ZantoStore::found(find);
}

bool ZantoTagChannelDataMng::insertTagChannelTableDB(ZantoSqlDatabase &db, const ZantoTagChannelData &link)
{
    ZantoSqlStatement insert(db, kInsert);
    insert.bind(1, link.userId);
    insert.bind(2, link.tagCode);
    insert.bind(3, link.channelId);
    return insert.exec();
}

bool ZantoTagChannelDataMng::updateTagChannelTable(const ZantoTagChannelData &link)
{
    return updateTagChannelTableList({link});
}

bool ZantoTagChannelDataMng::updateTagChannelTableList(const QList<ZantoTagChannelData> &links)
{
    // The lambda holds its own copy of the list.
    return g_writes.writeOrQueue(m_ownQueue->get(), [=](ZantoSqlDatabase &db) {
        for (const ZantoTagChannelData &link : links) {
            const std::optional<bool> found = findTagChannelTableDB(db, link);
            // An empty optional means the lookup failed, and that stops the list with false. A
            // link already stored is skipped; a missing one is inserted. With links A (stored) and
            // B (missing), A is skipped, B inserted and the result is true. The same link twice in
            // one list is inserted once, as the second lookup sees the first insert.
            if (!found || (!*found && !insertTagChannelTableDB(db, link)))
                return false;
        }
        return true;
    });
}

bool ZantoTagChannelDataMng::delectTagChannelTableUserId(const QString &userId)
{
    const bool deleted = g_writes.writeOrQueue(m_ownQueue->get(), [=](ZantoSqlDatabase &db) {
        ZantoSqlStatement remove(db, kDeleteOwner);
        remove.bind(1, userId);
        return remove.exec();
    });
    if (!deleted)
        ZLOG_DEBUG(u"用userId删除tagChannelTable失败"_s);
    return deleted;
}

void ZantoTagChannelDataMng::selectChannelNameByTagCode(const QString &tagCode, const QString &userId,
                                                        const std::function<void(bool found)> &comple)
{
    // A blank code never reaches the store.
    if (ZantoStore::isBlank(tagCode)) {
        if (comple)
            comple(false);
        return;
    }
    // A single count needs no write lock: a plain read, and the block runs
    // after the connection is released so that it may use this store again.
    bool found = false;
    const std::shared_ptr<ZantoDatabaseQueue> queue = m_ownQueue->get();
    // Without a connection `found` stays false and `comple` still runs once.
    if (queue) {
        queue->inReader([&](ZantoSqlDatabase &db) {
            ZantoSqlStatement count(db, kCount);
            count.bind(1, userId);
            count.bind(2, tagCode);
            // No row or a count of 0 both give false.
            found = count.executeStep() && count.getInt64(0) > 0;
        });
    }
    if (comple)
        comple(found);
}
