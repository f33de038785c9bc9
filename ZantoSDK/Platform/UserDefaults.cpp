#include "Platform/UserDefaults.h"

#include "Platform/DataRoot.h"
#include "Platform/PlatformLog.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

namespace ZantoPlatform {

namespace {

using namespace Qt::Literals::StringLiterals;

// The settings live in memory; a writer thread of their own puts each change
// into the file behind the caller (a synced rename costs tens of
// milliseconds on a busy disk, which the GUI thread must not wait for).
// Changes made meanwhile are written together, newest state only.
struct Store
{
    std::mutex mutex;
    std::condition_variable wake;
    QString path;        // file the data below belongs to; empty: not loaded
    QJsonObject data;
    bool writable = true; // false when a bad file could not be moved aside

    // The state to write and the file it goes to, numbered by change.
    bool pending = false;
    QString pendingPath;
    QJsonObject pendingData;
    quint64 changes = 0;
    quint64 written = 0; // the last change that reached its file (or failed)
    bool stopping = false;
    std::thread writer;
};

// Far more than any settings file holds.
constexpr qint64 kMaxSettingsBytes = 8 * 1024 * 1024;

Store &store()
{
    static Store s;
    return s;
}

QString asideName(const QString &path, const QString &why)
{
    return path + u'.' + why + u'-'
        + QDateTime::currentDateTime().toString(u"yyyyMMdd-HHmmss-zzz"_s);
}

// Waits, with the lock held by `lock`, until every change made so far is in
// its file.
void waitWrittenLocked(Store &s, std::unique_lock<std::mutex> &lock)
{
    const quint64 target = s.changes;
    s.wake.wait(lock, [&] { return s.written >= target || !s.writer.joinable(); });
}

// Loads the file for the current root when needed. Returns the log lines to
// write once the lock is released (the log sink may read settings itself).
QStringList ensureLoadedLocked(Store &s, std::unique_lock<std::mutex> &lock)
{
    QStringList lines;
    const QString path = UserDefaults::filePath();
    if (s.path == path)
        return lines;
    // What the old root still has to receive goes there first.
    waitWrittenLocked(s, lock);
    s.path = path;
    s.data = QJsonObject();
    s.writable = true;

    // Never through a link, never waiting for a pipe: what is not a plain
    // file holds no settings of ours, and the next write replaces it.
    QByteArray bytes;
    QString problem;
    QString why;
    switch (DataRoot::readPrivateFile(path, &bytes, kMaxSettingsBytes)) {
    case DataRoot::ReadResult::Missing:
        return lines;
    case DataRoot::ReadResult::NotPlain:
        lines << u"settings file %1 is not a plain file (a link or a pipe); not read, starting with empty "
                 "settings, replaced at the next write"_s.arg(path);
        return lines;
    case DataRoot::ReadResult::Failed:
        why = u"unreadable"_s;
        problem = QString::fromLocal8Bit(std::strerror(errno));
        break;
    case DataRoot::ReadResult::TooLarge:
        why = u"corrupt"_s;
        problem = u"larger than %1 bytes"_s.arg(kMaxSettingsBytes);
        break;
    case DataRoot::ReadResult::Read: {
        if (bytes.trimmed().isEmpty())
            return lines; // an empty file holds nothing to lose
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
        if (error.error != QJsonParseError::NoError) {
            why = u"corrupt"_s;
            problem = error.errorString() + u" at offset "_s + QString::number(error.offset);
        } else if (!doc.isObject()) {
            why = u"corrupt"_s;
            problem = u"top level is not an object"_s;
        } else {
            s.data = doc.object();
            return lines;
        }
        break;
    }
    }

    const QString aside = asideName(path, why);
    if (QFile::rename(path, aside)) {
        lines << u"settings file %1 is %2 (%3); moved aside to %4, starting with empty settings"_s.arg(path, why, problem, aside);
    } else {
        s.writable = false;
        lines << u"settings file %1 is %2 (%3) and could not be moved aside; settings stay in memory for this run"_s.arg(path, why, problem);
    }
    return lines;
}

void logLines(const QStringList &lines, const char *function, int line);

// The writer thread: the newest state of the settings into their file, one
// change set at a time.
void writerLoop()
{
    Store &s = store();
    std::unique_lock lock(s.mutex);
    for (;;) {
        s.wake.wait(lock, [&] { return s.pending || s.stopping; });
        if (!s.pending)
            return; // stopping, everything written
        const QString path = std::exchange(s.pendingPath, {});
        const QJsonObject data = std::exchange(s.pendingData, {});
        const quint64 change = s.changes;
        s.pending = false;
        lock.unlock();

        QStringList lines;
        // A root that is gone (removed with everything in it) is not made
        // again for its settings.
        if (!QFileInfo(QFileInfo(path).absolutePath()).isDir()) {
            lines << u"settings not written: the folder of %1 is gone"_s.arg(path);
        } else if (!DataRoot::writePrivateFile(path, QJsonDocument(data).toJson(QJsonDocument::Compact))) {
            // Atomic, synced before the rename, and a link or a pipe in the
            // file's place is replaced, never written through. The values
            // stay in memory; the next change tries again.
            lines << u"settings file write failed: %1: %2"_s.arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        }
        lock.lock();
        s.written = std::max(s.written, change);
        s.wake.notify_all();
        if (!lines.isEmpty()) {
            // Marked written first: a log line may read the settings.
            lock.unlock();
            logLines(lines, Q_FUNC_INFO, __LINE__);
            lock.lock();
        }
    }
}

// At exit, what is not written yet is, before the statics it uses go.
void stopWriter()
{
    Store &s = store();
    {
        const std::lock_guard lock(s.mutex);
        s.stopping = true;
    }
    s.wake.notify_all();
    if (s.writer.joinable())
        s.writer.join();
}

// Hands the state in memory to the writer thread (started on first use).
bool writeLocked(Store &s, QString *problem)
{
    if (!s.writable) {
        *problem = u"the settings file could not be moved aside; not overwriting it"_s;
        return false;
    }
    s.pending = true;
    s.pendingPath = s.path;
    s.pendingData = s.data; // shared until either changes
    ++s.changes;
    if (!s.writer.joinable() && !s.stopping) {
        s.writer = std::thread(&writerLoop);
        std::atexit(&stopWriter);
    }
    s.wake.notify_all();
    return true;
}

void logLines(const QStringList &lines, const char *function, int line)
{
    for (const QString &text : lines)
        platformLog(function, line, "WARN", text);
}

bool isNil(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return true;
    // Qt 6 no longer reports a variant holding a null text as null.
    if (value.typeId() == QMetaType::QString)
        return value.toString().isNull();
    if (value.typeId() == QMetaType::QByteArray)
        return value.toByteArray().isNull();
    return false;
}

} // namespace

QString UserDefaults::fileName()
{
    return u"ZantoUserDefaults.json"_s;
}

QString UserDefaults::filePath()
{
    return DataRoot::path() + u'/' + fileName();
}

QVariant UserDefaults::value(const QString &key)
{
    Store &s = store();
    QStringList lines;
    QVariant result;
    {
        std::unique_lock lock(s.mutex);
        lines = ensureLoadedLocked(s, lock);
        const auto it = s.data.constFind(key);
        if (it != s.data.constEnd())
            result = it->toVariant();
    }
    logLines(lines, Q_FUNC_INFO, __LINE__);
    return result;
}

bool UserDefaults::setValue(const QString &key, const QVariant &value)
{
    Store &s = store();
    QStringList lines;
    bool ok = true;
    {
        std::unique_lock lock(s.mutex);
        lines = ensureLoadedLocked(s, lock);
        if (isNil(value)) {
            s.data.remove(key);
        } else {
            const QJsonValue json = QJsonValue::fromVariant(value);
            if (json.isUndefined() || (json.isNull() && !value.isNull())) {
                lines << u"settings value for key %1 cannot be stored as JSON; key unchanged"_s.arg(key);
                ok = false;
            } else {
                s.data.insert(key, json);
            }
        }
        if (ok) {
            QString problem;
            if (!writeLocked(s, &problem)) {
                lines << u"settings file write failed: %1"_s.arg(problem);
                ok = false;
            }
        }
    }
    logLines(lines, Q_FUNC_INFO, __LINE__);
    return ok;
}

bool UserDefaults::remove(const QString &key)
{
    return setValue(key, QVariant());
}

bool UserDefaults::contains(const QString &key)
{
    Store &s = store();
    QStringList lines;
    bool found = false;
    {
        std::unique_lock lock(s.mutex);
        lines = ensureLoadedLocked(s, lock);
        found = s.data.contains(key);
    }
    logLines(lines, Q_FUNC_INFO, __LINE__);
    return found;
}

QStringList UserDefaults::keys()
{
    Store &s = store();
    QStringList lines;
    QStringList result;
    {
        std::unique_lock lock(s.mutex);
        lines = ensureLoadedLocked(s, lock);
        result = s.data.keys();
    }
    logLines(lines, Q_FUNC_INFO, __LINE__);
    return result;
}

void UserDefaults::flush()
{
    Store &s = store();
    std::unique_lock lock(s.mutex);
    waitWrittenLocked(s, lock);
}

void UserDefaults::reload()
{
    Store &s = store();
    std::unique_lock lock(s.mutex);
    waitWrittenLocked(s, lock);
    s.path.clear();
    s.data = QJsonObject();
    s.writable = true;
}

} // namespace ZantoPlatform
