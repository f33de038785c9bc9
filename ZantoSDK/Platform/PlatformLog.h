#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace ZantoPlatform {

// The platform stand-in sits below the component's log sink, so its lines go
// through a hook that the sink installs. Without one (a layer used on its
// own) they are written to stderr without waiting; what it does not take at
// once is dropped. Never through Qt's message handler.
using LogHook = void (*)(const char *function, int line, const char *level, const QString &text);

void setLogHook(LogHook hook);
LogHook logHook();
void platformLog(const char *function, int line, const char *level, const QString &text);

// Writes what it can of `bytes` to stderr without waiting for a reader;
// answers the bytes taken.
qsizetype writeToConsole(const QByteArray &bytes);

} // namespace ZantoPlatform

// Never call these while holding a lock that an observer of the log
// notification could take again.
#define ZPLOG_DEBUG(text) ::ZantoPlatform::platformLog(Q_FUNC_INFO, __LINE__, "DEBUG", (text))
#define ZPLOG_WARN(text) ::ZantoPlatform::platformLog(Q_FUNC_INFO, __LINE__, "WARN", (text))
#define ZPLOG_ERROR(text) ::ZantoPlatform::platformLog(Q_FUNC_INFO, __LINE__, "ERROR", (text))
