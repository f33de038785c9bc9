#pragma once

#include "Core/ZantoGlobal.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

// The one log sink of the component. Lines are buffered per day file and
// appended to the day files in "sdkLogs" by a writer thread a quarter of a
// second after the first of them (at once when the buffer holds a good part
// of its bound), when the log viewer asks, and at exit: a crash loses at
// most the last quarter second. Callers never wait for the disk: past the
// bound new lines are dropped and
// counted, and one line "…N lines dropped" stands where they would have
// been. Nor for the console: echo to stderr is off unless the logging rule
// "zanto.echo.debug=true" is set, and then the writer thread writes it
// without waiting; what stderr does not take in time is dropped and
// counted the same way. A message longer than a few thousand characters is
// cut, its full length noted. Day files together stay below
// ZantoSDKSettings::logMaxBytes(), the oldest day dropped first.
ZANTOSDK_EXPORT void handleLogs(const QString &message, bool flag = false);
void insertLog(const QString &fileName, const QString &entry);
void saveLogToFile(const QString &fileName);

class ZANTOSDK_EXPORT ZantoLogger
{
public:
    // Writes every buffered line; true when lines reached the files since
    // the last call (written here or by the writer thread). Without `wait`,
    // a write of the writer thread under way is not waited for (nothing is
    // written here then, and false is answered): for the GUI thread.
    static bool writeLogToFile(bool wait = true);
    // The text of a day file (oldest entry first, as written) with its
    // entries newest first, as the log viewer shows them.
    static QString newestFirst(const QString &fileText);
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
// The bound of the buffer in characters (0: the default); past it new lines
// are dropped and counted. The writer thread is woken at a quarter of it.
void setMaxBufferedChars(qsizetype chars);
// While held, the writer thread takes nothing from the buffer (the log
// viewer's writeLogToFile still does).
void holdWriter(bool hold);
// Off: the writer thread writes only past a quarter of the bound, never on
// a timer nor at exit, so that what a test logs stays in the buffer for it
// to read (the suites' default). On: as shipped.
void setTimedWrites(bool on);
// Returns once no write to the files is under way.
void waitForWrites();
// While stalled, the writer thread stops in its write, with the lines it
// took, as on a disk that does not answer.
void stallWrites(bool stall);
bool writeStalled();
// The day file name an entry written at `time` goes to, "YYYY年MM月DD日.txt".
QString dayFileName(const QDateTime &time);
} // namespace ZantoLogTesting
