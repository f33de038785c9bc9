#pragma once

#include "Core/ZantoConversationRecords.h"
#include "Databases/ZantoBaseDataMng.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <functional>
#include <optional>

class ZantoSqlDatabase;
class ZantoSqlStatement;

// The message index (table `session`): one row per platform user and
// session type. The first argument of the instance operations (except
// addSession) is the owner's platform user id; updates answer false without
// touching the file when the sessionId is blank.
class ZantoSessionDataMng : public ZantoBaseDataMng
{
public:
    static ZantoSessionDataMng *sharedSessionDataMng();
    // MD5 of "<user id>-<session type>" (a null id prints as "(null)").
    static QString getSessionId(const QString &qevUserId, qint64 sessionType);
    // Writes of the table finished so far by any instance in this process:
    // a caller that remembers a row it wrote can tell whether it may still
    // stand for the stored one.
    static quint64 writeCount();

    ZantoSessionDataMng();
    explicit ZantoSessionDataMng(const QString &databasePath);
    ~ZantoSessionDataMng() override;

    bool addSession(const ZantoSessionDataPtr &session);
    bool modifySessionLastMsg(const QString &qevUserId, const QString &sessionId, const QString &lastMsg);
    bool modifySessionLastMsg(const QString &qevUserId, const QString &sessionId, const QString &lastMsg,
                              const QDateTime &lastMsgTime, qint64 newMsgNum, const QDateTime &orderTime);
    // With validateChange an unchanged count (a missing row counts 0) writes
    // nothing and answers false.
    bool modifySessionMsgNum(const QString &qevUserId, const QString &sessionId, qint64 newMsgNum,
                             bool validateChange);
    // Sets the session's unread total to the sum of the counts of the user's
    // conversation rows of `sessionType` that `counted` takes (all when it
    // is empty), summed and written in one transaction: a count that another
    // writer stored since the caller read its rows is part of it. Answers
    // whether the total changed; `total` gets the sum.
    bool modifySessionMsgNumToChatListSum(const QString &qevUserId, const QString &sessionId, qint64 sessionType,
                                          const std::function<bool(const QString &chatId)> &counted,
                                          qint64 *total = nullptr);
    bool modifySessionChannel(const QString &qevUserId, const QString &sessionId, const QString &sessionTitle,
                              const QString &logoUrl);
    // Newest order time first.
    std::optional<ZantoSessionDataList> getAllSessions(const QString &qevUserId);
    ZantoSessionDataPtr getSession(const QString &qevUserId, const QString &sessionId);

private:
    static std::optional<ZantoSessionDataList> findSession(ZantoSqlDatabase &db, const QString &qevUserId,
                                                           const QString &sessionId);
    static std::optional<ZantoSessionDataList> convertData(ZantoSqlStatement &statement);
    // The count write of modifySessionMsgNum inside a transaction; with
    // validateChange an unchanged count writes nothing and sets `unchanged`.
    static bool writeMsgNum(ZantoSqlDatabase &db, const QString &qevUserId, const QString &sessionId,
                            qint64 newMsgNum, bool validateChange, bool &unchanged);
};
