/*
 * Shared helpers for a network check that may show a toast, for posting and observing on the
 * default NotificationCenter, for delayed main-queue blocks, for keychain items through
 * ZantoKeychain and for a device id created once. The toast handler and the id lock are
 * function-local statics, each guarded by its own mutex, so they exist from the first call on any
 * thread.
 */
#include "Core/ZantoCommonUtil.h"

#include "Core/ZantoKeychain.h"
#include "Core/ZantoLog.h"
#include "Core/ZantoRuntimeState.h"
#include "Platform/Keychain.h"
#include "Platform/MainQueue.h"
#include "Platform/NotificationCenter.h"

#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>
#include <QtCore/QTimer>
#include <QtCore/QUuid>

using namespace Qt::Literals::StringLiterals;

namespace {

// setToastHandler writes the handler and hasConnected reads it, both under this mutex.
struct Toast
{
    QMutex mutex;
    ZantoCommonUtil::ToastHandler handler;
};

Toast &toast()
{
    static Toast t;
    return t;
}

QMutex &idfvMutex()
{
    static QMutex m;
    return m;
}

} // namespace

bool ZantoCommonUtil::hasConnected(bool showToast)
{
    const bool enabled = ZantoRuntimeState::networkEnabled();
    if (!enabled && showToast) {
        // The handler is copied under the lock and called after it is released, so a handler that
        // itself calls setToastHandler cannot block on this non-recursive mutex.
        ToastHandler handler;
        {
            QMutexLocker lock(&toast().mutex);
            handler = toast().handler;
        }
        // With no handler registered, no toast is shown and false is still returned.
        if (handler)
            handler(u"没有网络连接，请连接网络"_s, 1);
    }
    return enabled;
}

void ZantoCommonUtil::setToastHandler(ToastHandler handler)
{
    QMutexLocker lock(&toast().mutex);
    toast().handler = std::move(handler);
}

void ZantoCommonUtil::postNotificationName(const QString &name)
{
    ZantoPlatform::NotificationCenter::defaultCenter().post(name);
}

void ZantoCommonUtil::postNotificationName(const QString &name, const QVariant &object)
{
    ZantoPlatform::NotificationCenter::defaultCenter().post(name, object);
}

void ZantoCommonUtil::delay(std::function<void()> block, double delayTime)
{
    ZantoPlatform::MainQueue::delay(nullptr, delayTime, std::move(block));
}

void ZantoCommonUtil::delay(const QObject *context, std::function<void()> block, double delayTime)
{
    // A null context falls back to the context-free overload, so the block always runs.
    if (!context) {
        delay(std::move(block), delayTime);
        return;
    }
    ZantoPlatform::MainQueue::delay(context, delayTime, std::move(block));
}

QString ZantoCommonUtil::getIDFV()
{
    // One id even when two threads ask first at the same time.
    QMutexLocker lock(&idfvMutex());
    // Only a non-empty string counts as a stored id; any other stored value gets a new id that
    // overwrites the item.
    const QVariant stored = load(ZantoPlatform::Keychain::deviceIdItem());
    if (stored.typeId() == QMetaType::QString && !stored.toString().isEmpty())
        return stored.toString();
    // No vendor identifier on this platform: a random one, kept from now on,
    // in the platform's canonical form.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    save(ZantoPlatform::Keychain::deviceIdItem(), id);
    return id;
}

QVariant ZantoCommonUtil::load(const QString &name)
{
    return ZantoKeychain::load(name);
}

QVariantMap ZantoCommonUtil::getKeychainQuery(const QString &name)
{
    return QVariantMap{
        {u"class"_s, u"genericPassword"_s},
        {u"service"_s, name},
        {u"account"_s, name},
        {u"accessible"_s, u"afterFirstUnlock"_s},
    };
}

void ZantoCommonUtil::save(const QString &name, const QVariant &data)
{
    ZantoKeychain::save(name, data);
}

quint64 ZantoCommonUtil::addObserver(const QObject *observer, Observer handler, const QString &name)
{
    // Token 0 means nothing was registered, the same value a holder tests as "not observing".
    if (!observer || !handler) {
        ZLOG_WARN(u"observer for %1 without object or handler; not added"_s.arg(name));
        return 0;
    }
    return ZantoPlatform::NotificationCenter::defaultCenter().addObserver(name, observer, std::move(handler));
}

void ZantoCommonUtil::removeObserver(const QObject *observer, const QString &name)
{
    ZantoPlatform::NotificationCenter::defaultCenter().removeObserver(observer, name);
}

void ZantoCommonUtil::invalidateTimer(QTimer *timer)
{
    // A null timer is ignored; the timer is only stopped, not deleted.
    if (timer)
        timer->stop();
}
