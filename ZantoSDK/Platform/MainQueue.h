#pragma once

#include <QtCore/QObject>

#include <functional>

namespace ZantoPlatform {

// Work for the GUI thread's event loop, always bound to a context object:
// when the context is destroyed first, the work is dropped.
class MainQueue
{
public:
    // Runs `work` once after `seconds` (negative or NaN: 0) on the context's
    // thread. A null context means the application object. Callable from any
    // thread; the context must still exist when this call is made.
    static void delay(const QObject *context, double seconds, std::function<void()> work);
    // Runs `work` on the context's thread: at once when called there,
    // otherwise queued.
    static void run(const QObject *context, std::function<void()> work);
    // Always queued, also from the context's own thread.
    static void async(const QObject *context, std::function<void()> work);

    static bool isMainThread();
};

} // namespace ZantoPlatform
