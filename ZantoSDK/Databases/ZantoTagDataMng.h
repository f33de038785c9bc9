#pragma once

#include "Core/ZantoChannelRecords.h"
#include "Databases/ZantoBaseDataMng.h"

#include <memory>
#include <optional>

class ZantoQueueSlot;
class ZantoSqlDatabase;
class ZantoSqlStatement;

// Message tags, shared by every user on the device (table `tag`). The
// upserts use the manager's own connection, the tags of a channel the
// inherited one.
class ZantoTagDataMng : public ZantoBaseDataMng
{
public:
    static ZantoTagDataMng *shareTagDataMng();

    ZantoTagDataMng();
    explicit ZantoTagDataMng(const QString &databasePath);
    ~ZantoTagDataMng() override;

    // Upsert by tagCode; true once written.
    bool updateTagTable(const ZantoTagData &tag);
    // Every tag of a list in one transaction, all or nothing.
    bool updateTagTableList(const ZantoTagDataList &tags);
    // The tags linked to the channel for the current user, by display order;
    // the records carry tagCode and tagValue only.
    std::optional<ZantoTagDataList> getMyAllTagsByChannelId(qint64 channelId);

private:
    static std::optional<bool> findTagTableDB(ZantoSqlDatabase &db, const QString &tagCode);
    static bool upDateTagTableDB(ZantoSqlDatabase &db, const ZantoTagData &tag);
    static bool insertTagTableDB(ZantoSqlDatabase &db, const ZantoTagData &tag);
    static std::optional<ZantoTagDataList> convertData(ZantoSqlStatement &statement);

    std::unique_ptr<ZantoQueueSlot> m_ownQueue;
};
