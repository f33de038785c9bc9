/*
 * Keeps the application state in a process-wide atomic, so any thread can read it through
 * current(). Only the GUI-thread singleton changes it: setState stores the new value, posts the
 * notifications for each step through NotificationCenter, and then emits stateChanged.
 */
#include "Platform/ApplicationState.h"

#include "Platform/NotificationCenter.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QThread>

#include <atomic>

namespace ZantoPlatform {

namespace {

using namespace Qt::Literals::StringLiterals;

// Lives outside the instance, so current() works before shared() ever runs. It starts Active.
constinit std::atomic<int> g_state{static_cast<int>(ApplicationState::State::Active)};

} // namespace

ApplicationState::ApplicationState(QObject *parent)
    : QObject(parent)
{
}

ApplicationState *ApplicationState::shared()
{
    // If the application object deletes the instance, the QPointer empties and the next call makes
    // a new one.
    static QPointer<ApplicationState> instance;
    if (!instance) {
        Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
        instance = new ApplicationState(QCoreApplication::instance());
    }
    return instance.data();
}

ApplicationState::State ApplicationState::current()
{
    return static_cast<State>(g_state.load(std::memory_order_acquire));
}

ApplicationState::State ApplicationState::state() const
{
    return current();
}

void ApplicationState::setState(State state)
{
    const State old = current();
    if (old == state)
        return;
    // The value is stored before any posting, so observers that call current() see the new state.
    g_state.store(static_cast<int>(state), std::memory_order_release);

    // An observer of a notification may delete this object; the guard then skips the signal.
    QPointer<ApplicationState> guard(this);
    // A jump from Active to Background posts willResignActive and then didEnterBackground.
    if (old == State::Active)
        post(willResignActiveNotification());
    if (old == State::Background)
        post(willEnterForegroundNotification());
    if (state == State::Background)
        post(didEnterBackgroundNotification());
    if (state == State::Active)
        post(didBecomeActiveNotification());
    if (guard)
        Q_EMIT stateChanged(state);
}

void ApplicationState::post(const QString &name)
{
    NotificationCenter::defaultCenter().post(name);
}

QString ApplicationState::didBecomeActiveNotification()
{
    return u"ZantoApplicationDidBecomeActiveNotification"_s;
}

QString ApplicationState::willResignActiveNotification()
{
    return u"ZantoApplicationWillResignActiveNotification"_s;
}

QString ApplicationState::didEnterBackgroundNotification()
{
    return u"ZantoApplicationDidEnterBackgroundNotification"_s;
}

QString ApplicationState::willEnterForegroundNotification()
{
    return u"ZantoApplicationWillEnterForegroundNotification"_s;
}

} // namespace ZantoPlatform
