#pragma once

#include <ZantoSDK/ZantoSocketServerDelegate.h>

#include <QtCore/QPointer>

class ViewController;

// The component's host delegate. The main screen is a view controller (a
// QObject of its own), so this object receives the callbacks and forwards
// each one to it; once the screen is gone nothing is forwarded.
class DemoHostDelegate : public ZantoSocketServerDelegate
{
public:
    explicit DemoHostDelegate(ViewController *screen);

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

private:
    QPointer<ViewController> m_screen;
};
