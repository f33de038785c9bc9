#include "Core/ZantoLog.h"

#include "Core/ZantoRuntimeState.h"
#include "Platform/DataRoot.h"
#include "Platform/NotificationCenter.h"
#include "Platform/PlatformLog.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QLoggingCategory>
#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>
#include <QtCore/QSaveFile>

#include <algorithm>
#include <optional>

using namespace Qt::Literals::StringLiterals;

Q_LOGGING_CATEGORY(lcZantoSink, "zanto")

namespace {

// Entries per file in the order they arrived (oldest first); read back to
// front, this is the newest-first text of the platform's buffer without the
// cost of inserting at the front of one growing string.
struct Sink
{
    QMutex mutex;
    std::optional<QHash<QString, QStringList>> logDic;
    qsizetype bufferedChars = 0; // of every entry in logDic
    std::function<QDateTime()> clock;
};

// The buffer is written out once it holds this much (the viewer may never
// open); when that write fails, the oldest lines go instead.
qsizetype g_maxBufferedChars = 2 * 1024 * 1024;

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

QString joinedNewestFirst(const QStringList &entries)
{
    QString text;
    qsizetype size = 0;
    for (const QString &e : entries)
        size += e.size();
    text.reserve(size);
    for (auto it = entries.crbegin(); it != entries.crend(); ++it)
        text += *it;
    return text;
}

QString logDirectory()
{
    return ZantoPlatform::DataRoot::path() + u"/sdkLogs"_s;
}

// Writes `text` in front of the file's content. Runs under the sink's lock;
// failures go to the console only, because a log line about a failed flush
// would itself ask for a flush.
bool prependToLogFile(const QString &fileName, const QString &text);

qsizetype countChars(const QHash<QString, QStringList> &dic)
{
    qsizetype n = 0;
    for (const QStringList &entries : dic)
        for (const QString &e : entries)
            n += e.size();
    return n;
}

// Writes every buffered file; what could not be written stays. Runs under
// the sink's lock.
void flushLocked(Sink &s)
{
    if (!s.logDic)
        return;
    QHash<QString, QStringList> kept;
    for (auto it = s.logDic->cbegin(); it != s.logDic->cend(); ++it) {
        if (!prependToLogFile(it.key(), joinedNewestFirst(it.value())))
            kept.insert(it.key(), it.value());
    }
    if (kept.isEmpty())
        s.logDic.reset();
    else
        s.logDic = std::move(kept);
    s.bufferedChars = s.logDic ? countChars(*s.logDic) : 0;
}

// Keeps the buffer within its bound: written out first, and when that
// fails the oldest entries of the fullest file are dropped.
void boundLocked(Sink &s)
{
    if (s.bufferedChars <= g_maxBufferedChars)
        return;
    flushLocked(s);
    while (s.logDic && s.bufferedChars > g_maxBufferedChars / 2) {
        auto fullest = s.logDic->begin();
        for (auto it = s.logDic->begin(); it != s.logDic->end(); ++it) {
            if (it.value().size() > fullest.value().size())
                fullest = it;
        }
        QStringList &entries = fullest.value();
        qsizetype drop = 0;
        qsizetype freed = 0;
        while (drop < entries.size() && s.bufferedChars - freed > g_maxBufferedChars / 2)
            freed += entries.at(drop++).size();
        entries.remove(0, drop);
        s.bufferedChars -= freed;
        if (entries.isEmpty())
            s.logDic->erase(fullest);
        qCWarning(lcZantoSink) << "log buffer full and not writable:" << drop << "old lines dropped";
    }
}

bool prependToLogFile(const QString &fileName, const QString &text)
{
    const QString dir = logDirectory();
    if (!QDir().mkpath(dir)) {
        qCWarning(lcZantoSink) << "cannot create log directory" << dir;
        return false;
    }
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!ZantoPlatform::DataRoot::isSafeName(fileName)) {
        qCWarning(lcZantoSink) << "refusing log file name" << fileName;
        return false;
    }
    const QString path = dir + u'/' + fileName;

    QByteArray old;
    QFile existing(path);
    if (existing.exists()) {
        if (!existing.open(QIODevice::ReadOnly)) {
            // Never replace a file whose old lines could not be read.
            qCWarning(lcZantoSink) << "cannot read log file" << path << existing.errorString();
            return false;
        }
        old = existing.readAll();
        existing.close();
    }

    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) {
        qCWarning(lcZantoSink) << "cannot write log file" << path << out.errorString();
        return false;
    }
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The old bytes go behind unchanged, whatever their encoding.
    out.write(text.toUtf8());
    out.write(old);
    if (!out.commit()) {
        qCWarning(lcZantoSink) << "cannot write log file" << path << out.errorString();
        return false;
    }
    return true;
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
    if (!ZantoRuntimeState::enableLog())
        return;
    qCDebug(lcZantoSink).noquote() << message;

    const QDateTime time = now();
    const QString fileName = datePart(time) + u".txt"_s;
    const QString entry = u"【"_s + timePart(time) + u"】\r"_s + message + u"\r\r"_s;
    insertLog(fileName, entry);

    // Posted without the lock: observers flush from inside the delivery.
    ZantoPlatform::NotificationCenter::defaultCenter().post(
        ZantoHasLogsNotification(), QVariantMap{{u"fileName"_s, fileName}});
}

void insertLog(const QString &fileName, const QString &entry)
{
    Sink &s = sink();
    QMutexLocker lock(&s.mutex);
    if (!s.logDic)
        s.logDic.emplace();
    (*s.logDic)[fileName].append(entry);
    s.bufferedChars += entry.size();
    boundLocked(s);
}

void saveLogToFile(const QString &fileName)
{
    Sink &s = sink();
    QMutexLocker lock(&s.mutex);
    if (!s.logDic)
        return;
    const auto it = s.logDic->constFind(fileName);
    if (it == s.logDic->constEnd())
        return;
    // Written lines leave the buffer so that a later flush cannot write them
    // twice; lines whose write failed stay for the next flush.
    if (prependToLogFile(fileName, joinedNewestFirst(*it))) {
        s.logDic->remove(fileName);
        s.bufferedChars = countChars(*s.logDic);
    }
}

bool ZantoLogger::writeLogToFile()
{
    Sink &s = sink();
    QMutexLocker lock(&s.mutex);
    if (!s.logDic)
        return false;
    flushLocked(s);
    return true;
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
}

void setMaxBufferedChars(qsizetype chars)
{
    QMutexLocker lock(&sink().mutex);
    g_maxBufferedChars = chars > 0 ? chars : 2 * 1024 * 1024;
}

QString dayFileName(const QDateTime &time)
{
    return datePart(time.toLocalTime()) + u".txt"_s;
}

} // namespace ZantoLogTesting
