#pragma once

#include "Core/ZantoGlobal.h"

#include <QtCore/QByteArray>
#include <QtCore/QFileDevice>
#include <QtCore/QString>

namespace ZantoPlatform {

// The one directory that holds what a phone application keeps in its
// Documents folder: the database, "sdkLogs", the per-user folders and the
// settings file. Order of precedence: setPath(), $ZANTO_DATA_ROOT, the
// application's data location. Safe to read from any thread.
class ZANTOSDK_EXPORT DataRoot
{
public:
    // Absolute, no trailing "/", created or tightened to 0700 (a symbolic
    // link's target when the root is one).
    static QString path();
    static void setPath(const QString &path);

    // What the product keeps under the root is its owner's only: folders
    // 0700, files 0600, whoever created them.
    static constexpr QFileDevice::Permissions PrivateDirectory =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    static constexpr QFileDevice::Permissions PrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // Creates what is missing of `path` (each new folder 0700) and tightens
    // the folders it passes inside the root; false when it cannot be made.
    // Below the root a symbolic link is never followed: it is removed (with
    // a log line) and a folder made in its place. The root itself may be a
    // link (see path()).
    static bool makePrivateDirectory(const QString &path);
    // Writes `bytes` to `path` atomically (a temporary file, synced, renamed
    // over it), the file 0600 from its creation whatever the umask, its
    // folder made as makePrivateDirectory() does. A link, pipe or anything
    // else in the file's place is replaced, never written through, and
    // nothing waits for a reader. Uses no QObject: fine on worker threads.
    // `Sync::None` skips the sync for files whose loss in a power cut costs
    // nothing (a log being cut short): the rename stays atomic, and a busy
    // disk does not hold the caller for seconds.
    enum class Sync { Data, None };
    static bool writePrivateFile(const QString &path, const QByteArray &bytes, Sync sync = Sync::Data);

    enum class ReadResult {
        Read,     // a plain file, read whole
        Missing,  // nothing there
        NotPlain, // a link (at the file or at a folder below the root), a pipe, a socket or a device
        TooLarge, // a plain file larger than the bound
        Failed,   // a folder (EISDIR) or a plain file that could not be read (errno set)
    };
    // Opens `path` for reading only when it is a plain file: never through a
    // link (at the file, or at a folder between the root and the file) and
    // never waiting for a pipe's writer. -1 with errno set otherwise (ENOENT,
    // ELOOP for a link, EISDIR for a folder, ENXIO for a pipe, socket or
    // device).
    static int openPrivateFileForRead(const QString &path);
    // Reads a file opened that way whole, up to `maxBytes`. What is not a
    // plain file is left for writePrivateFile() to replace.
    static ReadResult readPrivateFile(const QString &path, QByteArray *bytes, qint64 maxBytes);
    // Opens `path` for appending, created 0600 and kept so. Like a folder
    // below the root it is never followed through a link: a link (or a pipe,
    // socket or device) in its place is removed and a plain file made anew,
    // with `replaced` set. -1 with errno set when it cannot be opened. No
    // log line: the log sink itself appends through it.
    static int openPrivateFileForAppend(const QString &path, bool *replaced = nullptr);
    // Takes group and other rights away from an existing file or folder
    // (not a symbolic link); false when it is not (or cannot be made) so.
    static bool makePrivate(const QString &path);

    // Whether `path` stays inside the data root (or is the root itself) once
    // ".", ".." and the symbolic links of its existing part are resolved.
    static bool contains(const QString &path);
    // The same test against any directory.
    static bool isInside(const QString &path, const QString &directory);
    // A name that can be used as one path component without leaving its
    // parent: not empty, no "/", "\", NUL or control character, not "." or "..".
    static bool isSafeName(const QString &name);
    // `path` with "." and ".." resolved the way the kernel would (symbolic
    // links of the existing part followed); relative paths start at the
    // current directory.
    static QString resolvedPath(const QString &path);
};

} // namespace ZantoPlatform
