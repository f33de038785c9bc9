#pragma once

#include "Core/ZantoChannelRecords.h"
#include "Databases/ZantoBaseDataMng.h"

#include <QtCore/QStringList>

#include <memory>
#include <optional>

class ZantoQueueSlot;
class ZantoSqlDatabase;
class ZantoSqlStatement;

// Notice channels of a platform user (table `channel`). Writes go through
// the manager's own connection, the look-up by tags through the inherited
// one.
class ZantoChannelDataMng : public ZantoBaseDataMng
{
public:
    static ZantoChannelDataMng *shareChannelDataMng();
    // Writes of the table finished so far by any instance in this process,
    // for callers that keep what they read until the table changes.
    static quint64 writeCount();

    ZantoChannelDataMng();
    explicit ZantoChannelDataMng(const QString &databasePath);
    ~ZantoChannelDataMng() override;

    // Upsert by (userId, channelId). Answers whether the channel was known
    // before (and so updated), not whether the write succeeded.
    bool updateChannelTable(const ZantoChannelData &channel);
    // The same for a whole channel list in one transaction: per channel
    // whether it was known before; nullopt when the list could not be
    // written (nothing of it is).
    std::optional<QList<bool>> updateChannelTableList(const ZantoChannelDataList &channels);
    // Deletes every channel of the owner; a failure is logged.
    bool delectChannelTableUserId(const QString &userId);
    // The current user's channels linked (tagChannel) to one of the tag
    // codes, by display order. An empty list matches nothing.
    std::optional<ZantoChannelDataList> getMyAllChannels(const QStringList &msgTagList);

private:
    static std::optional<bool> findChannelTableDB(ZantoSqlDatabase &db, const QString &userId, qint64 channelId);
    static bool upDateChannelTableDB(ZantoSqlDatabase &db, const ZantoChannelData &channel);
    static bool insertChannelTableDB(ZantoSqlDatabase &db, const ZantoChannelData &channel);
    static std::optional<ZantoChannelDataList> convertData(ZantoSqlStatement &statement);

    std::unique_ptr<ZantoQueueSlot> m_ownQueue;
};
