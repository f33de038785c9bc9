#pragma once

#include "Core/ZantoChannelRecords.h"
#include "Databases/ZantoBaseDataMng.h"

#include <optional>

class ZantoSqlDatabase;
class ZantoSqlStatement;

// Platform users the current user has looked up (table `qevuser`).
class ZantoQEVUserDataMng : public ZantoBaseDataMng
{
public:
    static ZantoQEVUserDataMng *sharedQEVUserDataMng();

    ZantoQEVUserDataMng();
    explicit ZantoQEVUserDataMng(const QString &databasePath);
    ~ZantoQEVUserDataMng() override;

    // Inserts the records in order, in one transaction; true only when every
    // row was written (otherwise none is). false for an empty list.
    bool addQEVUserDatas(const ZantoQEVUserDataList &users);
    // The current platform user's rows, in no defined order.
    std::optional<ZantoQEVUserDataList> getMyQEVUserDataList();
    bool clearMyQEVUserDataList();

private:
    static bool insertQEVUserData(ZantoSqlDatabase &db, const ZantoQEVUserData &user);
    static std::optional<ZantoQEVUserDataList> convertData(ZantoSqlStatement &statement);
};
