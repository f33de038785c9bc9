/*
 * Records which tags a message carries for a user in table messageTag, adding a link only when a
 * lookup finds none. updateMessageTagTable runs the check and the insert on the manager's own
 * queue slot, while writeMessageTagDB runs them on a connection the caller passes in.
 */
#include "Databases/ZantoMessageTagDataMng.h"

#include "Databases/ZantoDatabaseQueue.h"
#include "Databases/internal/ZantoQueueSlot.h"
#include "Databases/internal/ZantoSqlStatement.h"
#include "Databases/internal/ZantoStoreSupport.h"

namespace {

constexpr const char kFind[] = "SELECT 1 FROM messageTag WHERE userId=? AND tagCode=? AND msgId=? LIMIT 1";
constexpr const char kInsert[] = "INSERT INTO messageTag (userId, userType, tagCode, msgId) VALUES (?,0,?,?)";

} // namespace

ZantoMessageTagDataMng *ZantoMessageTagDataMng::shareMessageTagDataMng()
{
    static ZantoMessageTagDataMng instance;
    return &instance;
}

ZantoMessageTagDataMng::ZantoMessageTagDataMng()
    : ZantoMessageTagDataMng(QString())
{
}

ZantoMessageTagDataMng::ZantoMessageTagDataMng(const QString &databasePath)
    : m_ownQueue(std::make_unique<ZantoQueueSlot>(databasePath, ZantoQueueSlot::Retry::Never))
{
    // The slot is fetched once here, so the connection is set up when the manager is created
    // rather than on its first write.
    m_ownQueue->get();
}

ZantoMessageTagDataMng::~ZantoMessageTagDataMng() = default;

std::optional<bool> ZantoMessageTagDataMng::findMessageTagTableDB(ZantoSqlDatabase &db, const ZantoMessageTagData &link)
{
    // A blank userId skips the lookup and reports not found, so writeMessageTagDB goes on to
    // insert the link.
    if (ZantoStore::isBlank(link.userId))
        return false;
    ZantoSqlStatement find(db, kFind);
    find.bind(1, link.userId);
    find.bind(2, link.tagCode);
    find.bind(3, link.msgId);
    return ZantoStore::found(find);
}

bool ZantoMessageTagDataMng::insertMessageTagTableDB(ZantoSqlDatabase &db, const ZantoMessageTagData &link)
{
    ZantoSqlStatement insert(db, kInsert);
    insert.bind(1, link.userId);
    insert.bind(2, link.tagCode);
    insert.bind(3, link.msgId);
    return insert.exec();
}

bool ZantoMessageTagDataMng::writeMessageTagDB(ZantoSqlDatabase &db, const ZantoMessageTagData &link)
{
    const std::optional<bool> found = findMessageTagTableDB(db, link);
    // nullopt (the lookup failed) gives false with no insert; true (already stored) gives true
    // with no insert; false runs the insert and returns its result.
    return found && (*found || insertMessageTagTableDB(db, link));
}

bool ZantoMessageTagDataMng::updateMessageTagTable(const ZantoMessageTagData &link)
{
    // The link is captured by copy, so the lambda does not refer to the caller's object.
    return ZantoStore::writeOrQueue(m_ownQueue->get(), [=](ZantoSqlDatabase &db) { return writeMessageTagDB(db, link); });
}
