#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtCore/QVariantMap>

#include <functional>

class QTimer;

namespace ZantoPlatform {
struct Notification;
}

// Notification, main-queue, network-check and keychain helpers shared by
// the whole component. Notifications go through the default centre of the
// platform stand-in (delivered synchronously on the posting thread).
class ZantoCommonUtil
{
public:
    using Observer = std::function<void(const ZantoPlatform::Notification &)>;
    // How a toast is shown; registered by the widget layer.
    using ToastHandler = std::function<void(const QString &text, double duration)>;

    // Whether the network is reachable (the session's network flag). When it
    // is not and `showToast` is true, shows "没有网络连接，请连接网络" first.
    static bool hasConnected(bool showToast);
    static void setToastHandler(ToastHandler handler);

    static void postNotificationName(const QString &name);
    // The object is the notification's object, not its user info.
    static void postNotificationName(const QString &name, const QVariant &object);

    // Runs `block` once on the main thread after `delayTime` seconds; with a
    // context, not at all once the context is gone.
    static void delay(std::function<void()> block, double delayTime);
    static void delay(const QObject *context, std::function<void()> block, double delayTime);

    // The device id kept in the keychain item "IDFV", created once.
    static QString getIDFV();
    // Keychain item (service = account = name); invalid when there is none.
    static QVariant load(const QString &name);
    // The query describing an item: class, service, account, accessibility.
    static QVariantMap getKeychainQuery(const QString &name);
    // Replaces the item with `data`; results are not reported.
    static void save(const QString &name, const QVariant &data);

    // Observes `name` from any sender. `observer` owns the observation: it is
    // dropped with the object and removed by removeObserver.
    static quint64 addObserver(const QObject *observer, Observer handler, const QString &name);
    static void removeObserver(const QObject *observer, const QString &name);

    static void invalidateTimer(QTimer *timer);
};
