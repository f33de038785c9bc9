/*
 * Stores the notice channels of a platform user and finds the channels linked to a message's tag
 * codes. Writes run on the manager's own slot and pass through the file-wide g_writes, whose count
 * writeCount() reports; the tag look-up reads through the inherited queue(). An upsert first looks
 * a channel up by (userId, channelId) and then updates or inserts it, all inside one write block.
 */
#include "Databases/ZantoChannelDataMng.h"

#include "Core/ZantoLog.h"
#include "Core/ZantoRuntimeState.h"
#include "Databases/ZantoDatabaseQueue.h"
#include "Databases/internal/ZantoQueueSlot.h"
#include "Databases/internal/ZantoSqlStatement.h"
#include "Databases/internal/ZantoStoreSupport.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Shared by every instance in the process, so writeCount() covers writes made through any of them.
ZantoStore::WriteCounter g_writes;

constexpr const char kFind[] = "SELECT 1 FROM channel WHERE userId=? AND channelId=? LIMIT 1";
constexpr const char kUpdate[] =
    "UPDATE channel SET displayOrder=?, channelName=?, channelCode=?, channelLogo=? WHERE channelId=? AND userId=?";
// userType is always written as 0, and the update never changes it.
constexpr const char kInsert[] =
    "INSERT INTO channel (userId, userType, channelId, displayOrder, channelName, channelCode, channelLogo) "
    "VALUES (?,0,?,?,?,?,?)";
constexpr const char kDeleteOwner[] = "DELETE FROM channel WHERE userId=?";
// The channels of a message's tags. Every received message asks for them,
// nearly always with one to three tags: those lists get constant texts, so
// that the connection keeps them prepared; longer lists are built per call.
#define ZANTO_MY_CHANNELS(places)                                                                              \
    "SELECT * FROM channel WHERE userId=? AND channelId IN "                                                   \
    "(SELECT channelId FROM tagChannel WHERE userId=? AND tagCode IN (" places ")) ORDER BY displayOrder ASC"
constexpr const char kMyChannels1[] = ZANTO_MY_CHANNELS("?");
constexpr const char kMyChannels2[] = ZANTO_MY_CHANNELS("?,?");
constexpr const char kMyChannels3[] = ZANTO_MY_CHANNELS("?,?,?");
#undef ZANTO_MY_CHANNELS

// The fields convertData reads; kColumns gives their column names in the same order, so each enum
// value indexes its own name.
enum Column { cUserId, cChannelId, cChannelName, cDisplayOrder, cChannelCode, cChannelLogo, cColumnCount };
constexpr std::array<const char *, cColumnCount> kColumns = {
    "userId", "channelId", "channelName", "displayOrder", "channelCode", "channelLogo",
};

} // namespace

quint64 ZantoChannelDataMng::writeCount()
{
    return g_writes.count();
}

ZantoChannelDataMng *ZantoChannelDataMng::shareChannelDataMng()
{
    static ZantoChannelDataMng instance;
    return &instance;
}

ZantoChannelDataMng::ZantoChannelDataMng()
    : ZantoChannelDataMng(QString())
{
}

ZantoChannelDataMng::ZantoChannelDataMng(const QString &databasePath)
    : ZantoBaseDataMng(databasePath)
    , m_ownQueue(std::make_unique<ZantoQueueSlot>(databasePath, ZantoQueueSlot::Retry::Never))
{
    // The write connection is asked for here, at construction, rather than at the first write.
    m_ownQueue->get();
}

ZantoChannelDataMng::~ZantoChannelDataMng() = default;

std::optional<ZantoChannelDataList> ZantoChannelDataMng::convertData(ZantoSqlStatement &statement)
{
    // Built from the statement and kColumns; c[field] is the column index passed to each getter
    // below.
    const ZantoStore::Columns<cColumnCount> c(statement, kColumns);
    return ZantoStore::readRows<ZantoChannelData>(statement, [&c](const ZantoSqlStatement &row) {
        ZantoChannelData channel;
        channel.userId = row.getText(c[cUserId]);
        channel.channelId = row.getInt64(c[cChannelId]);
        channel.channelName = row.getText(c[cChannelName]);
        channel.displayOrder = row.getInt64(c[cDisplayOrder]);
        channel.channelCode = row.getText(c[cChannelCode]);
        channel.channelLogo = row.getText(c[cChannelLogo]);
        return channel;
    });
}

std::optional<bool> ZantoChannelDataMng::findChannelTableDB(ZantoSqlDatabase &db, const QString &userId, qint64 channelId)
{
    // A blank owner is answered as not known without a query, so the upsert inserts rather than
    // updates.
    if (ZantoStore::isBlank(userId))
        return false;
    ZantoSqlStatement find(db, kFind);
    find.bind(1, userId);
    find.bind(2, channelId);
    // When this gives no value, updateChannelTableList treats it as a failed write.
    return ZantoStore::found(find);
}

bool ZantoChannelDataMng::upDateChannelTableDB(ZantoSqlDatabase &db, const ZantoChannelData &channel)
{
    ZantoSqlStatement update(db, kUpdate);
    update.bind(1, channel.displayOrder);
    update.bind(2, channel.channelName);
    update.bind(3, channel.channelCode);
    update.bind(4, channel.channelLogo);
    // The key goes last in kUpdate's WHERE order, channelId before userId, which is the reverse of
    // the insert's order.
    update.bind(5, channel.channelId);
    update.bind(6, channel.userId);
    return update.exec();
}

bool ZantoChannelDataMng::insertChannelTableDB(ZantoSqlDatabase &db, const ZantoChannelData &channel)
{
    ZantoSqlStatement insert(db, kInsert);
    insert.bind(1, channel.userId);
    insert.bind(2, channel.channelId);
    insert.bind(3, channel.displayOrder);
    insert.bind(4, channel.channelName);
    insert.bind(5, channel.channelCode);
    insert.bind(6, channel.channelLogo);
    return insert.exec();
}

bool ZantoChannelDataMng::updateChannelTable(const ZantoChannelData &channel)
{
    // A one-element list: the answer is false both when the write failed and when the channel was
    // new, so it cannot tell the two apart.
    const std::optional<QList<bool>> known = updateChannelTableList({channel});
    return known && known->constFirst();
}

std::optional<QList<bool>> ZantoChannelDataMng::updateChannelTableList(const ZantoChannelDataList &channels)
{
    QList<bool> known;
    const bool written = g_writes.write(m_ownQueue->get(), [&](ZantoSqlDatabase &db) {
        // Cleared at the start of the block, so a block that runs again does not append to an
        // earlier run's results.
        known.clear();
        for (const ZantoChannelData &channel : channels) {
            const std::optional<bool> found = findChannelTableDB(db, channel.userId, channel.channelId);
            // One failed look-up, update or insert stops the loop and fails the whole write;
            // otherwise the look-up's answer is recorded, so [A stored, B new] gives {true,
            // false}.
            if (!found || !(*found ? upDateChannelTableDB(db, channel) : insertChannelTableDB(db, channel)))
                return false;
            known.append(*found);
        }
        return true;
    });
    if (!written)
        return std::nullopt;
    return known;
}

bool ZantoChannelDataMng::delectChannelTableUserId(const QString &userId)
{
    // Unlike the upserts this goes through writeOrQueue; userId is captured by value, so the work
    // holds its own copy.
    const bool deleted = g_writes.writeOrQueue(m_ownQueue->get(), [=](ZantoSqlDatabase &db) {
        ZantoSqlStatement remove(db, kDeleteOwner);
        remove.bind(1, userId);
        return remove.exec();
    });
    if (!deleted)
        ZLOG_DEBUG(u"用userId删除ChannelTable失败"_s);
    return deleted;
}

std::optional<ZantoChannelDataList> ZantoChannelDataMng::getMyAllChannels(const QStringList &msgTagList)
{
    // Read once, so both user binds below take the same id.
    const QString user = ZantoRuntimeState::qevUserId();
    const auto prepare = [&msgTagList](ZantoSqlDatabase &db) {
        // One to three tags use the constant texts above; zero tags and four or more build the
        // text here, so five tags give "IN (?,?,?,?,?)".
        switch (msgTagList.size()) {
        case 1:
            return ZantoSqlStatement(db, kMyChannels1);
        case 2:
            return ZantoSqlStatement(db, kMyChannels2);
        case 3:
            return ZantoSqlStatement(db, kMyChannels3);
        default:
            return ZantoSqlStatement(db, "SELECT * FROM channel WHERE userId=? AND channelId IN "
                                         "(SELECT channelId FROM tagChannel WHERE userId=? AND tagCode IN ("
                                             + getInSqlByStringList(msgTagList).toLatin1()
                                             + ")) ORDER BY displayOrder ASC");
        }
    };
    // Reads through the inherited queue(), not m_ownQueue. Places 1 and 2 are the user in the
    // outer and the inner query, and the tags start at 3: for tags {"a","b"} kMyChannels2 gets
    // 1=user, 2=user, 3="a", 4="b".
    return ZantoStore::readList<ZantoChannelData>(queue(), [&](ZantoSqlDatabase &db) {
        ZantoSqlStatement find = prepare(db);
        find.bind(1, user);
        find.bind(2, user);
        for (qsizetype i = 0; i < msgTagList.size(); ++i)
            find.bind(int(i) + 3, msgTagList.at(i));
        return convertData(find);
    });
}
