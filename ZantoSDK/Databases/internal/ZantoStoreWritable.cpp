/*
 * Names why a store file cannot be written. The flags of the containing folder's file system are
 * checked before the read-only open that SQLite reported.
 */
#include "Databases/internal/ZantoStoreWritable.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <sys/statvfs.h>

using namespace Qt::Literals::StringLiterals;

QString ZantoStoreWritable::whyNot(const QString &path, bool openedReadOnly)
{
    // The file system first: it is the cause a host can name.
    struct statvfs info{};
    const QString folder = QFileInfo(path).absolutePath();
    // A failing statvfs counts as not read-only, so the check falls through to openedReadOnly.
    if (::statvfs(QFile::encodeName(folder).constData(), &info) == 0 && (info.f_flag & ST_RDONLY))
        return u"The message database %1 is on a read-only file system: nothing received can be stored until "
               "it is writable again."_s.arg(path);
    if (openedReadOnly)
        return u"The message database %1 is read-only (its permissions or attributes do not let this process "
               "write it): nothing received can be stored until it is writable again."_s.arg(path);
    return {};
}
