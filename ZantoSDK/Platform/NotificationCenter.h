#pragma once

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtCore/QVariantMap>

#include <functional>
#include <memory>

namespace ZantoPlatform {

struct Notification
{
    QString name;
    QVariant object;     // the poster's object (the component passes dictionaries here)
    QVariantMap userInfo;
};

// Named notifications with synchronous delivery on the posting thread, in
// the order the observers were added. Observers are held by token; an
// observer given with an owner object is also dropped once that object is
// gone, and can be removed by owner. Removing any observer during a delivery
// (itself included) is safe: a removed observer is not called again.
class NotificationCenter
{
public:
    using Token = quint64;
    using Handler = std::function<void(const Notification &)>;

    enum class Delivery {
        PostingThread, // called synchronously by post()
        OwnerThread,   // queued to the owner's thread unless posted there already
    };

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter &) = delete;
    NotificationCenter &operator=(const NotificationCenter &) = delete;

    static NotificationCenter &defaultCenter();

    // An empty name observes every notification. `owner` may be null
    // (then only the token removes the observer); OwnerThread needs an owner.
    Token addObserver(const QString &name, const QObject *owner, Handler handler,
                      Delivery delivery = Delivery::PostingThread);
    void removeObserver(Token token);
    // Every observer of `owner`, or only those for `name` when it is given.
    void removeObserver(const QObject *owner, const QString &name = QString());

    void post(const QString &name, const QVariant &object = QVariant(),
              const QVariantMap &userInfo = QVariantMap());

    int observerCount(const QString &name = QString()) const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace ZantoPlatform
