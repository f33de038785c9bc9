#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

// Files under the component's data root. Paths built from platform ids are
// checked to stay inside the root before anything is created or removed.
class ZantoFileUtil
{
public:
    static QString getRootDir();
    static bool exists(const QString &path);
    // Create what is missing; false when something already exists there.
    static bool mkdirsByDirectory(const QString &path);
    static bool mkdirsByFileName(const QString &path);
    static bool mkdirsByPath(const QString &filePath);

    // A stored path as it is to be opened today: remote addresses and paths
    // under the current root unchanged, paths of an earlier container
    // ("/var...") re-rooted, anything else taken relative to the root.
    static QString getAbsolutePath(const QString &storedPath);
    // "<root>/<current user id>/<name>", created when missing. Null (and a
    // log line) when there is no current user or the id or name could leave
    // the root ("/", "..", ...).
    static QString getAbsoluteDir(const QString &name);
    // "<root>/<name>", created when missing; null for an unsafe name.
    static QString getDirWithNoUser(const QString &name);

    // Removes a file or a whole directory inside the data root (never the
    // root itself, never "/"); false when nothing was removed.
    static bool deleteFile(const QString &path);

    // Size in bytes (64-bit), -1 when there is no file.
    static qint64 getFileSizeByte(const QString &path);
    // "1023.00B", "1.00KB", "1.00MB", "1.00GB"; "0.00B" when there is no file.
    static QString getFileSizeString(const QString &path);
    static QString fileSizeString(qint64 size);

    // `name` when it can be one path component (see DataRoot::isSafeName)
    // and is not blank; else the MD5 of `url` in hex, never empty.
    static QString safeNameOrDigest(const QString &name, const QString &url);
    // `extension` when it is letters and digits only, 1 to 16 of them; else
    // empty.
    static QString safeExtension(const QString &extension);
    // The name a document downloaded from `url` is kept under: "<name>.<ext>",
    // the name being the last path component of `fileName` made safe
    // (safeNameOrDigest) and the extension that of the URL's path, letters
    // and digits only, at most 16 (else none, the dot stays).
    static QString downloadFileName(const QString &fileName, const QString &url);

    // "<32 hex>.<extension>"; null when the extension holds a path separator.
    static QString getRandomFileName(const QString &extension);
    // Writes `data` in front of the file's content (atomically); false when
    // there is no file.
    static bool appendDataToFile(const QString &path, const QByteArray &data);
    static QString getRandomFilePath(const QString &name, const QString &extension);
    // Every regular file below `directory`, full paths, ascending.
    static QStringList getAllFilesNameAtPath(const QString &directory);
    static QString getDocTypeIconByDocType(const QString &type);

    // Whether `path` resolves inside `directory` (see DataRoot::isInside).
    static bool isPathInside(const QString &path, const QString &directory);

    // "<root>/<current user id>" (not created); null when there is no
    // current user or the id is not a safe name.
    static QString getUserDir();
    // Whether `path` (a stored path, resolved as getAbsolutePath does)
    // lies inside the current user's directory: what the user's own files
    // (uploads, saved pictures, an own message's "localPath") are confined to.
    static bool isInsideUserDir(const QString &path);
};
