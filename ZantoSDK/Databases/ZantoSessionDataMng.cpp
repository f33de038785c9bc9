/*
 * Keeps one row per session of each user in table session and updates its title, logo, last
 * message and unread count. Every write goes through the file-wide WriteCounter g_writes, whose
 * count writeCount reports, and reads go through ZantoStore::readList on the base class's queue.
 * The unread count has two paths: modifySessionMsgNum sets a given number, and
 * modifySessionMsgNumToChatListSum computes it from chatList rows in the same write. Both share
 * writeMsgNum, which can skip a write that would not change the stored count.
 */
#include "Databases/ZantoSessionDataMng.h"

#include "Databases/ZantoDatabaseQueue.h"
#include "Databases/internal/ZantoSqlStatement.h"
#include "Databases/internal/ZantoStoreSupport.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// One counter for the whole program, shared by every instance of the manager.
ZantoStore::WriteCounter g_writes;

constexpr const char kInsert[] =
    "INSERT INTO session (userId, userType, sessionId, sessionTitle, sessionType, sessionTypeId, logoUrl, lastMsg, "
    "lastMsgTime, newMsgNum, orderTime) VALUES (?,?,?,?,?,?,?,?,?,?,?)";
constexpr const char kSetLastMsg[] = "UPDATE session SET lastMsg=? WHERE userId=? AND sessionId=?";
constexpr const char kSetLastMsgAll[] =
    "UPDATE session SET lastMsg=?, lastMsgTime=?, newMsgNum=?, orderTime=? WHERE userId=? AND sessionId=?";
constexpr const char kSetMsgNum[] = "UPDATE session SET newMsgNum=? WHERE userId=? AND sessionId=?";
constexpr const char kSetChannel[] = "UPDATE session SET sessionTitle=?, logoUrl=? WHERE userId=? AND sessionId=?";
// Newest orderTime first.
constexpr const char kList[] = "SELECT * FROM session WHERE userId=? ORDER BY orderTime DESC";
// LIMIT 1: at most one row per user and session id.
constexpr const char kFind[] = "SELECT * FROM session WHERE userId=? AND sessionId=? LIMIT 1";
constexpr const char kChatListCounts[] = "SELECT chatId, newMsgNum FROM chatList WHERE userId=? AND sessionType=?";

// The enum indexes both kColumns and the Columns lookup in convertData, so the two lists must keep
// the same order.
enum Column {
    cUserId, cSessionId, cSessionTitle, cSessionType, cSessionTypeId, cLogoUrl, cLastMsg, cLastMsgTime,
    cNewMsgNum, cOrderTime, cColumnCount
};
constexpr std::array<const char *, cColumnCount> kColumns = {
    "userId", "sessionId", "sessionTitle", "sessionType", "sessionTypeId", "logoUrl", "lastMsg", "lastMsgTime",
    "newMsgNum", "orderTime",
};

} // namespace

quint64 ZantoSessionDataMng::writeCount()
{
    return g_writes.count();
}

ZantoSessionDataMng *ZantoSessionDataMng::sharedSessionDataMng()
{
    static ZantoSessionDataMng instance;
    return &instance;
}

QString ZantoSessionDataMng::getSessionId(const QString &qevUserId, qint64 sessionType)
{
    // The same user and type always give the same id: the md5 hex of idText(qevUserId), a dash and
    // the type number, so type 2 hashes idText(qevUserId) followed by "-2".
    return ZantoStore::md5Hex(ZantoStore::idText(qevUserId) + u'-' + QString::number(sessionType));
}

ZantoSessionDataMng::ZantoSessionDataMng() = default;

ZantoSessionDataMng::ZantoSessionDataMng(const QString &databasePath)
    : ZantoBaseDataMng(databasePath)
{
}

ZantoSessionDataMng::~ZantoSessionDataMng() = default;

std::optional<ZantoSessionDataList> ZantoSessionDataMng::convertData(ZantoSqlStatement &statement)
{
    const ZantoStore::Columns<cColumnCount> c(statement, kColumns);
    return ZantoStore::readRows<ZantoSessionDataPtr>(statement, [&c](const ZantoSqlStatement &row) {
        auto session = std::make_shared<ZantoSessionData>();
        session->qevUserId = row.getText(c[cUserId]);
        session->sessionId = row.getText(c[cSessionId]);
        session->sessionTitle = row.getText(c[cSessionTitle]);
        session->sessionType = row.getInt64(c[cSessionType]);
        session->sessionTypeId = row.getText(c[cSessionTypeId]);
        session->logoUrl = row.getText(c[cLogoUrl]);
        session->lastMsg = row.getText(c[cLastMsg]);
        session->lastMsgTime = row.getDate(c[cLastMsgTime]);
        session->newMsgNum = row.getInt64(c[cNewMsgNum]);
        session->orderTime = row.getDate(c[cOrderTime]);
        return session;
    });
}

std::optional<ZantoSessionDataList> ZantoSessionDataMng::findSession(ZantoSqlDatabase &db, const QString &qevUserId,
                                                                     const QString &sessionId)
{
    ZantoSqlStatement find(db, kFind);
    find.bind(1, qevUserId);
    find.bind(2, sessionId);
    return convertData(find);
}

bool ZantoSessionDataMng::addSession(const ZantoSessionDataPtr &session)
{
    // A null pointer returns false without a write.
    if (!session)
        return false;
    // The session is copied into the lambda, so later changes to the shared object do not alter
    // what is inserted.
    return g_writes.writeOrQueue(queue(), [s = *session](ZantoSqlDatabase &db) {
        const ZantoSessionData *session = &s;
        ZantoSqlStatement insert(db, kInsert);
        insert.bind(1, session->qevUserId);
        // userType is always stored as 0.
        insert.bind(2, qint64(0));
        insert.bind(3, session->sessionId);
        insert.bind(4, session->sessionTitle);
        insert.bind(5, session->sessionType);
        insert.bind(6, session->sessionTypeId);
        insert.bind(7, session->logoUrl);
        insert.bind(8, session->lastMsg);
        insert.bind(9, session->lastMsgTime);
        insert.bind(10, session->newMsgNum);
        insert.bind(11, session->orderTime);
        return insert.exec();
    });
}

bool ZantoSessionDataMng::modifySessionLastMsg(const QString &qevUserId, const QString &sessionId,
                                               const QString &lastMsg)
{
    // A blank session id returns false before any write; the other updates below do the same.
    if (ZantoStore::isBlank(sessionId))
        return false;
    return g_writes.writeOrQueue(queue(), [=](ZantoSqlDatabase &db) {
        ZantoSqlStatement update(db, kSetLastMsg);
        update.bind(1, lastMsg);
        update.bind(2, qevUserId);
        update.bind(3, sessionId);
        return update.exec();
    });
}

bool ZantoSessionDataMng::modifySessionLastMsg(const QString &qevUserId, const QString &sessionId,
                                               const QString &lastMsg, const QDateTime &lastMsgTime,
                                               qint64 newMsgNum, const QDateTime &orderTime)
{
    if (ZantoStore::isBlank(sessionId))
        return false;
    return g_writes.writeOrQueue(queue(), [=](ZantoSqlDatabase &db) {
        ZantoSqlStatement update(db, kSetLastMsgAll);
        update.bind(1, lastMsg);
        update.bind(2, lastMsgTime);
        update.bind(3, newMsgNum);
        update.bind(4, orderTime);
        update.bind(5, qevUserId);
        update.bind(6, sessionId);
        return update.exec();
    });
}

bool ZantoSessionDataMng::writeMsgNum(ZantoSqlDatabase &db, const QString &qevUserId, const QString &sessionId,
                                      qint64 newMsgNum, bool validateChange, bool &unchanged)
{
    if (validateChange) {
        // Reads the stored count so an equal value can be skipped; a failed read returns false.
        const std::optional<ZantoSessionDataList> rows = findSession(db, qevUserId, sessionId);
        if (!rows)
            return false;
        // A missing row counts as 0, so setting 0 on a session with no row reports unchanged and
        // writes nothing; a stored 5 with newMsgNum 5 is skipped the same way.
        const qint64 current = rows->isEmpty() ? 0 : rows->constFirst()->newMsgNum;
        if (current == newMsgNum) {
            // unchanged is only ever set here, never cleared, so callers start it at false.
            unchanged = true;
            return true; // nothing to write
        }
    }
    ZantoSqlStatement update(db, kSetMsgNum);
    update.bind(1, newMsgNum);
    update.bind(2, qevUserId);
    update.bind(3, sessionId);
    return update.exec();
}

bool ZantoSessionDataMng::modifySessionMsgNum(const QString &qevUserId, const QString &sessionId,
                                              qint64 newMsgNum, bool validateChange)
{
    if (ZantoStore::isBlank(sessionId))
        return false;
    // The flag is held through shared_ptr so the copy-captured lambda and this function share one
    // bool that lives as long as the lambda does.
    const auto unchanged = std::make_shared<bool>(false);
    const bool written = g_writes.writeOrQueue(queue(), [=](ZantoSqlDatabase &db) {
        return writeMsgNum(db, qevUserId, sessionId, newMsgNum, validateChange, *unchanged);
    });
    // True only when the write succeeded and changed something: with validateChange and the same
    // count already stored, this returns false although nothing failed.
    return written && !*unchanged;
}

bool ZantoSessionDataMng::modifySessionMsgNumToChatListSum(const QString &qevUserId, const QString &sessionId,
                                                           qint64 sessionType,
                                                           const std::function<bool(const QString &)> &counted,
                                                           qint64 *total)
{
    if (ZantoStore::isBlank(sessionId))
        return false;
    qint64 sum = 0;
    bool unchanged = false;
    // write rather than writeOrQueue, and the lambda captures by reference, because sum and
    // unchanged are read after it returns.
    const bool written = g_writes.write(queue(), [&](ZantoSqlDatabase &db) {
        ZantoSqlStatement counts(db, kChatListCounts);
        counts.bind(1, qevUserId);
        counts.bind(2, sessionType);
        // A statement that failed to prepare fails the write.
        if (!counts.isValid())
            return false;
        // Reset inside the lambda so each run of it starts from zero.
        sum = 0;
        while (counts.executeStep()) {
            // A null counted counts every chat; otherwise only chats whose chatId it accepts.
            // Example: rows (a,3), (b,4), (c,2) with b rejected give a sum of 5.
            if (!counted || counted(counts.getText(0)))
                sum += counts.getInt64(1);
        }
        // The loop ends on the last row or on a failure; hasError separates the two, and a failed
        // scan writes nothing.
        if (counts.hasError())
            return false;
        // Always compares with the stored count: if the session already holds 5, the example above
        // writes nothing.
        return writeMsgNum(db, qevUserId, sessionId, sum, true, unchanged);
    });
    // total is set whenever the write succeeded, even when the count was unchanged and the
    // function returns false.
    if (written && total)
        *total = sum;
    return written && !unchanged;
}

bool ZantoSessionDataMng::modifySessionChannel(const QString &qevUserId, const QString &sessionId,
                                               const QString &sessionTitle, const QString &logoUrl)
{
    if (ZantoStore::isBlank(sessionId))
        return false;
    return g_writes.writeOrQueue(queue(), [=](ZantoSqlDatabase &db) {
        ZantoSqlStatement update(db, kSetChannel);
        update.bind(1, sessionTitle);
        update.bind(2, logoUrl);
        update.bind(3, qevUserId);
        update.bind(4, sessionId);
        return update.exec();
    });
}

std::optional<ZantoSessionDataList> ZantoSessionDataMng::getAllSessions(const QString &qevUserId)
{
    return ZantoStore::readList<ZantoSessionDataPtr>(queue(), [&](ZantoSqlDatabase &db) {
        ZantoSqlStatement list(db, kList);
        list.bind(1, qevUserId);
        return convertData(list);
    });
}

ZantoSessionDataPtr ZantoSessionDataMng::getSession(const QString &qevUserId, const QString &sessionId)
{
    // kFind returns at most one row, so this is that row, taken by firstOf from the read's result.
    return ZantoStore::firstOf(ZantoStore::readList<ZantoSessionDataPtr>(
        queue(), [&](ZantoSqlDatabase &db) { return findSession(db, qevUserId, sessionId); }));
}
