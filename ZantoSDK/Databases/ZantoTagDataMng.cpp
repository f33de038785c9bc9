/*
 * Writes message tags keyed by tagCode and reads the tags linked to a channel. Each update looks
 * the code up and then updates or inserts it, a whole list in one write on the manager's own
 * connection. The channel read goes through the inherited queue() and joins the tagChannel table
 * for the runtime's current user id.
 */
#include "Databases/ZantoTagDataMng.h"

#include "Core/ZantoRuntimeState.h"
#include "Databases/ZantoDatabaseQueue.h"
#include "Databases/internal/ZantoQueueSlot.h"
#include "Databases/internal/ZantoSqlStatement.h"
#include "Databases/internal/ZantoStoreSupport.h"

namespace {

constexpr const char kFind[] = "SELECT 1 FROM tag WHERE tagCode=? LIMIT 1";
constexpr const char kUpdate[] = "UPDATE tag SET tagValue=?, displayOrder=? WHERE tagCode=?";
constexpr const char kInsert[] = "INSERT INTO tag (tagCode, tagValue, displayOrder) VALUES (?,?,?)";
constexpr const char kOfChannel[] =
    "SELECT tagCode, tagValue FROM tag WHERE tagCode IN "
    "(SELECT tagCode FROM tagChannel WHERE userId=? AND channelId=?) ORDER BY displayOrder ASC";

// Each enumerator indexes kColumns, so a new column needs an enumerator before cColumnCount and
// its name at the same position.
enum Column { cTagCode, cTagValue, cDisplayOrder, cColumnCount };
constexpr std::array<const char *, cColumnCount> kColumns = {"tagCode", "tagValue", "displayOrder"};

} // namespace

ZantoTagDataMng *ZantoTagDataMng::shareTagDataMng()
{
    static ZantoTagDataMng instance;
    return &instance;
}

ZantoTagDataMng::ZantoTagDataMng()
    : ZantoTagDataMng(QString())
{
}

ZantoTagDataMng::ZantoTagDataMng(const QString &databasePath)
    : ZantoBaseDataMng(databasePath)
    , m_ownQueue(std::make_unique<ZantoQueueSlot>(databasePath, ZantoQueueSlot::Retry::Never))
{
    // Opens the write connection at construction; after a failed open, updates get a null queue
    // until the data root's generation changes.
    m_ownQueue->get();
}

ZantoTagDataMng::~ZantoTagDataMng() = default;

std::optional<ZantoTagDataList> ZantoTagDataMng::convertData(ZantoSqlStatement &statement)
{
    const ZantoStore::Columns<cColumnCount> c(statement, kColumns);
    return ZantoStore::readRows<ZantoTagData>(statement, [&c](const ZantoSqlStatement &row) {
        ZantoTagData tag;
        tag.tagCode = row.getText(c[cTagCode]);
        tag.tagValue = row.getText(c[cTagValue]);
        tag.displayOrder = row.getInt64(c[cDisplayOrder]);
        return tag;
    });
}

std::optional<bool> ZantoTagDataMng::findTagTableDB(ZantoSqlDatabase &db, const QString &tagCode)
{
    ZantoSqlStatement find(db, kFind);
    find.bind(1, tagCode);
    return ZantoStore::found(find);
}

bool ZantoTagDataMng::upDateTagTableDB(ZantoSqlDatabase &db, const ZantoTagData &tag)
{
    ZantoSqlStatement update(db, kUpdate);
    update.bind(1, tag.tagValue);
    update.bind(2, tag.displayOrder);
    update.bind(3, tag.tagCode);
    return update.exec();
}

bool ZantoTagDataMng::insertTagTableDB(ZantoSqlDatabase &db, const ZantoTagData &tag)
{
    ZantoSqlStatement insert(db, kInsert);
    insert.bind(1, tag.tagCode);
    insert.bind(2, tag.tagValue);
    insert.bind(3, tag.displayOrder);
    return insert.exec();
}

bool ZantoTagDataMng::updateTagTable(const ZantoTagData &tag)
{
    return updateTagTableList({tag});
}

bool ZantoTagDataMng::updateTagTableList(const ZantoTagDataList &tags)
{
    return ZantoStore::writeOrQueue(m_ownQueue->get(), [=](ZantoSqlDatabase &db) {
        for (const ZantoTagData &tag : tags) {
            const std::optional<bool> found = findTagTableDB(db, tag.tagCode);
            // A stored code has its value and order overwritten, a new one is inserted; a failed
            // lookup or write ends the list with false. Codes X then X again in one list: the
            // first inserts, the second updates it, so the last entry's values win.
            if (!found || !(*found ? upDateTagTableDB(db, tag) : insertTagTableDB(db, tag)))
                return false;
        }
        return true;
    });
}

std::optional<ZantoTagDataList> ZantoTagDataMng::getMyAllTagsByChannelId(qint64 channelId)
{
    // Read once, before the query, so the whole read uses one owner id.
    const QString user = ZantoRuntimeState::qevUserId();
    // Runs on the inherited connection, not m_ownQueue, so it does not wait on the upserts'
    // connection.
    return ZantoStore::readList<ZantoTagData>(queue(), [&](ZantoSqlDatabase &db) {
        ZantoSqlStatement find(db, kOfChannel);
        find.bind(1, user);
        find.bind(2, channelId);
        return convertData(find);
    });
}
