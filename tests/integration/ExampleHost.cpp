/*
 * Stands in for a host application in integration tests. Its four driving methods forward straight
 * to ZantoSDKAPI. Every delegate callback is turned into an Event through record and appended to
 * one list in arrival order. The query methods read that list, so the order in which callbacks
 * were recorded decides what last and lastUnreadCount return.
 */
#include "ExampleHost.h"

#include "support/TestSupport.h"

ExampleHost::ExampleHost() = default;
ExampleHost::~ExampleHost() = default;

void ExampleHost::initialise(const QString &openAPI, const QString &mapType)
{
    // Passes `this` as the delegate, so the callbacks below are invoked on this host and recorded.
    ZantoSDKAPI::initSDKEnvRelease(this, mapType, openAPI, true);
}

void ExampleHost::login(const QString &qevUserId, const QString &nickName, bool enableSocket, bool enablePush)
{
    // The third argument is passed empty.
    ZantoSDKAPI::loginToSocketServer(qevUserId, nickName, QString(), enableSocket, enablePush);
}

void ExampleHost::logout()
{
    ZantoSDKAPI::logoutFromSocketServer();
}

bool ExampleHost::registerPushToken(const QString &token, const QString &pushVersion)
{
    // The middle argument is passed empty; the result is whatever the facade returns.
    return ZantoSDKAPI::registerDeviceToken(token, QString(), pushVersion);
}

QList<ExampleHost::Event> ExampleHost::eventsNamed(const QString &name) const
{
    QList<Event> found;
    for (const Event &e : m_events) {
        if (e.name == name)
            found.append(e);
    }
    return found;
}

ExampleHost::Event ExampleHost::last(const QString &name) const
{
    const QList<Event> found = eventsNamed(name);
    // A default Event (empty name, flag false, number 0) is returned when nothing of that name was
    // recorded.
    return found.isEmpty() ? Event() : found.constLast();
}

bool ExampleHost::waitFor(const QString &name, int atLeast, int timeoutMs) const
{
    // Re-counts on each poll, so events recorded while waiting are seen; this returns false on
    // timeout.
    return waitUntil([&] { return count(name) >= atLeast; }, timeoutMs);
}

qint64 ExampleHost::lastUnreadCount(const QString &sessionTypeId) const
{
    // The whole list is scanned and each match overwrites the value, so the latest report wins; -1
    // stays when none matched.
    qint64 value = -1;
    for (const Event &e : m_events) {
        if (e.name == QStringLiteral("messageNumChangeCallback") && e.message == sessionTypeId)
            value = e.number;
    }
    return value;
}

void ExampleHost::record(const QString &name, bool flag, const QString &message, qint64 number, const QDateTime &time,
                         const QString &text)
{
    m_events.append({name, flag, message, number, time, text});
}

void ExampleHost::initSDKSuccess()
{
    record(QStringLiteral("initSDKSuccess"), true);
}

void ExampleHost::initSDKError(const QString &message)
{
    record(QStringLiteral("initSDKError"), false, message);
}

void ExampleHost::exitSDKSuccess()
{
    record(QStringLiteral("exitSDKSuccess"), true);
}

void ExampleHost::socketServerConnected(bool success, const QString &message)
{
    record(QStringLiteral("socketServerConnected"), success, message);
}

void ExampleHost::socketServerDisconnected(bool kickedOut, const QString &message)
{
    record(QStringLiteral("socketServerDisconnected"), kickedOut, message);
}

void ExampleHost::pushServerBind(bool success, const QString &message)
{
    record(QStringLiteral("pushServerBind"), success, message);
}

void ExampleHost::pushServerUnbind(bool success, const QString &message)
{
    record(QStringLiteral("pushServerUnbind"), success, message);
}

void ExampleHost::messageNumChangeCallback(const QString &sessionTypeId, qint64 newMsgNum, const QString &lastMsg,
                                           const QDateTime &lastMsgTime)
{
    // Session type id goes to message, count to number, time to time, and last message to text;
    // flag is always false here.
    record(QStringLiteral("messageNumChangeCallback"), false, sessionTypeId, newMsgNum, lastMsgTime, lastMsg);
}

void ExampleHost::messageContentChangeCallback(const QString &sessionType)
{
    record(QStringLiteral("messageContentChangeCallback"), false, sessionType);
}

void ExampleHost::messageContentClickCallback(const QString &outParam)
{
    record(QStringLiteral("messageContentClickCallback"), false, outParam);
}

void ExampleHost::innerActionClick(qint64 actionType, const QVariantMap &actionPrama)
{
    Q_UNUSED(actionPrama);
    // The action map is dropped; only the type is kept, as number.
    record(QStringLiteral("innerActionClick"), false, QString(), actionType);
}

void ExampleHost::sdkError(ZantoSDKErrorCode code, const QString &message)
{
    // The code is stored widened to qint64 in number.
    record(QStringLiteral("sdkError"), false, message, qint64(code));
}

void ExampleHost::sdkNotice(ZantoSDKNoticeCode code, const QString &message, const QString &detail)
{
    // The detail text goes to text, with no time.
    record(QStringLiteral("sdkNotice"), false, message, qint64(code), QDateTime(), detail);
}
