#include "Platform/PlatformLog.h"

#include <QtCore/QLoggingCategory>

#include <atomic>

Q_LOGGING_CATEGORY(lcZantoPlatform, "zanto.platform")

namespace ZantoPlatform {

namespace {
constinit std::atomic<LogHook> g_hook{nullptr};
}

void setLogHook(LogHook hook)
{
    g_hook.store(hook, std::memory_order_release);
}

LogHook logHook()
{
    return g_hook.load(std::memory_order_acquire);
}

void platformLog(const char *function, int line, const char *level, const QString &text)
{
    if (LogHook hook = logHook()) {
        hook(function, line, level, text);
        return;
    }
    qCWarning(lcZantoPlatform).noquote() << function << line << level << text;
}

} // namespace ZantoPlatform
