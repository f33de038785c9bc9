#pragma once

#include <ZantoSDK/ZantoGlobal.h>
#include <ZantoSDK/ZantoSDKError.h>

#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

class ZantoSocketServer;

// The host callbacks as Qt signals, for as many listeners as a host has
// (ZantoSDKAPI::notifier()). Every callback reaches the delegate given at
// initialisation first, then these signals, with the same arguments. Emitted
// on the GUI thread; a listener on another thread gets a queued call.
class ZANTOSDK_EXPORT ZantoSDKNotifier : public QObject
{
    Q_OBJECT

public:
    ~ZantoSDKNotifier() override;

Q_SIGNALS:
    void initSDKSuccess();
    void initSDKError(const QString &message);
    void exitSDKSuccess();
    void socketServerConnected(bool success, const QString &message);
    void socketServerDisconnected(bool kickedOut, const QString &message);
    void pushServerBind(bool success, const QString &message);
    void pushServerUnbind(bool success, const QString &message);
    void messageNumChangeCallback(const QString &sessionTypeId, qint64 newMsgNum, const QString &lastMsg,
                                  const QDateTime &lastMsgTime);
    void messageContentChangeCallback(const QString &sessionType);
    void messageContentClickCallback(const QString &outParam);
    void innerActionClick(qint64 actionType, const QVariantMap &actionPrama);
    // See ZantoSocketServerDelegate::sdkError and sdkNotice.
    void sdkError(ZantoSDKErrorCode code, const QString &message);
    void sdkNotice(ZantoSDKNoticeCode code, const QString &message, const QString &detail);

private:
    // The component's one notifier lives as long as the session service.
    friend class ZantoSocketServer;
    explicit ZantoSDKNotifier(QObject *parent);
};
