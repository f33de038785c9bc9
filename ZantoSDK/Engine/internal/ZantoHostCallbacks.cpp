/*
 * Forwards every host callback twice: first to the host's delegate, then as a signal of the same
 * name on the notifier. Both are held through QPointer, so either may be unset or be deleted by
 * the other's handler; each is tested at the moment its call is made, never once for both. The
 * arguments go to both targets unchanged and in the same order.
 */
#include "Engine/internal/ZantoHostCallbacks.h"

#include "Engine/ZantoSDKNotifier.h"

// The parent is set after construction, so the QObject base is built without one and from then on
// belongs to parent, which deletes it with itself.
ZantoHostCallbacks::ZantoHostCallbacks(QObject *parent)
{
    setParent(parent);
}

// The delegate may drop the notifier's listeners or itself while it runs:
// both are checked at the moment of their call.
#define ZANTO_TELL_HOST(call, ...)                                                                                     \
    do {                                                                                                               \
        if (m_delegate)                                                                                                \
            m_delegate->call(__VA_ARGS__);                                                                             \
        if (m_notifier)                                                                                                \
            Q_EMIT m_notifier->call(__VA_ARGS__);                                                                      \
    } while (false)

// Written out without the macro but in the same order: the delegate first, then the notifier, each
// checked only when reached.
void ZantoHostCallbacks::initSDKSuccess()
{
    if (m_delegate)
        m_delegate->initSDKSuccess();
    if (m_notifier)
        Q_EMIT m_notifier->initSDKSuccess();
}

void ZantoHostCallbacks::initSDKError(const QString &message)
{
    // If the delegate's handler destroys the notifier, the QPointer reads null by the time the
    // second check runs, and no signal is emitted.
    ZANTO_TELL_HOST(initSDKError, message);
}

// Same order as initSDKSuccess: the delegate, then the notifier.
void ZantoHostCallbacks::exitSDKSuccess()
{
    if (m_delegate)
        m_delegate->exitSDKSuccess();
    if (m_notifier)
        Q_EMIT m_notifier->exitSDKSuccess();
}

void ZantoHostCallbacks::socketServerConnected(bool success, const QString &message)
{
    // The success flag and message reach the delegate and the notifier's listeners alike.
    ZANTO_TELL_HOST(socketServerConnected, success, message);
}

void ZantoHostCallbacks::socketServerDisconnected(bool kickedOut, const QString &message)
{
    // kickedOut and message are passed through untouched to both targets.
    ZANTO_TELL_HOST(socketServerDisconnected, kickedOut, message);
}

void ZantoHostCallbacks::pushServerBind(bool success, const QString &message)
{
    ZANTO_TELL_HOST(pushServerBind, success, message);
}

void ZantoHostCallbacks::pushServerUnbind(bool success, const QString &message)
{
    ZANTO_TELL_HOST(pushServerUnbind, success, message);
}

void ZantoHostCallbacks::messageNumChangeCallback(const QString &sessionTypeId, qint64 newMsgNum,
                                                  const QString &lastMsg, const QDateTime &lastMsgTime)
{
    // All four values, the last message time included, reach both targets in this order.
    ZANTO_TELL_HOST(messageNumChangeCallback, sessionTypeId, newMsgNum, lastMsg, lastMsgTime);
}

void ZantoHostCallbacks::messageContentChangeCallback(const QString &sessionType)
{
    ZANTO_TELL_HOST(messageContentChangeCallback, sessionType);
}

void ZantoHostCallbacks::messageContentClickCallback(const QString &outParam)
{
    ZANTO_TELL_HOST(messageContentClickCallback, outParam);
}

void ZantoHostCallbacks::innerActionClick(qint64 actionType, const QVariantMap &actionPrama)
{
    ZANTO_TELL_HOST(innerActionClick, actionType, actionPrama);
}

void ZantoHostCallbacks::sdkError(ZantoSDKErrorCode code, const QString &message)
{
    // The code and its message are forwarded as given; the text is chosen by the caller.
    ZANTO_TELL_HOST(sdkError, code, message);
}

void ZantoHostCallbacks::sdkNotice(ZantoSDKNoticeCode code, const QString &message, const QString &detail)
{
    ZANTO_TELL_HOST(sdkNotice, code, message, detail);
}

#undef ZANTO_TELL_HOST
