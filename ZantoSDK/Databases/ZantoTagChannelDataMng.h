#pragma once

#include "Core/ZantoChannelRecords.h"

#include <QtCore/QString>

#include <functional>
#include <memory>
#include <optional>

class ZantoQueueSlot;
class ZantoSqlDatabase;

// Which tag belongs to which channel, per user (table `tagChannel`). One
// connection of its own, opened when the manager is created.
class ZantoTagChannelDataMng
{
public:
    static ZantoTagChannelDataMng *shareTagChannelDataMng();
    // Writes of the table finished so far by any instance in this process,
    // for callers that keep what they read until the table changes.
    static quint64 writeCount();

    ZantoTagChannelDataMng();
    explicit ZantoTagChannelDataMng(const QString &databasePath);
    ~ZantoTagChannelDataMng();
    ZantoTagChannelDataMng(const ZantoTagChannelDataMng &) = delete;
    ZantoTagChannelDataMng &operator=(const ZantoTagChannelDataMng &) = delete;

    // Inserts the link unless (userId, tagCode, channelId) is there; true
    // once the link is stored.
    bool updateTagChannelTable(const ZantoTagChannelData &link);
    // Every link of a list in one transaction, all or nothing.
    bool updateTagChannelTableList(const QList<ZantoTagChannelData> &links);
    // Deletes every link of the owner; a failure is logged.
    bool delectTagChannelTableUserId(const QString &userId);
    // Calls `comple` once, before returning, with whether the owner has a
    // link for the tag code (false at once for a blank code). The connection
    // is free again when `comple` runs.
    void selectChannelNameByTagCode(const QString &tagCode, const QString &userId,
                                    const std::function<void(bool found)> &comple);

private:
    static std::optional<bool> findTagChannelTableDB(ZantoSqlDatabase &db, const ZantoTagChannelData &link);
    static bool insertTagChannelTableDB(ZantoSqlDatabase &db, const ZantoTagChannelData &link);

    std::unique_ptr<ZantoQueueSlot> m_ownQueue;
};
