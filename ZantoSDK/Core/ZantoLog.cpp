#include "Core/ZantoLog.h"

#include "Core/ZantoRuntimeState.h"
#include "Core/ZantoSDKSettings.h"
#include "Core/ZantoStringUtil.h"
#include "Platform/DataRoot.h"
#include "Platform/NotificationCenter.h"
#include "Platform/PlatformLog.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QLoggingCategory>
#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>
#include <QtCore/QRegularExpression>
#include <QtCore/QWaitCondition>

#include <QtCore/QCoreApplication>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

// Debug output of this category switches the console echo of the sink's
// lines on ("zanto.echo.debug=true"); it is off by default.
Q_LOGGING_CATEGORY(lcZantoEcho, "zanto.echo", QtInfoMsg)

namespace {

using Entries = QHash<QString, QStringList>; // day file -> entries, oldest first

std::atomic<bool> &sinkGone()
{
    static constinit std::atomic<bool> gone{false};
    return gone;
}

bool isDayFileName(const QString &name);

// The buffer of lines not yet written. Callers only ever take `mutex` for an
// insertion; the disk is written under `fileMutex` (taken before `mutex`
// where both are held), by the writer thread within kWriteDelayMs of a line,
// by the log viewer, and at exit.
struct Sink
{
    Sink()
    {
        // What the last write at exit needs is made first, so that it is
        // destroyed after the sink.
        isDayFileName(QString());
    }

    QMutex mutex;
    std::optional<Entries> logDic;
    qsizetype bufferedChars = 0; // of every entry in logDic
    qint64 dropped = 0;          // lines refused since the last one kept
    std::function<QDateTime()> clock;

    QMutex fileMutex;
    bool written = false; // lines reached the files since writeLogToFile last asked

    // Console echo: bytes not yet taken by stderr, and lines dropped since
    // the last one kept.
    QByteArray echo;
    qint64 echoDropped = 0;

    QWaitCondition wake;
    bool writeWanted = false;  // now: the buffer passed a quarter of its bound
    QDeadlineTimer writeDue{QDeadlineTimer::Forever}; // the oldest unwritten line's turn
    bool timedWrites = true;
    bool held = false;
    bool stopping = false;
    // The log folder as the writer thread last found it: the last write at
    // exit uses it, when the data root may be gone.
    QString knownDir;
    std::thread writer;

    ~Sink()
    {
        // Threads that outlive the sink at exit (a store's checkpointer
        // stopping) may still log: their lines are dropped from now on. The
        // writer thread writes what was logged before and ends.
        sinkGone().store(true, std::memory_order_release);
        {
            QMutexLocker lock(&mutex);
            stopping = true;
            wake.wakeAll();
        }
        if (writer.joinable())
            writer.join();
    }
};

constexpr qsizetype kDefaultMaxBufferedChars = 4 * 1024 * 1024;
// A line reaches its file this long after it was logged, at the latest
// (lines that come meanwhile go with it): a crash loses at most this much.
constexpr int kWriteDelayMs = 250;
// A received unit of a megabyte is not worth a megabyte of log.
constexpr qsizetype kMaxMessageChars = 4096;
// Console echo the console has not taken yet; past it lines are dropped.
constexpr qsizetype kMaxEchoBytes = 256 * 1024;
// How soon a console that took nothing is tried again.
constexpr int kConsoleRetryMs = 20;

// Past this many unwritten characters new lines are dropped; the writer
// thread is woken at a quarter of it, so that it rarely comes to that.
qsizetype g_maxBufferedChars = kDefaultMaxBufferedChars;

Sink &sink()
{
    static Sink s;
    return s;
}

QDateTime now()
{
    std::function<QDateTime()> clock;
    {
        QMutexLocker lock(&sink().mutex);
        clock = sink().clock;
    }
    return clock ? clock().toLocalTime() : QDateTime::currentDateTime();
}

QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QChar(u'0'));
}

// "%Y年%m月%d日" and "%H时%M分%S秒" of the stamp, in local time.
QString datePart(const QDateTime &time)
{
    const QDate d = time.date();
    return QStringLiteral("%1").arg(d.year(), 4, 10, QChar(u'0')) + u'年' + twoDigits(d.month()) + u'月'
        + twoDigits(d.day()) + u'日';
}

QString timePart(const QDateTime &time)
{
    const QTime t = time.time();
    return twoDigits(t.hour()) + u'时' + twoDigits(t.minute()) + u'分' + twoDigits(t.second()) + u'秒';
}

// The message as it goes into the entry: cut after kMaxMessageChars (never
// inside a surrogate pair), the full length noted.
QString boundedMessage(const QString &message)
{
    if (message.size() <= kMaxMessageChars)
        return message;
    return ZantoStringUtil::cutString(message, kMaxMessageChars) + u"…(%1 chars)"_s.arg(message.size());
}

// The header of `entry` ("【time】\r"), for the counted line put in front of it.
QString entryHeader(const QString &entry)
{
    const qsizetype end = entry.indexOf(u"】\r"_s);
    return end < 0 ? QString() : entry.left(end + 2);
}

QString entryText(const QDateTime &time, const QString &text)
{
    return u"【"_s + timePart(time) + u"】\r"_s + text + u"\r\r"_s;
}

void insertEntry(const QString &fileName, const QString &entry);
void echoLine(const QString &text);

// A line about the sink's own trouble (a file it cannot write). It goes into
// the buffer like any other, but without the notification: it is written
// while the file lock is held, and an observer may flush from inside the
// delivery.
void sinkNote(const char *function, int line, const QString &text)
{
    if (sinkGone().load(std::memory_order_acquire) || !ZantoRuntimeState::enableLog())
        return;
    const QString message = zantoLogPrefix(function, line, "WARN") + text;
    if (lcZantoEcho().isDebugEnabled())
        echoLine(message);
    const QDateTime time = now();
    insertEntry(datePart(time) + u".txt"_s, entryText(time, message));
}
#define SINK_NOTE(text) sinkNote(Q_FUNC_INFO, __LINE__, (text))

QString logDirectoryPath()
{
    return ZantoPlatform::DataRoot::path() + u"/sdkLogs"_s;
}

// Made (or its link replaced) before the file lock is taken: that may log.
QString logDirectory()
{
    const QString dir = logDirectoryPath();
    ZantoPlatform::DataRoot::makePrivateDirectory(dir);
    return dir;
}

// "YYYY年MM月DD日.txt": the files the size cap may drop. Their names sort by
// date.
bool isDayFileName(const QString &name)
{
    static const QRegularExpression pattern(u"^\\d{4}年\\d{2}月\\d{2}日\\.txt\\z"_s);
    return pattern.match(name).hasMatch();
}

// Appends `text` to the file. Failures are noted in the buffer (they are
// written with the next batch, or counted as dropped with it).
bool appendToLogFile(const QString &dir, const QString &fileName, const QString &text)
{
    if (!ZantoPlatform::DataRoot::isSafeName(fileName)) {
        SINK_NOTE(u"refusing log file name "_s + fileName);
        return false;
    }
    const QString path = dir + u'/' + fileName;
    // Never through a link or a pipe: one in its place is replaced.
    bool replaced = false;
    const int fd = ZantoPlatform::DataRoot::openPrivateFileForAppend(path, &replaced);
    const int error = errno;
    if (replaced)
        SINK_NOTE(u"log file was not a plain file; made anew "_s + path);
    if (fd < 0) {
        SINK_NOTE(u"cannot write log file "_s + path + u": "_s + QString::fromLocal8Bit(std::strerror(error)));
        return false;
    }
    QFile out;
    if (!out.open(fd, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        SINK_NOTE(u"cannot write log file "_s + path + u": "_s + out.errorString());
        return false;
    }
    const QByteArray bytes = text.toUtf8();
    if (out.write(bytes) != bytes.size() || !out.flush()) {
        SINK_NOTE(u"cannot write log file "_s + path + u": "_s + out.errorString());
        return false;
    }
    return true;
}

// Keeps only the newest half of a day file that alone passes the cap, from
// the start of an entry on.
void trimFront(const QString &path, qint64 keepBytes)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return;
    const qint64 size = in.size();
    if (!in.seek(size - keepBytes))
        return;
    QByteArray tail = in.readAll();
    in.close();
    const QByteArray boundary = QStringLiteral("\r\r【").toUtf8();
    const qsizetype at = tail.indexOf(boundary);
    tail = at < 0 ? QByteArray() : tail.mid(at + 2);
    // Not synced: the writer holds the file lock meanwhile, and a sync
    // beside a busy disk took seconds, while losing a cut log costs nothing.
    if (!ZantoPlatform::DataRoot::writePrivateFile(path, tail, ZantoPlatform::DataRoot::Sync::None))
        SINK_NOTE(u"cannot trim log file "_s + path);
}

// Drops the oldest day files until all of them fit `maxBytes`; a newest day
// that alone does not fit loses its older half.
void capDayFiles(const QString &dir, qint64 maxBytes)
{
    QFileInfoList files = QDir(dir).entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Name);
    files.removeIf([](const QFileInfo &f) { return !isDayFileName(f.fileName()); });
    qint64 total = 0;
    for (const QFileInfo &f : std::as_const(files))
        total += f.size();
    qsizetype oldest = 0;
    while (total > maxBytes && files.size() - oldest > 1) {
        const QFileInfo &f = files.at(oldest++);
        if (QFile::remove(f.absoluteFilePath()))
            total -= f.size();
        else
            SINK_NOTE(u"cannot remove old log file "_s + f.absoluteFilePath());
    }
    if (total > maxBytes && oldest < files.size())
        trimFront(files.last().absoluteFilePath(), maxBytes / 2);
}

// Appends a batch taken from the buffer; returns the number of lines whose
// file could not be written. Runs under the file lock, not the buffer lock.
qint64 writeBatch(const QString &dir, const Entries &batch)
{
    qint64 lost = 0;
    const QFileInfo info(dir);
    const bool dirReady = info.isDir() && !info.isSymLink();
    if (!dirReady)
        SINK_NOTE(u"cannot create log directory "_s + dir);
    for (auto it = batch.cbegin(); it != batch.cend(); ++it) {
        if (!dirReady || !appendToLogFile(dir, it.key(), it.value().join(QString())))
            lost += it.value().size();
    }
    if (dirReady)
        capDayFiles(dir, ZantoSDKSettings::logMaxBytes());
    return lost;
}

enum class By { Viewer, Writer };

// A disk that does not answer, for tests: the writer thread waits in its
// write while set.
struct Stall
{
    QMutex mutex;
    QWaitCondition released;
    std::atomic<bool> on{false};
    bool waiting = false;
};

Stall &stall()
{
    static Stall s;
    return s;
}

void waitOutStall()
{
    Stall &st = stall();
    if (!st.on.load(std::memory_order_acquire))
        return;
    QMutexLocker lock(&st.mutex);
    st.waiting = true;
    while (st.on.load(std::memory_order_acquire))
        st.released.wait(&st.mutex);
    st.waiting = false;
}

// Takes the buffer (or one file of it) and writes it; lines that could not
// be written are counted as dropped. The caller holds the file lock. The
// writer thread takes nothing while held.
bool takeAndWrite(Sink &s, const QString &dir, By by, const std::optional<QString> &onlyFile = std::nullopt)
{
    Entries batch;
    {
        QMutexLocker lock(&s.mutex);
        if (!s.logDic || (by == By::Writer && s.held))
            return false;
        if (onlyFile) {
            const auto it = s.logDic->constFind(*onlyFile);
            if (it == s.logDic->constEnd())
                return false;
            batch.insert(it.key(), it.value());
            for (const QString &e : it.value())
                s.bufferedChars -= e.size();
            s.logDic->remove(*onlyFile);
        } else {
            batch = std::move(*s.logDic);
            s.logDic.reset();
            s.bufferedChars = 0;
        }
        s.writeWanted = false;
        s.writeDue = QDeadlineTimer(QDeadlineTimer::Forever);
    }
    if (by == By::Writer)
        waitOutStall();
    const qint64 lost = writeBatch(dir, batch);
    s.written = true;
    if (lost > 0) {
        QMutexLocker lock(&s.mutex);
        s.dropped += lost;
    }
    return true;
}

// Writes pending echo; false when the console took less than all of it.
bool writeEcho(Sink &s)
{
    QByteArray pending;
    {
        QMutexLocker lock(&s.mutex);
        pending = s.echo;
    }
    if (pending.isEmpty())
        return true;
    const qsizetype taken = ZantoPlatform::writeToConsole(pending);
    QMutexLocker lock(&s.mutex);
    s.echo.remove(0, taken); // lines that came meanwhile stay behind it
    return taken == pending.size();
}

// The last write, at exit: what was logged before it goes to the folder
// the writer thread last found, looked up as soon as there was a line (the
// data root's own state may be gone by now). Only a process that ends
// within moments of its first line looks it up here.
void finalWrite(Sink &s)
{
    QString dir;
    {
        QMutexLocker lock(&s.mutex);
        if (!s.timedWrites || s.held || !s.logDic)
            return;
        dir = s.knownDir;
    }
    if (dir.isEmpty())
        dir = logDirectory();
    QMutexLocker fileLock(&s.fileMutex);
    takeAndWrite(s, dir, By::Writer);
}

// Writes the buffer to the day files kWriteDelayMs after the oldest line
// not yet written (at once past a quarter of the bound), and the echo to
// the console. A console that takes nothing is tried again a little later;
// it never holds the files up.
void writerLoop()
{
    Sink &s = sink();
    QDeadlineTimer consoleRetry; // expired: the console may be tried now
    for (;;) {
        bool files = false;
        bool findDir = false;
        bool echo = false;
        bool stopping = false;
        {
            QMutexLocker lock(&s.mutex);
            for (;;) {
                stopping = s.stopping;
                files = (s.writeWanted || s.writeDue.hasExpired()) && !s.held;
                // Found as soon as there is a line: a last write at exit may
                // need it before the first timed one.
                findDir = s.knownDir.isEmpty() && s.logDic && s.timedWrites;
                echo = !s.echo.isEmpty() && consoleRetry.hasExpired();
                if (stopping || files || findDir || echo)
                    break;
                QDeadlineTimer until = s.held ? QDeadlineTimer(QDeadlineTimer::Forever) : s.writeDue;
                if (!s.echo.isEmpty() && consoleRetry.deadlineNSecs() < until.deadlineNSecs())
                    until = consoleRetry;
                s.wake.wait(&s.mutex, until);
            }
        }
        if (echo || stopping)
            consoleRetry = writeEcho(s) ? QDeadlineTimer() : QDeadlineTimer(kConsoleRetryMs);
        if (stopping) {
            finalWrite(s);
            return;
        }
        if (files || findDir) {
            const QString dir = logDirectory();
            {
                QMutexLocker lock(&s.mutex);
                s.knownDir = dir;
            }
            if (!files)
                continue;
            QMutexLocker fileLock(&s.fileMutex);
            // The data root moved since (a host's or a test's new root): the
            // lines go to the new one.
            if (logDirectoryPath() != dir)
                continue;
            takeAndWrite(s, dir, By::Writer);
        }
    }
}

// At the application's end, while everything is still there: what is
// buffered goes to the files (later lines go with the last write at exit).
void writeAtQuit()
{
    Sink &s = sink();
    {
        QMutexLocker lock(&s.mutex);
        if (!s.timedWrites || s.held || !s.logDic)
            return;
    }
    const QString dir = logDirectory();
    QMutexLocker fileLock(&s.fileMutex);
    takeAndWrite(s, dir, By::Writer);
}

// Wakes the writer thread, started on first use. The caller holds the lock.
void wakeWriter(Sink &s)
{
    if (!s.writer.joinable()) {
        s.writer = std::thread(&writerLoop);
        static std::once_flag atQuit;
        std::call_once(atQuit, [] { qAddPostRoutine(&writeAtQuit); });
    }
    s.wake.wakeAll();
}

// Queues `text` for the console; past the bound the line is dropped and
// counted in the next one kept.
void echoLine(const QString &text)
{
    QString line = text;
    line.replace(u'\r', u' ');
    const QByteArray bytes = line.toUtf8() + '\n';
    Sink &s = sink();
    QMutexLocker lock(&s.mutex);
    QByteArray counted;
    if (s.echoDropped > 0)
        counted = u"…%1 lines dropped from the console\n"_s.arg(s.echoDropped).toUtf8();
    if (s.echo.size() + counted.size() + bytes.size() > kMaxEchoBytes) {
        ++s.echoDropped;
        return;
    }
    s.echo += counted;
    s.echo += bytes;
    s.echoDropped = 0;
    wakeWriter(s);
}

void forwardPlatformLog(const char *function, int line, const char *level, const QString &text)
{
    handleLogs(zantoLogPrefix(function, line, level) + text, false);
}

// The platform stand-in logs through the sink as soon as the sink is linked in.
const bool g_platformHooked = (ZantoPlatform::setLogHook(&forwardPlatformLog), true);

} // namespace

QString zantoLogPrefix(const char *function, int line, const char *level)
{
    // Q_FUNC_INFO reads like "bool ZantoFoo::bar(const QString&) const";
    // keep "ZantoFoo::bar".
    QLatin1StringView sig(function ? function : "");
    qsizetype end = sig.indexOf(QLatin1Char('('));
    if (end < 0)
        end = sig.size();
    qsizetype start = sig.lastIndexOf(QLatin1Char(' '), end - 1);
    start = start < 0 ? 0 : start + 1;
    while (start < end && (sig.at(start) == QLatin1Char('*') || sig.at(start) == QLatin1Char('&')))
        ++start;
    return QString::fromLatin1(sig.sliced(start, end - start)) + u'[' + QString::number(line)
        + QStringLiteral("]\r[") + QLatin1StringView(level) + QStringLiteral("] ");
}

bool zantoLogEnabled()
{
    return ZantoRuntimeState::enableLog();
}

QString ZantoHasLogsNotification()
{
    return QStringLiteral("ZantoHasLogsNotification");
}

void handleLogs(const QString &message, bool)
{
    Q_UNUSED(g_platformHooked);
    if (sinkGone().load(std::memory_order_acquire) || !ZantoRuntimeState::enableLog())
        return;
    const QString text = boundedMessage(message);
    if (lcZantoEcho().isDebugEnabled())
        echoLine(text);

    const QDateTime time = now();
    const QString fileName = datePart(time) + u".txt"_s;
    insertLog(fileName, entryText(time, text));

    // Posted without the lock: observers flush from inside the delivery.
    ZantoPlatform::NotificationCenter::defaultCenter().post(
        ZantoHasLogsNotification(), QVariantMap{{u"fileName"_s, fileName}});
}

void insertLog(const QString &fileName, const QString &entry)
{
    insertEntry(fileName, entry);
}

namespace {

void insertEntry(const QString &fileName, const QString &entry)
{
    if (sinkGone().load(std::memory_order_acquire))
        return;
    Sink &s = sink();
    QMutexLocker lock(&s.mutex);
    QString counted;
    if (s.dropped > 0)
        counted = entryHeader(entry) + u"…%1 lines dropped\r\r"_s.arg(s.dropped);
    if (s.bufferedChars + counted.size() + entry.size() > g_maxBufferedChars) {
        // The writer is behind: the line goes, the caller does not wait.
        ++s.dropped;
        return;
    }
    if (!s.logDic)
        s.logDic.emplace();
    QStringList &entries = (*s.logDic)[fileName];
    if (!counted.isEmpty()) {
        entries.append(counted);
        s.bufferedChars += counted.size();
        s.dropped = 0;
    }
    entries.append(entry);
    s.bufferedChars += entry.size();
    if (s.bufferedChars >= g_maxBufferedChars / 4 && !s.writeWanted) {
        s.writeWanted = true;
        wakeWriter(s);
    } else if (s.timedWrites && s.writeDue.isForever()) {
        s.writeDue = QDeadlineTimer(kWriteDelayMs);
        wakeWriter(s);
    }
}

} // namespace

void saveLogToFile(const QString &fileName)
{
    Sink &s = sink();
    const QString dir = logDirectory();
    QMutexLocker files(&s.fileMutex);
    takeAndWrite(s, dir, By::Viewer, fileName);
}

bool ZantoLogger::writeLogToFile(bool wait)
{
    Sink &s = sink();
    const QString dir = logDirectory();
    // Waits for a write of the writer thread, so that the files are current;
    // without waiting, a write under way is left to finish on its own.
    if (wait)
        s.fileMutex.lock();
    else if (!s.fileMutex.tryLock())
        return false;
    takeAndWrite(s, dir, By::Viewer);
    const bool written = std::exchange(s.written, false);
    s.fileMutex.unlock();
    return written;
}

QString ZantoLogger::newestFirst(const QString &fileText)
{
    // An entry starts with "【" at the start of the text or after the "\r\r"
    // that ends the one before.
    QList<QStringView> entries;
    const QStringView text(fileText);
    qsizetype start = 0;
    qsizetype at = text.indexOf(u"\r\r【"_s);
    while (at >= 0) {
        entries.append(text.sliced(start, at + 2 - start));
        start = at + 2;
        at = text.indexOf(u"\r\r【"_s, start);
    }
    entries.append(text.sliced(start));
    QString out;
    out.reserve(fileText.size());
    for (auto it = entries.crbegin(); it != entries.crend(); ++it)
        out += *it;
    return out;
}

namespace ZantoLogTesting {

void setClock(std::function<QDateTime()> clock)
{
    QMutexLocker lock(&sink().mutex);
    sink().clock = std::move(clock);
}

QStringList bufferedEntries(const QString &fileName)
{
    QMutexLocker lock(&sink().mutex);
    QStringList result;
    if (!sink().logDic)
        return result;
    const QStringList entries = sink().logDic->value(fileName);
    result.reserve(entries.size());
    for (auto it = entries.crbegin(); it != entries.crend(); ++it)
        result.append(*it);
    return result;
}

QString bufferedText(const QString &fileName)
{
    return bufferedEntries(fileName).join(QString());
}

QStringList allBufferedEntries()
{
    QMutexLocker lock(&sink().mutex);
    QStringList result;
    if (!sink().logDic)
        return result;
    for (auto it = sink().logDic->cbegin(); it != sink().logDic->cend(); ++it) {
        for (auto e = it.value().crbegin(); e != it.value().crend(); ++e)
            result.append(*e);
    }
    return result;
}

void clearBuffer()
{
    QMutexLocker lock(&sink().mutex);
    sink().logDic.reset();
    sink().bufferedChars = 0;
    sink().dropped = 0;
    sink().writeWanted = false;
    sink().writeDue = QDeadlineTimer(QDeadlineTimer::Forever);
}

void setTimedWrites(bool on)
{
    QMutexLocker lock(&sink().mutex);
    sink().timedWrites = on;
    if (!on)
        sink().writeDue = QDeadlineTimer(QDeadlineTimer::Forever);
    else if (sink().logDic && sink().writeDue.isForever())
        sink().writeDue = QDeadlineTimer(kWriteDelayMs);
    wakeWriter(sink());
}

void waitForWrites()
{
    QMutexLocker files(&sink().fileMutex);
}

void stallWrites(bool on)
{
    Stall &st = stall();
    QMutexLocker lock(&st.mutex);
    st.on.store(on, std::memory_order_release);
    st.released.wakeAll();
}

bool writeStalled()
{
    Stall &st = stall();
    QMutexLocker lock(&st.mutex);
    return st.waiting;
}

void setMaxBufferedChars(qsizetype chars)
{
    QMutexLocker lock(&sink().mutex);
    g_maxBufferedChars = chars > 0 ? chars : kDefaultMaxBufferedChars;
}

void holdWriter(bool hold)
{
    QMutexLocker lock(&sink().mutex);
    sink().held = hold;
    sink().wake.wakeAll();
}

QString dayFileName(const QDateTime &time)
{
    return datePart(time.toLocalTime()) + u".txt"_s;
}

} // namespace ZantoLogTesting
