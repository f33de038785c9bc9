#pragma once

#include "Core/ZantoChannelRecords.h"

#include <QtCore/QString>

#include <memory>
#include <optional>

class ZantoQueueSlot;
class ZantoSqlDatabase;

// Which tags each message carries, per user (table `messageTag`); links are
// only ever added. One connection of its own, opened when the manager is
// created.
class ZantoMessageTagDataMng
{
public:
    static ZantoMessageTagDataMng *shareMessageTagDataMng();

    ZantoMessageTagDataMng();
    explicit ZantoMessageTagDataMng(const QString &databasePath);
    ~ZantoMessageTagDataMng();
    ZantoMessageTagDataMng(const ZantoMessageTagDataMng &) = delete;
    ZantoMessageTagDataMng &operator=(const ZantoMessageTagDataMng &) = delete;

    // Inserts the link unless (userId, tagCode, msgId) is there (a blank
    // userId is never found); true once the link is stored.
    bool updateMessageTagTable(const ZantoMessageTagData &link);
    // The same on a connection inside the caller's transaction (the message
    // store's write of received messages).
    static bool writeMessageTagDB(ZantoSqlDatabase &db, const ZantoMessageTagData &link);

private:
    static std::optional<bool> findMessageTagTableDB(ZantoSqlDatabase &db, const ZantoMessageTagData &link);
    static bool insertMessageTagTableDB(ZantoSqlDatabase &db, const ZantoMessageTagData &link);

    std::unique_ptr<ZantoQueueSlot> m_ownQueue;
};
