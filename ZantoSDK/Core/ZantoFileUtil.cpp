/*
 * Maps component paths onto the data root given by DataRoot. Per-user and shared directories are
 * built from ids and names that pass DataRoot::isSafeName, checked by text to lie below the root,
 * and created private by ensureDirectory. Stored paths go through getAbsolutePath before
 * containment checks. Deletion resolves only the parent directory on disk, so a final symbolic
 * link is removed and not followed. The other helpers name files (random, digest-based or download
 * names), report sizes and list files, and they read the current user from ZantoRuntimeState on
 * each call.
 */
#include "Core/ZantoFileUtil.h"

#include "Core/ZantoLog.h"
#include "Core/ZantoRuntimeState.h"
#include "Platform/DataRoot.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QSaveFile>
#include <QtCore/QUrl>
#include <QtCore/QUuid>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::DataRoot;

namespace {

// Directory that exists (or was created) and lies inside the data root. A
// symbolic link on the way is replaced by a folder, so a path inside the root
// by its text is inside on disk too.
QString ensureDirectory(const QString &path)
{
    // cleanPath folds ".." and repeated slashes before the prefix test, and the trailing "/" makes
    // both the root itself and a sibling such as "<root>x" fail.
    if (!QDir::cleanPath(path).startsWith(DataRoot::path() + u'/')) {
        ZLOG_WARN(u"directory %1 lies outside the data root; refused"_s.arg(path));
        return QString();
    }
    if (!DataRoot::makePrivateDirectory(path)) {
        ZLOG_WARN(u"cannot create directory %1"_s.arg(path));
        return QString();
    }
    return path;
}

} // namespace

QString ZantoFileUtil::getRootDir()
{
    return DataRoot::path();
}

bool ZantoFileUtil::exists(const QString &path)
{
    if (path.isEmpty())
        return false;
    QFileInfo info(path);
    return info.exists();
}

bool ZantoFileUtil::mkdirsByDirectory(const QString &path)
{
    // An existing file or directory counts as failure, so the result cannot tell "already there"
    // from "could not create".
    if (path.isEmpty() || exists(path))
        return false;
    return DataRoot::makePrivateDirectory(path);
}

bool ZantoFileUtil::mkdirsByFileName(const QString &path)
{
    if (path.isEmpty() || exists(path))
        return false;
    QFile file(path);
    // NewOnly makes the open fail if the file appeared in the meantime; only the file is created,
    // so its parent directory must already exist.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, DataRoot::PrivateFile))
        return false;
    file.close();
    return true;
}

bool ZantoFileUtil::mkdirsByPath(const QString &filePath)
{
    const qsizetype slash = filePath.lastIndexOf(u'/');
    // Example: "a/b/c.txt" creates "a/b"; a path with no slash or only a leading one, such as
    // "/c.txt", is refused.
    if (slash <= 0)
        return false;
    return mkdirsByDirectory(filePath.left(slash));
}

QString ZantoFileUtil::getAbsolutePath(const QString &storedPath)
{
    if (storedPath.isNull())
        return QString();
    // Any text starting with "http", "https" included, is a remote address and is left alone.
    if (storedPath.startsWith(u"http"_s))
        return storedPath;
    const QString root = getRootDir();
    if (storedPath.startsWith(root))
        return storedPath;
    // An earlier container's root has the same length as today's; a shorter
    // "/var" path cannot be one and is taken as relative.
    if (storedPath.startsWith(u"/var"_s) && storedPath.size() >= root.size())
        return root + storedPath.mid(root.size());
    // Example: with root "/r", the stored "img/a.png" becomes "/rimg/a.png"; no separator is
    // inserted, so a relative path needs its own leading "/".
    return root + storedPath;
}

QString ZantoFileUtil::getAbsoluteDir(const QString &name)
{
    // The user id is read on every call, so a change of platform user redirects later paths; it
    // becomes a path component only when isSafeName accepts it.
    const QString user = ZantoRuntimeState::qevUserId();
    if (user.isEmpty()) {
        ZLOG_WARN(u"no current platform user; no user directory for %1"_s.arg(name));
        return QString();
    }
    if (!DataRoot::isSafeName(user) || !DataRoot::isSafeName(name)) {
        ZLOG_WARN(u"user id %1 or directory name %2 would leave the data root; refused"_s.arg(user, name));
        return QString();
    }
    return ensureDirectory(getRootDir() + u'/' + user + u'/' + name);
}

QString ZantoFileUtil::getDirWithNoUser(const QString &name)
{
    if (!DataRoot::isSafeName(name)) {
        ZLOG_WARN(u"directory name %1 would leave the data root; refused"_s.arg(name));
        return QString();
    }
    return ensureDirectory(getRootDir() + u'/' + name);
}

bool ZantoFileUtil::deleteFile(const QString &givenPath)
{
    QString path = givenPath;
    // Trailing slashes go first so that info.fileName() names the last component; "dir/" would
    // otherwise have an empty file name and be refused.
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    if (path.isEmpty() || path == u"/")
        return false;
    QFileInfo info(path);
    // A dangling symbolic link does not exist but can still be removed, hence the second test.
    if (!info.exists() && !info.isSymLink())
        return false;
    const QString root = getRootDir();
    // A symbolic link is removed itself, never what it points to.
    const QString parent = info.absolutePath();
    const QString target = DataRoot::resolvedPath(parent) + u'/' + info.fileName();
    // The parent resolved inside the root and one plain name below it: the
    // target is inside without following the name itself.
    if (info.fileName().isEmpty() || info.fileName() == u".." || info.fileName() == u"."
        || !DataRoot::isInside(parent, root) || target == DataRoot::resolvedPath(root)) {
        ZLOG_WARN(u"refusing to delete %1: not inside the data root"_s.arg(path));
        return false;
    }
    // Only a real directory is emptied recursively; a link to a directory falls through to
    // QFile::remove, which removes the link.
    if (info.isDir() && !info.isSymLink())
        return QDir(target).removeRecursively();
    return QFile::remove(target);
}

qint64 ZantoFileUtil::getFileSizeByte(const QString &path)
{
    if (path.isEmpty())
        return -1;
    QFileInfo info(path);
    if (!info.exists() || info.isDir())
        return -1;
    return info.size();
}

QString ZantoFileUtil::fileSizeString(qint64 size)
{
    // Negative sizes, getFileSizeByte's -1 for no file included, print as "0.00B".
    if (size < 0)
        return u"0.00B"_s;
    const quint64 s = static_cast<quint64>(size);
    if (s < 1024)
        return QString::asprintf("%lld.00B", static_cast<long long>(s));
    // Kilobytes are whole by integer division, so 1536 bytes print as "1.00KB", while megabytes
    // and gigabytes keep two decimals of a float quotient: 1572864 gives "1.50MB".
    if (s < 1024ull * 1024)
        return QString::asprintf("%lld.00KB", static_cast<long long>(s / 1024));
    if (s < 1024ull * 1024 * 1024) {
        const float mb = static_cast<float>(s) / 1048576.0f;
        return QString::asprintf("%.2fMB", static_cast<double>(mb));
    }
    const float gb = static_cast<float>(s) / 1073741824.0f;
    return QString::asprintf("%.2fGB", static_cast<double>(gb));
}

QString ZantoFileUtil::getFileSizeString(const QString &path)
{
    return fileSizeString(getFileSizeByte(path));
}

QString ZantoFileUtil::getRandomFileName(const QString &extension)
{
    if (extension.contains(u'/') || extension.contains(u'\\') || extension.contains(QChar(u'\0'))) {
        ZLOG_WARN(u"file extension %1 holds a path separator; refused"_s.arg(extension));
        return QString();
    }
    const QString uuid = QString::fromLatin1(QUuid::createUuid().toRfc4122().toHex());
    return uuid + u'.' + extension;
}

QString ZantoFileUtil::safeNameOrDigest(const QString &name, const QString &url)
{
    // A blank name is replaced even when isSafeName accepts it; the fallback is the 32 hex
    // characters of the URL's MD5.
    if (DataRoot::isSafeName(name) && !name.trimmed().isEmpty())
        return name;
    // Of the whole text, also a blank or empty one: never an empty name.
    return QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString ZantoFileUtil::safeExtension(const QString &extension)
{
    static const QRegularExpression safe(u"^[A-Za-z0-9]{1,16}\\z"_s);
    return safe.match(extension).hasMatch() ? extension : u""_s;
}

QString ZantoFileUtil::downloadFileName(const QString &fileName, const QString &url)
{
    // Only the last component of fileName is kept: "a/b/report" gives "report", and a name without
    // "/" is used whole because lastIndexOf gives -1.
    QString name = fileName.mid(fileName.lastIndexOf(u'/') + 1);
    name.remove(QChar(0));
    name = safeNameOrDigest(name, url);
    // The extension of the URL's path, never of its query.
    const QString path = QUrl(url).path();
    const QString last = path.mid(path.lastIndexOf(u'/') + 1);
    const qsizetype dot = last.lastIndexOf(u'.');
    return name + u'.' + safeExtension(dot >= 0 ? last.mid(dot + 1) : QString());
}

bool ZantoFileUtil::appendDataToFile(const QString &path, const QByteArray &data)
{
    QFileInfo info(path);
    if (path.isEmpty() || !info.exists() || info.isDir())
        return false;
    QFile existing(path);
    if (!existing.open(QIODevice::ReadOnly)) {
        ZLOG_WARN(u"cannot read %1: %2"_s.arg(path, existing.errorString()));
        return false;
    }
    const QByteArray old = existing.readAll();
    existing.close();

    // QSaveFile writes to a temporary file and replaces the original only on commit, so a failed
    // write leaves the old content in place.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) {
        ZLOG_WARN(u"cannot write %1: %2"_s.arg(path, out.errorString()));
        return false;
    }
    // The owner's rights only, also when the file had more.
    out.setPermissions(existing.permissions() & DataRoot::PrivateDirectory);
    // The old bytes follow unchanged: content that is not UTF-8 is kept.
    out.write(data);
    out.write(old);
    if (!out.commit()) {
        ZLOG_WARN(u"cannot write %1: %2"_s.arg(path, out.errorString()));
        return false;
    }
    return true;
}

QString ZantoFileUtil::getRandomFilePath(const QString &name, const QString &extension)
{
    const QString dir = getAbsoluteDir(name);
    const QString file = getRandomFileName(extension);
    if (dir.isNull() || file.isNull())
        return QString();
    return dir + u'/' + file;
}

QStringList ZantoFileUtil::getAllFilesNameAtPath(const QString &directory)
{
    QStringList files;
    if (directory.isEmpty())
        return files;
    const QString base = directory.endsWith(u'/') ? directory.chopped(1) : directory;
    QDirIterator it(base, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const QDir dir(base);
    while (it.hasNext()) {
        it.next();
        // Each result is the base plus the path relative to it, subdirectories included:
        // "<dir>/sub/x".
        files.append(base + u'/' + dir.relativeFilePath(it.filePath()));
    }
    std::sort(files.begin(), files.end());
    return files;
}

QString ZantoFileUtil::getDocTypeIconByDocType(const QString &type)
{
    // doc, xls and ppt match by prefix, so "docx" and "xlsx" match too; the rest must match
    // exactly and case matters, so "PDF" gets the default icon.
    if (type.startsWith(u"doc"_s))
        return u"icon_doc_1"_s;
    if (type.startsWith(u"xls"_s))
        return u"icon_doc_2"_s;
    if (type.startsWith(u"ppt"_s))
        return u"icon_doc_3"_s;
    if (type == u"pdf")
        return u"icon_doc_4"_s;
    if (type == u"txt")
        return u"icon_doc_5"_s;
    if (type == u"mp3")
        return u"icon_doc_6"_s;
    if (type == u"mp4")
        return u"icon_doc_7"_s;
    if (type == u"zip")
        return u"icon_doc_8"_s;
    return u"icon_doc_0"_s;
}

bool ZantoFileUtil::isPathInside(const QString &path, const QString &directory)
{
    return DataRoot::isInside(path, directory);
}

QString ZantoFileUtil::getUserDir()
{
    const QString user = ZantoRuntimeState::qevUserId();
    if (user.isEmpty() || !DataRoot::isSafeName(user))
        return QString();
    return getRootDir() + u'/' + user;
}

bool ZantoFileUtil::isInsideUserDir(const QString &path)
{
    const QString userDir = getUserDir();
    // A remote address is never inside; a relative stored path is resolved against the root before
    // the containment test.
    if (userDir.isEmpty() || path.isEmpty() || path.startsWith(u"http"_s))
        return false;
    return DataRoot::isInside(getAbsolutePath(path), userDir);
}
