#pragma once

#include "Engine/ZantoSocketServerDelegate.h"

#include <QtCore/QPointer>

class ZantoSDKNotifier;

// Every host callback of the component goes through here: first to the
// host's delegate, then to the notifier's listeners. Either may be missing
// or may go away inside a callback.
class ZantoHostCallbacks : public ZantoSocketServerDelegate
{
public:
    explicit ZantoHostCallbacks(QObject *parent);

    ZantoSocketServerDelegate *delegate() const { return m_delegate.data(); }
    void setDelegate(ZantoSocketServerDelegate *delegate) { m_delegate = delegate; }
    ZantoSDKNotifier *notifier() const { return m_notifier.data(); }
    void setNotifier(ZantoSDKNotifier *notifier) { m_notifier = notifier; }
    // Whether anyone would hear a callback.
    bool listened() const { return m_delegate || m_notifier; }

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
    void sdkError(ZantoSDKErrorCode code, const QString &message) override;
    void sdkNotice(ZantoSDKNoticeCode code, const QString &message, const QString &detail) override;

private:
    QPointer<ZantoSocketServerDelegate> m_delegate;
    QPointer<ZantoSDKNotifier> m_notifier;
};
