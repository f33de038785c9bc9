#include "Platform/UserDefaults.h"

#include "Platform/DataRoot.h"
#include "Platform/PlatformLog.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>

#include <cerrno>
#include <cstring>

namespace ZantoPlatform {

namespace {

using namespace Qt::Literals::StringLiterals;

struct Store
{
    QMutex mutex;
    QString path;        // file the data below belongs to; empty: not loaded
    QJsonObject data;
    bool writable = true; // false when a bad file could not be moved aside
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

// Loads the file for the current root when needed. Returns the log lines to
// write once the lock is released (the log sink may read settings itself).
QStringList ensureLoadedLocked(Store &s)
{
    QStringList lines;
    const QString path = UserDefaults::filePath();
    if (s.path == path)
        return lines;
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

bool writeLocked(Store &s, QString *problem)
{
    if (!s.writable) {
        *problem = u"the settings file could not be moved aside; not overwriting it"_s;
        return false;
    }
    // Atomic, and a link or a pipe in the file's place is replaced, never
    // written through.
    if (!DataRoot::writePrivateFile(s.path, QJsonDocument(s.data).toJson(QJsonDocument::Compact))) {
        *problem = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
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
        QMutexLocker lock(&s.mutex);
        lines = ensureLoadedLocked(s);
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
        QMutexLocker lock(&s.mutex);
        lines = ensureLoadedLocked(s);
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
        QMutexLocker lock(&s.mutex);
        lines = ensureLoadedLocked(s);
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
        QMutexLocker lock(&s.mutex);
        lines = ensureLoadedLocked(s);
        result = s.data.keys();
    }
    logLines(lines, Q_FUNC_INFO, __LINE__);
    return result;
}

void UserDefaults::reload()
{
    Store &s = store();
    QMutexLocker lock(&s.mutex);
    s.path.clear();
    s.data = QJsonObject();
    s.writable = true;
}

} // namespace ZantoPlatform
