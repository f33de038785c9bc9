#pragma once

// A small host application as a test sees it: it drives the component
// through the public facade only and records every callback it receives.

#include <ZantoSDK/ZantoSDKAPI.h>
#include <ZantoSDK/ZantoSocketServerDelegate.h>

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <functional>

class ExampleHost : public ZantoSocketServerDelegate
{
public:
    struct Event
    {
        QString name;     // the callback's name, e.g. "socketServerConnected"
        bool flag = false; // success / kicked out
        QString message;  // message, session type id or session type
        qint64 number = 0;
        QDateTime time;
        QString text;     // the last message of an unread report
    };

    ExampleHost();
    ~ExampleHost() override;

    // ---- what a host does
    void initialise(const QString &openAPI, const QString &mapType = QStringLiteral("1"));
    void login(const QString &qevUserId, const QString &nickName, bool enableSocket = true, bool enablePush = true);
    void logout();
    bool registerPushToken(const QString &token, const QString &pushVersion = QStringLiteral("1.0"));

    // ---- what it was told
    QList<Event> events() const { return m_events; }
    QList<Event> eventsNamed(const QString &name) const;
    int count(const QString &name) const { return int(eventsNamed(name).size()); }
    // The latest event of that name (an empty one when none came).
    Event last(const QString &name) const;
    void clear() { m_events.clear(); }
    // Spins the event loop until `count(name)` reaches `atLeast`.
    bool waitFor(const QString &name, int atLeast = 1, int timeoutMs = 15000) const;
    // Unread count the host was last told for a session type id (-1: never).
    qint64 lastUnreadCount(const QString &sessionTypeId) const;

    void initSDKSuccess() override;
    void initSDKError(const QString &message) override;
    void exitSDKSuccess() override;
    void socketServerConnected(bool success, const QString &message) override;
    void socketServerDisconnected(bool kickedOut, const QString &message) override;
    void pushServerBind(bool success, const QString &message) override;
    void pushServerUnbind(bool success, const QString &message) override;
    void messageNumChangeCallback(const QString &sessionTypeId, qint64 newMsgNum, const QString &lastMsg,
                                  const QDateTime &lastMsgTime) override;
    void messageContentChangeCallback(const QString &sessionType) override;
    void messageContentClickCallback(const QString &outParam) override;
    void innerActionClick(qint64 actionType, const QVariantMap &actionPrama) override;
    // Recorded with the code as `number`.
    void sdkError(ZantoSDKErrorCode code, const QString &message) override;
    void sdkNotice(ZantoSDKNoticeCode code, const QString &message, const QString &detail) override;

private:
    void record(const QString &name, bool flag = false, const QString &message = QString(), qint64 number = 0,
                const QDateTime &time = QDateTime(), const QString &text = QString());

    QList<Event> m_events;
};
