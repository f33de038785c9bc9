#pragma once

#include <QtCore/QObject>
#include <QtCore/QVariantMap>

class QTimer;

// The desktop's stand-in for the remote-notification service: while the
// device is bound for push, it asks the local platform's push side for the
// payloads kept for this device token and hands each one on.
class DemoPushChannel : public QObject
{
    Q_OBJECT
public:
    explicit DemoPushChannel(QObject *parent = nullptr);

    void start(const QString &openAPI, const QString &deviceToken);
    void stop();
    bool isRunning() const;
    // One fetch now (also run by the timer).
    void fetch();

    static constexpr int intervalMs = 1000;

Q_SIGNALS:
    // userInfo: {"pushNoticeParamJson": {...}, "aps": {"alert": ...}}
    void notificationReceived(const QVariantMap &userInfo);

private:
    QTimer *m_timer;
    QString m_url;
    QString m_deviceToken;
    bool m_inFlight = false;
};
