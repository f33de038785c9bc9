#include "Platform/DataRoot.h"

#include "Platform/PlatformLog.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>
#include <QtCore/QStandardPaths>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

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

// One folder below the root: made 0700 when missing, tightened when it is
// there. A symbolic link in its place is removed (never followed, its target
// untouched) and a real folder made anew: what the component keeps must not
// end up wherever a link points.
bool privateFolderBelowRoot(const QString &dir)
{
    const QByteArray native = QFile::encodeName(dir);
    struct stat st;
    if (::lstat(native.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return DataRoot::makePrivate(dir);
        if (!S_ISLNK(st.st_mode))
            return false;
        ZPLOG_WARN(u"%1 is a symbolic link; refused, a private folder is made in its place"_s.arg(dir));
        if (::unlink(native.constData()) != 0)
            return false;
    }
    return ::mkdir(native.constData(), 0700) == 0 || (errno == EEXIST && QFileInfo(dir).isDir());
}

// Opens `name` for appending when it is a plain file or absent; -1 with
// errno set otherwise (ENXIO for a pipe, socket or device, ELOOP for a link).
int openPlainFileForAppend(const QByteArray &name)
{
    constexpr int flags = O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    const int fd = ::open(name.constData(), flags, 0600);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        return fd;
    ::close(fd);
    errno = ENXIO;
    return -1;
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
    // A root that is a symbolic link is the host's choice: its target is made
    // private like a real root.
    const QFileInfo info(root);
    bool prepared = false;
    if (!info.exists())
        prepared = QDir().mkpath(root) && QFile::setPermissions(root, PrivateDirectory);
    else if (info.isDir())
        prepared = makePrivate(info.isSymLink() ? info.canonicalFilePath() : root);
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
    const QString root = DataRoot::path();
    // Below the root every folder on the way is checked; elsewhere only the
    // missing part is made, each new folder 0700.
    const bool belowRoot = target.startsWith(root + u'/');
    QStringList chain; // from the top down
    for (QString dir = target; belowRoot ? dir.size() > root.size() : !QFileInfo::exists(dir);) {
        chain.prepend(dir);
        const qsizetype slash = dir.lastIndexOf(u'/');
        if (slash <= 0)
            break;
        dir = dir.left(slash);
    }
    for (const QString &dir : std::as_const(chain)) {
        const bool made = belowRoot ? privateFolderBelowRoot(dir)
                                    : QDir().mkdir(dir, PrivateDirectory) || QFileInfo(dir).isDir();
        if (!made)
            return false;
    }
    return QFileInfo(target).isDir();
}

bool DataRoot::writePrivateFile(const QString &path, const QByteArray &bytes, Sync sync)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash <= 0 || !makePrivateDirectory(path.left(slash)))
        return false;
    const QByteArray target = QFile::encodeName(path);
    // A temporary name of its own, made new (0600, never through whatever
    // may lie at a fixed name), so that two writers of one file never share it.
    QByteArray temporary = target + ".tmp-XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::fchmod(fd, 0600) == 0;
    for (qsizetype done = 0; ok && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += ok ? n : 0;
    }
    // On the disk before it takes the name: a power cut leaves the old file
    // or the new one, never an empty one.
    ok = ok && (sync == Sync::None || ::fdatasync(fd) == 0);
    ok = ::close(fd) == 0 && ok;
    // rename() replaces the name itself: a link in the file's place goes,
    // its target stays untouched.
    ok = ok && ::rename(temporary.constData(), target.constData()) == 0;
    if (!ok)
        ::unlink(temporary.constData());
    return ok;
}

int DataRoot::openPrivateFileForRead(const QString &path)
{
    // The folders between the root and the file are never links either
    // (the root itself may be one).
    const QString root = DataRoot::path();
    const QString target = normalised(path);
    if (target.startsWith(root + u'/')) {
        for (qsizetype slash = target.indexOf(u'/', root.size() + 1); slash > 0;
             slash = target.indexOf(u'/', slash + 1)) {
            struct stat st {};
            if (::lstat(QFile::encodeName(target.left(slash)).constData(), &st) != 0)
                return -1;
            if (!S_ISDIR(st.st_mode)) {
                errno = S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR;
                return -1;
            }
        }
    }
    const int fd = ::open(QFile::encodeName(target).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
        return -1;
    }
    return fd;
}

DataRoot::ReadResult DataRoot::readPrivateFile(const QString &path, QByteArray *bytes, qint64 maxBytes)
{
    bytes->clear();
    const int fd = openPrivateFileForRead(path);
    if (fd < 0) {
        if (errno == ENOENT)
            return ReadResult::Missing;
        return errno == ELOOP || errno == ENXIO || errno == ENOTDIR ? ReadResult::NotPlain : ReadResult::Failed;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return ReadResult::Failed;
    }
    if (st.st_size > maxBytes) {
        ::close(fd);
        return ReadResult::TooLarge;
    }
    // A plain file never makes a read wait; the descriptor can stay as it is.
    QByteArray out(qsizetype(st.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    for (;;) {
        if (done == out.size()) {
            if (out.size() >= maxBytes)
                break;
            out.resize(qMin<qint64>(maxBytes, out.size() + 4096)); // the file grew meanwhile
        }
        const ssize_t n = ::read(fd, out.data() + done, size_t(out.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            errno = error;
            return ReadResult::Failed;
        }
        if (n == 0)
            break;
        done += n;
    }
    ::close(fd);
    out.truncate(done);
    *bytes = out;
    return ReadResult::Read;
}

int DataRoot::openPrivateFileForAppend(const QString &path, bool *replaced)
{
    if (replaced)
        *replaced = false;
    const QByteArray name = QFile::encodeName(path);
    int fd = openPlainFileForAppend(name);
    if (fd < 0 && (errno == ELOOP || errno == ENXIO)) {
        if (::unlink(name.constData()) != 0)
            return -1;
        if (replaced)
            *replaced = true;
        fd = openPlainFileForAppend(name);
    }
    if (fd >= 0)
        ::fchmod(fd, 0600);
    return fd;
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
