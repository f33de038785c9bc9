/*
 * Stores and reads the platform users the current user has looked up, in table qevuser. Reads and
 * the delete are keyed by the current platform user id, taken from ZantoRuntimeState at the moment
 * of the call, while inserts carry whatever userId each record holds. Writes go through
 * ZantoStore::writeOrQueue and reads through ZantoStore::readList, each on the queue of the
 * ZantoBaseDataMng base.
 */
#include "Databases/ZantoQEVUserDataMng.h"

#include "Core/ZantoRuntimeState.h"
#include "Databases/ZantoDatabaseQueue.h"
#include "Databases/internal/ZantoSqlStatement.h"
#include "Databases/internal/ZantoStoreSupport.h"

namespace {

constexpr const char kInsert[] =
    "INSERT INTO qevuser (userId, qevUserId, nickName, headIcon, pinyin, appUserId, updateTime) "
    "VALUES (?,?,?,?,?,?,?)";
constexpr const char kListMine[] = "SELECT * FROM qevuser WHERE userId=?";
constexpr const char kDeleteMine[] = "DELETE FROM qevuser WHERE userId=?";

// The enum indexes both kColumns and the Columns lookup, so the two lists must stay in the same
// order.
enum Column { cUserId, cQevUserId, cNickName, cHeadIcon, cPinyin, cAppUserId, cUpdateTime, cColumnCount };
constexpr std::array<const char *, cColumnCount> kColumns = {
    "userId", "qevUserId", "nickName", "headIcon", "pinyin", "appUserId", "updateTime",
};

} // namespace

ZantoQEVUserDataMng *ZantoQEVUserDataMng::sharedQEVUserDataMng()
{
    static ZantoQEVUserDataMng instance;
    return &instance;
}

ZantoQEVUserDataMng::ZantoQEVUserDataMng() = default;

ZantoQEVUserDataMng::ZantoQEVUserDataMng(const QString &databasePath)
    : ZantoBaseDataMng(databasePath)
{
}

ZantoQEVUserDataMng::~ZantoQEVUserDataMng() = default;

std::optional<ZantoQEVUserDataList> ZantoQEVUserDataMng::convertData(ZantoSqlStatement &statement)
{
    // Built once per statement from kColumns; each field below reads the position c gives for its
    // enum value.
    const ZantoStore::Columns<cColumnCount> c(statement, kColumns);
    return ZantoStore::readRows<ZantoQEVUserData>(statement, [&c](const ZantoSqlStatement &row) {
        ZantoQEVUserData user;
        user.userId = row.getText(c[cUserId]);
        user.qevUserId = row.getText(c[cQevUserId]);
        user.nickName = row.getText(c[cNickName]);
        user.headIcon = row.getText(c[cHeadIcon]);
        user.pinyin = row.getText(c[cPinyin]);
        user.appUserId = row.getText(c[cAppUserId]);
        user.updateTime = row.getDate(c[cUpdateTime]);
        return user;
    });
}

bool ZantoQEVUserDataMng::insertQEVUserData(ZantoSqlDatabase &db, const ZantoQEVUserData &user)
{
    ZantoSqlStatement insert(db, kInsert);
    insert.bind(1, user.userId);
    insert.bind(2, user.qevUserId);
    insert.bind(3, user.nickName);
    insert.bind(4, user.headIcon);
    insert.bind(5, user.pinyin);
    insert.bind(6, user.appUserId);
    insert.bind(7, user.updateTime);
    return insert.exec();
}

bool ZantoQEVUserDataMng::addQEVUserDatas(const ZantoQEVUserDataList &users)
{
    // An empty list returns false without touching the database.
    if (users.isEmpty())
        return false;
    return ZantoStore::writeOrQueue(queue(), [=](ZantoSqlDatabase &db) {
        // Inserts run in list order and the loop stops at the first failure, so records after it
        // are not attempted.
        for (const ZantoQEVUserData &user : users) {
            if (!insertQEVUserData(db, user))
                return false;
        }
        return true;
    });
}

std::optional<ZantoQEVUserDataList> ZantoQEVUserDataMng::getMyQEVUserDataList()
{
    // The user id is read once here, outside the lambda, so the query uses the id current at the
    // call.
    const QString user = ZantoRuntimeState::qevUserId();
    return ZantoStore::readList<ZantoQEVUserData>(queue(), [&](ZantoSqlDatabase &db) {
        ZantoSqlStatement list(db, kListMine);
        list.bind(1, user);
        return convertData(list);
    });
}

bool ZantoQEVUserDataMng::clearMyQEVUserDataList()
{
    const QString user = ZantoRuntimeState::qevUserId();
    // Captures the user id by copy; deletes every row of the current platform user.
    return ZantoStore::writeOrQueue(queue(), [=](ZantoSqlDatabase &db) {
        ZantoSqlStatement remove(db, kDeleteMine);
        remove.bind(1, user);
        return remove.exec();
    });
}
