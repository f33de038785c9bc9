#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <cstddef>
#include <memory>

struct sqlite3_file;

// A database file opened through the store's own file layer outside any
// connection, so that its writes and syncs meet the same faults (and the
// same locks) as the store's. Closed with the object.
class ZantoSqlLayerFile
{
public:
    ZantoSqlLayerFile() = default;
    ~ZantoSqlLayerFile();
    ZantoSqlLayerFile(const ZantoSqlLayerFile &) = delete;
    ZantoSqlLayerFile &operator=(const ZantoSqlLayerFile &) = delete;

    // SQLITE_OK or the layer's error; the file must exist.
    int open(const QString &path);
    // Null until opened.
    sqlite3_file *file() const;
    // SQLite's locks on the file, as a connection takes them (SQLITE_LOCK_*);
    // SQLITE_BUSY when another process holds it. Let go at the close.
    int lock(int level);

private:
    QByteArray m_name;
    std::unique_ptr<std::max_align_t[]> m_memory;
    sqlite3_file *m_file = nullptr;
    int m_locked = 0;
};
