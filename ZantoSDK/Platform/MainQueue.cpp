/*
 * Schedules callbacks on a context object's thread through Qt's event loop. A null context means
 * the application object, and with no application every call does nothing. delay() starts a
 * single-shot timer owned by the context, so Qt drops the work if the context is destroyed first.
 * run() calls at once on the context's thread and queues otherwise; async() always queues.
 */
#include "Platform/MainQueue.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>
#include <QtCore/QPointer>
#include <QtCore/QThread>
#include <QtCore/QTimer>

#include <chrono>
#include <algorithm>
#include <cmath>

namespace ZantoPlatform {

namespace {

QObject *contextOrApp(const QObject *context)
{
    return context ? const_cast<QObject *>(context) : QCoreApplication::instance();
}

// Example: 0.0015 s gives 1,500,000 ns, which rounds up to 2 ms; zero, negative or NaN give 0 ms.
std::chrono::milliseconds toMilliseconds(double seconds)
{
    if (!(seconds > 0)) // also NaN
        return std::chrono::milliseconds(0);
    // Whole nanoseconds first, as the platform's delay does, then up to the
    // timer's millisecond so that nothing fires early.
    const double nanos = std::floor(seconds * 1e9);
    // The cap, 24 days in nanoseconds, is 2,073,600,000 ms, just under the largest int.
    const double capped = std::min(nanos, 1e9 * 60 * 60 * 24 * 24); // QTimer's int range
    const auto ns = std::chrono::nanoseconds(static_cast<qint64>(capped));
    return std::chrono::ceil<std::chrono::milliseconds>(ns);
}

} // namespace

void MainQueue::delay(const QObject *context, double seconds, std::function<void()> work)
{
    QObject *target = contextOrApp(context);
    if (!target || !work)
        return;
    const auto interval = toMilliseconds(seconds);
    if (target->thread() == QThread::currentThread()) {
        QTimer::singleShot(interval, target, std::move(work));
        return;
    }
    // Timers belong to the context's thread: start it there.
    QMetaObject::invokeMethod(target, [target, interval, work = std::move(work)]() mutable {
        QTimer::singleShot(interval, target, std::move(work));
    }, Qt::QueuedConnection);
}

void MainQueue::run(const QObject *context, std::function<void()> work)
{
    QObject *target = contextOrApp(context);
    if (!target || !work)
        return;
    if (target->thread() == QThread::currentThread()) {
        work();
        return;
    }
    // Queued calls run later in the target's event loop; the caller does not wait.
    QMetaObject::invokeMethod(target, std::move(work), Qt::QueuedConnection);
}

void MainQueue::async(const QObject *context, std::function<void()> work)
{
    QObject *target = contextOrApp(context);
    if (!target || !work)
        return;
    QMetaObject::invokeMethod(target, std::move(work), Qt::QueuedConnection);
}

bool MainQueue::isMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    // False when no application object exists yet.
    return app && app->thread() == QThread::currentThread();
}

} // namespace ZantoPlatform
