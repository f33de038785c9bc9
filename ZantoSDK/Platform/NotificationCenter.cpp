/*
 * Delivers named notifications to registered handlers, in process. post() copies the matching
 * observers under the mutex and calls them after unlocking, so handlers may add or remove
 * observers or post again. Each observer has a shared `alive` flag, cleared on removal, that both
 * the loop and queued deliveries check before calling. Observers with an owner are dropped once
 * that owner is destroyed. OwnerThread observers are called on the owner's thread through a queued
 * call when post() runs elsewhere.
 */
#include "Platform/NotificationCenter.h"

#include <QtCore/QMetaObject>
#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>
#include <QtCore/QThread>

#include <atomic>
#include <memory>
#include <new>
#include <vector>

namespace ZantoPlatform {

namespace {

struct Observer
{
    NotificationCenter::Token token = 0;
    QString name;
    // Matched by removeObserver(owner, name) even after the owner is gone.
    const QObject *ownerKey = nullptr; // compared only, never dereferenced
    QPointer<QObject> owner;
    // Separates observers that never had an owner from those whose owner died, since both have a
    // null `owner`.
    bool hadOwner = false;
    NotificationCenter::Delivery delivery = NotificationCenter::Delivery::PostingThread;
    // Shared so a snapshot can call the handler after the observer was erased.
    std::shared_ptr<NotificationCenter::Handler> handler;
    std::shared_ptr<std::atomic<bool>> alive;
};

} // namespace

struct NotificationCenter::Private
{
    mutable QMutex mutex;
    std::vector<Observer> observers;
    // Starts at 1 because 0 is what addObserver returns for an empty handler.
    Token nextToken = 1;

    void dropLocked(std::vector<Observer>::iterator it)
    {
        // The flag is cleared before the erase, so copies already taken by post() or queued calls
        // skip this observer.
        it->alive->store(false);
        observers.erase(it);
    }
};

NotificationCenter::NotificationCenter()
    : d(std::make_unique<Private>())
{
}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter &NotificationCenter::defaultCenter()
{
    // Never destroyed: static objects may still log (and so post) while the
    // process shuts down.
    alignas(NotificationCenter) static unsigned char storage[sizeof(NotificationCenter)];
    // Placement new into static storage: the destructor never runs, so posting during shutdown
    // still finds a live center.
    static NotificationCenter *center = ::new (static_cast<void *>(storage)) NotificationCenter;
    return *center;
}

NotificationCenter::Token NotificationCenter::addObserver(const QString &name, const QObject *owner,
                                                          Handler handler, Delivery delivery)
{
    if (!handler)
        return 0;
    // OwnerThread needs an owner's thread; with no owner it falls back to the posting thread.
    if (delivery == Delivery::OwnerThread && !owner)
        delivery = Delivery::PostingThread;
    Observer o;
    o.name = name;
    o.ownerKey = owner;
    o.owner = const_cast<QObject *>(owner);
    o.hadOwner = owner != nullptr;
    o.delivery = delivery;
    o.handler = std::make_shared<Handler>(std::move(handler));
    o.alive = std::make_shared<std::atomic<bool>>(true);
    QMutexLocker lock(&d->mutex);
    o.token = d->nextToken++;
    d->observers.push_back(std::move(o));
    return d->observers.back().token;
}

void NotificationCenter::removeObserver(Token token)
{
    QMutexLocker lock(&d->mutex);
    for (auto it = d->observers.begin(); it != d->observers.end(); ++it) {
        if (it->token == token) {
            d->dropLocked(it);
            return;
        }
    }
}

void NotificationCenter::removeObserver(const QObject *owner, const QString &name)
{
    if (!owner)
        return;
    QMutexLocker lock(&d->mutex);
    for (auto it = d->observers.begin(); it != d->observers.end();) {
        // An empty name removes every observer of this owner.
        if (it->ownerKey == owner && (name.isEmpty() || it->name == name)) {
            it->alive->store(false);
            it = d->observers.erase(it);
        } else {
            ++it;
        }
    }
}

void NotificationCenter::post(const QString &name, const QVariant &object, const QVariantMap &userInfo)
{
    struct Target
    {
        std::shared_ptr<Handler> handler;
        std::shared_ptr<std::atomic<bool>> alive;
        QPointer<QObject> owner;
        bool hadOwner;
        Delivery delivery;
    };
    std::vector<Target> targets;
    {
        QMutexLocker lock(&d->mutex);
        for (auto it = d->observers.begin(); it != d->observers.end();) {
            // Observers whose owner died are pruned here, during a post.
            if (it->hadOwner && it->owner.isNull()) {
                it->alive->store(false);
                it = d->observers.erase(it);
                continue;
            }
            // An observer with an empty name receives every notification.
            if (it->name.isEmpty() || it->name == name)
                targets.push_back({it->handler, it->alive, it->owner, it->hadOwner, it->delivery});
            ++it;
        }
    }
    if (targets.empty())
        return;

    const Notification note{name, object, userInfo};
    for (const Target &t : targets) {
        // Removed by an earlier observer of this same delivery.
        if (!t.alive->load())
            continue;
        if (t.hadOwner && t.owner.isNull())
            continue;
        // OwnerThread runs at once when the poster is already on the owner's thread.
        if (t.delivery == Delivery::OwnerThread && t.owner && t.owner->thread() != QThread::currentThread()) {
            QObject *owner = t.owner.data();
            auto handler = t.handler;
            auto alive = t.alive;
            // Queued to the owner: dropped with it when it is destroyed first.
            QMetaObject::invokeMethod(owner, [handler, alive, note]() {
                // Checked again when the queued call runs, since the observer may be removed in
                // between.
                if (alive->load())
                    (*handler)(note);
            }, Qt::QueuedConnection);
            continue;
        }
        (*t.handler)(note);
    }
}

// Does not prune dead owners, only skips them. An empty name counts every observer; a given name
// counts only observers registered under that exact name, not those with an empty name.
int NotificationCenter::observerCount(const QString &name) const
{
    QMutexLocker lock(&d->mutex);
    int count = 0;
    for (const Observer &o : d->observers) {
        if (o.hadOwner && o.owner.isNull())
            continue;
        if (name.isEmpty() || o.name == name)
            ++count;
    }
    return count;
}

} // namespace ZantoPlatform
