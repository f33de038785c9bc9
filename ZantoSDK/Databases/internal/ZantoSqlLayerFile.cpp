/*
 * Opens a database file through the VFS that ZantoSqlVfs::current() names, in memory sized for
 * that VFS's file object, and takes SQLite lock levels on it one step at a time; the destructor
 * lets go of any lock it holds before closing. lock() needs a successful open() first.
 */
#include "Databases/internal/ZantoSqlLayerFile.h"

#include "Databases/internal/ZantoSqlVfs.h"

#include <QtCore/QFile>

#include <sqlite3.h>

ZantoSqlLayerFile::~ZantoSqlLayerFile()
{
    if (!file())
        return;
    if (m_locked != SQLITE_LOCK_NONE)
        m_file->pMethods->xUnlock(m_file, SQLITE_LOCK_NONE);
    m_file->pMethods->xClose(m_file);
}

int ZantoSqlLayerFile::open(const QString &path)
{
    sqlite3_vfs *vfs = sqlite3_vfs_find(ZantoSqlVfs::current());
    if (!vfs)
        return SQLITE_ERROR;
    // Laid out as SQLite passes names: zeros before and after.
    m_name = QByteArray(4, '\0') + QFile::encodeName(path) + QByteArray(4, '\0');
    // Rounds up, so the block is never smaller than szOsFile and is aligned for any type. For
    // example, a szOsFile of 100 with 16-byte alignment gives 7 elements, 112 bytes.
    m_memory = std::make_unique<std::max_align_t[]>(size_t(vfs->szOsFile) / sizeof(std::max_align_t) + 1);
    m_file = reinterpret_cast<sqlite3_file *>(m_memory.get());
    int flags = 0;
    return vfs->xOpen(vfs, m_name.constData() + 4, m_file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MAIN_DB, &flags);
}

sqlite3_file *ZantoSqlLayerFile::file() const
{
    // A file with a null pMethods has nothing to lock or close.
    return m_file && m_file->pMethods ? m_file : nullptr;
}

int ZantoSqlLayerFile::lock(int level)
{
    if (!file())
        return SQLITE_MISUSE;
    // Step by step, as SQLite's pager does.
    for (int step = m_locked + 1; step <= level; ++step) {
        if (step == SQLITE_LOCK_PENDING)
            continue; // taken on the way to EXCLUSIVE by the layer itself
        const int rc = m_file->pMethods->xLock(m_file, step);
        if (rc != SQLITE_OK)
            return rc;
        m_locked = step;
    }
    return SQLITE_OK;
}
