#include "Platform/DataRoot.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>
#include <QtCore/QStandardPaths>

#include <sys/stat.h>

namespace ZantoPlatform {

namespace {

QMutex &rootMutex()
{
    static QMutex m;
    return m;
}

QString &explicitRoot()
{
    static QString root;
    return root;
}

// The root last found (or made) a private folder: asked for again, one stat
// tells whether it still is.
QString &preparedRoot()
{
    static QString root;
    return root;
}

QString normalised(const QString &path)
{
    QString clean = QDir::cleanPath(QDir(path).absolutePath());
    while (clean.size() > 1 && clean.endsWith(u'/'))
        clean.chop(1);
    return clean;
}

} // namespace

QString DataRoot::path()
{
    QString root;
    {
        QMutexLocker lock(&rootMutex());
        root = explicitRoot();
    }
    if (root.isEmpty())
        root = qEnvironmentVariable("ZANTO_DATA_ROOT");
    if (root.isEmpty())
        root = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (root.isEmpty())
        root = QDir::homePath() + QStringLiteral("/.zanto");
    root = normalised(root);
    bool known = false;
    {
        QMutexLocker lock(&rootMutex());
        known = root == preparedRoot();
    }
    if (known) {
        struct stat st;
        if (::stat(QFile::encodeName(root).constData(), &st) == 0 && S_ISDIR(st.st_mode) && !(st.st_mode & 077))
            return root;
    }
    // The store, the settings and the logs live here: the owner's only, also
    // when the folder was there before (made by a script or an older build).
    const QFileInfo info(root);
    bool prepared = false;
    if (!info.exists())
        prepared = QDir().mkpath(root) && QFile::setPermissions(root, PrivateDirectory);
    else if (info.isDir() && !info.isSymLink())
        prepared = makePrivate(root);
    if (prepared) {
        QMutexLocker lock(&rootMutex());
        preparedRoot() = root;
    }
    return root;
}

bool DataRoot::makePrivate(const QString &path)
{
    // No log line here: the log sink itself asks for the root.
    const QFileInfo info(path);
    if (!info.exists() || info.isSymLink())
        return false;
    const QFileDevice::Permissions loose = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    const QFileDevice::Permissions now = info.permissions();
    if (!(now & loose))
        return true;
    // Qt's "User" flags mirror the owner's for the owner: keep only those.
    return QFile::setPermissions(path,
                                 now & (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}

bool DataRoot::makePrivateDirectory(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QString target = normalised(path);
    // The missing part, created from the top down, each folder 0700.
    QStringList missing;
    QString existing = target;
    while (!QFileInfo::exists(existing)) {
        missing.prepend(existing);
        const qsizetype slash = existing.lastIndexOf(u'/');
        if (slash <= 0)
            break;
        existing = existing.left(slash);
    }
    for (const QString &dir : std::as_const(missing)) {
        if (!QDir().mkdir(dir, PrivateDirectory) && !QFileInfo(dir).isDir())
            return false;
    }
    if (!QFileInfo(target).isDir())
        return false;
    // The folders that were there already, up to the root.
    const QString root = DataRoot::path();
    for (QString dir = existing; dir.size() > root.size() && dir.startsWith(root + u'/');
         dir = dir.left(dir.lastIndexOf(u'/')))
        makePrivate(dir);
    return true;
}

void DataRoot::setPath(const QString &path)
{
    QMutexLocker lock(&rootMutex());
    explicitRoot() = path.isEmpty() ? QString() : normalised(path);
}

QString DataRoot::resolvedPath(const QString &path)
{
    if (path.isEmpty())
        return QString();
    const QString absolute = QDir::isAbsolutePath(path) ? path : QDir::currentPath() + u'/' + path;
    // Walk component by component: a ".." after a symbolic link goes to the
    // parent of the link's target, as the kernel does, not of the link.
    QString current = QStringLiteral("/");
    bool existing = true;
    const QStringList parts = absolute.split(u'/', Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        if (part == u".")
            continue;
        if (part == u"..") {
            if (current != u"/")
                current = current.left(qMax<qsizetype>(1, current.lastIndexOf(u'/')));
            if (current.isEmpty())
                current = QStringLiteral("/");
            continue;
        }
        QString next = current == u"/" ? current + part : current + u'/' + part;
        if (existing) {
            QFileInfo info(next);
            if (info.exists() || info.isSymLink()) {
                const QString canonical = info.canonicalFilePath();
                // A dangling link resolves to nothing: keep its own name.
                if (!canonical.isEmpty())
                    next = canonical;
            } else {
                existing = false;
            }
        }
        current = next;
    }
    return current;
}

bool DataRoot::isInside(const QString &path, const QString &directory)
{
    if (path.isEmpty() || directory.isEmpty() || path.contains(QChar(u'\0')))
        return false;
    const QString dir = resolvedPath(directory);
    const QString target = resolvedPath(path);
    if (dir.isEmpty() || target.isEmpty())
        return false;
    if (target == dir)
        return true;
    const QString prefix = dir.endsWith(u'/') ? dir : dir + u'/';
    return target.startsWith(prefix);
}

bool DataRoot::contains(const QString &path)
{
    return isInside(path, DataRoot::path());
}

bool DataRoot::isSafeName(const QString &name)
{
    if (name.isEmpty() || name == u"." || name == u"..")
        return false;
    for (QChar c : name) {
        if (c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

} // namespace ZantoPlatform
