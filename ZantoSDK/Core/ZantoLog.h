#pragma once

#include "Core/ZantoGlobal.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

// The one log sink of the component. Lines are echoed to the console under
// the "zanto" logging category, buffered per day file (newest first) and
// written to "sdkLogs" when the log viewer asks for it, or when the buffer
// reaches its bound (about 2 M characters).
ZANTOSDK_EXPORT void handleLogs(const QString &message, bool flag = false);
void insertLog(const QString &fileName, const QString &entry);
void saveLogToFile(const QString &fileName);

class ZANTOSDK_EXPORT ZantoLogger
{
public:
    // Writes every buffered file and drops the buffer; false when nothing
    // was buffered.
    static bool writeLogToFile();
};

// Value "ZantoHasLogsNotification"; posted after every entry with the object
// {"fileName": day file name}.
ZANTOSDK_EXPORT QString ZantoHasLogsNotification();

// "<function>[<line>]\r[<LEVEL>] ", the prefix every caller puts in front of
// its text. `function` is a compiler signature (Q_FUNC_INFO); it is shortened
// to "Class::method".
QString zantoLogPrefix(const char *function, int line, const char *level);

// Whether the sink keeps lines at all (the log switch). The macros below test
// it first, so that a line (and whatever its text formats or serialises) is
// never built just to be dropped.
bool zantoLogEnabled();

#define ZANTO_LOG_LINE_(level, text)                                                                        \
    (::zantoLogEnabled() ? ::handleLogs(::zantoLogPrefix(Q_FUNC_INFO, __LINE__, level) + (text), false) : void())
#define ZLOG_DEBUG(text) ZANTO_LOG_LINE_("DEBUG", text)
#define ZLOG_WARN(text) ZANTO_LOG_LINE_("WARN", text)
#define ZLOG_ERROR(text) ZANTO_LOG_LINE_("ERROR", text)

// Hooks for tests of the sink and of what callers log.
namespace ZantoLogTesting {
// Replaces the clock that stamps entries (an empty function: the real one).
void setClock(std::function<QDateTime()> clock);
// The buffered entries of one day file, newest first (as they will be written).
QStringList bufferedEntries(const QString &fileName);
// The buffered text of one day file, newest first.
QString bufferedText(const QString &fileName);
// Every buffered entry of every file, newest first.
QStringList allBufferedEntries();
// Drops the buffer without writing it.
void clearBuffer();
// The bound of the buffer in characters (0: the default); past it the buffer
// is written out, or its oldest lines dropped when it cannot be.
void setMaxBufferedChars(qsizetype chars);
// The day file name an entry written at `time` goes to, "YYYY年MM月DD日.txt".
QString dayFileName(const QDateTime &time);
} // namespace ZantoLogTesting
