#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QHash>

struct sqlite3;
struct sqlite3_file;

// The pages of a connection's main database as its readers see them: the
// latest committed version of a page in the WAL, else the page in the file,
// each read through the store's file layer (a page that fails its checksum
// is damage). For the salvage, which looks at pages that SQLite's own trees
// no longer reach.
class ZantoSqlPageReader
{
public:
    // The pages of `db` as its connection sees them. On a connection that
    // cannot read its schema (a store being rebuilt), open a transaction
    // first: the page count then comes from the file and its WAL.
    explicit ZantoSqlPageReader(sqlite3 *db);

    // False when the file or its layout could not be read.
    bool isValid() const { return m_pageSize > 0; }
    int pageSize() const { return m_pageSize; }
    // The bytes of a page that its content may use (the rest is reserved).
    int usableSize() const { return m_pageSize - m_reserved; }
    quint32 pageCount() const { return m_pageCount; }

    // Whether the pages carry their checksums (page 1 reserves the bytes).
    bool checksums() const;

    enum class Read { Page, Damage, Failed };
    // Page `pageNo` (1 ...) into `page`. A read that fails without damage is
    // tried again a few times before it answers Failed.
    Read read(quint32 pageNo, QByteArray *page) const;
    // The page as the disk holds it, whatever its checksum says: Page when
    // it could be read, `sound` saying whether it holds its checksum (always
    // true without checksums). Damage only for a page past the file's end.
    Read readAsItIs(quint32 pageNo, QByteArray *page, bool *sound) const;

private:
    int readFrom(quint32 pageNo, QByteArray *page, bool checked) const;

    sqlite3_file *m_file = nullptr;
    sqlite3_file *m_wal = nullptr;
    int m_pageSize = 0;
    int m_reserved = 0;
    quint32 m_pageCount = 0;
    // Page number to the offset of its latest committed page in the WAL.
    QHash<quint32, qint64> m_inWal;
};
