#include "Platform/PlatformLog.h"

#include <atomic>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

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
    QString out = QString::fromLatin1(function ? function : "") + u'[' + QString::number(line)
        + QStringLiteral("] [") + QLatin1StringView(level) + QStringLiteral("] ") + text;
    out.replace(u'\r', u' ');
    writeToConsole(out.toUtf8() + '\n');
}

// fd 2's own flags are shared with everyone who writes to it, so a pipe or
// terminal is written through a description of its own opened non-blocking,
// a socket with MSG_DONTWAIT; a file takes it directly.
qsizetype writeToConsole(const QByteArray &bytes)
{
    struct stat st {};
    if (::fstat(STDERR_FILENO, &st) != 0)
        return 0;
    ssize_t n = -1;
    if (S_ISREG(st.st_mode)) {
        n = ::write(STDERR_FILENO, bytes.constData(), size_t(bytes.size()));
    } else if (S_ISSOCK(st.st_mode)) {
        n = ::send(STDERR_FILENO, bytes.constData(), size_t(bytes.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
    } else {
        // Fails at once (ENXIO) on a pipe whose reader is gone.
        const int fd = ::open("/proc/self/fd/2", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return 0;
        n = ::write(fd, bytes.constData(), size_t(bytes.size()));
        ::close(fd);
    }
    return n > 0 ? qsizetype(n) : 0;
}

} // namespace ZantoPlatform
