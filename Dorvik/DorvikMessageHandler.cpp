#include "DorvikMessageHandler.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QtGlobal>

#include <atomic>
#include <mutex>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::mutex &consoleMutex()
{
    static std::mutex m;
    return m;
}

// stderr opened anew without blocking: fd 2's own flags are shared with
// whoever else writes to it (the shell, the web engine's processes), so it
// is never switched itself. -2: not opened yet.
int g_console = -2;
qint64 g_dropped = 0;

// Writes what stderr takes at once; answers whether it took all of it.
bool writeWithoutWaiting(const QByteArray &bytes)
{
    struct stat st {};
    if (::fstat(STDERR_FILENO, &st) != 0)
        return false;
    ssize_t n = -1;
    if (S_ISREG(st.st_mode)) {
        n = ::write(STDERR_FILENO, bytes.constData(), size_t(bytes.size()));
    } else if (S_ISSOCK(st.st_mode)) {
        n = ::send(STDERR_FILENO, bytes.constData(), size_t(bytes.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
    } else {
        if (g_console == -2)
            g_console = ::open("/proc/self/fd/2", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (g_console < 0)
            return false;
        n = ::write(g_console, bytes.constData(), size_t(bytes.size()));
    }
    return n == bytes.size();
}

void handleMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QString formatted = qFormatLogMessage(type, context, message);
    if (formatted.isNull())
        return;
    QByteArray line = formatted.toLocal8Bit() + '\n';
    std::lock_guard lock(consoleMutex());
    if (g_dropped > 0)
        line.prepend("dorvik: " + QByteArray::number(g_dropped) + " log lines dropped (stderr was full)\n");
    // A line stderr took only in part is counted as dropped, and its rest
    // never follows: the next line starts on its own.
    if (writeWithoutWaiting(line))
        g_dropped = 0;
    else
        ++g_dropped;
}

} // namespace

void installDorvikMessageHandler()
{
    qInstallMessageHandler(&handleMessage);
}
