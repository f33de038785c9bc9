#include "Databases/internal/ZantoSqlPageReader.h"

#include "Databases/internal/ZantoSqlLog.h"
#include "Databases/internal/ZantoSqlSalvage.h"
#include "Databases/internal/ZantoSqlVfs.h"
#include "Databases/internal/ZantoSqlWalCheck.h"

#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {

sqlite3_file *handleOf(sqlite3 *db, int op)
{
    sqlite3_file *file = nullptr;
    if (sqlite3_file_control(db, "main", op, &file) != SQLITE_OK || !file || !file->pMethods)
        return nullptr;
    return file;
}

// One read, tried again while it fails without damage.
int readRetrying(sqlite3_file *file, void *into, int size, sqlite3_int64 offset)
{
    int rc = file->pMethods->xRead(file, into, size, offset);
    for (int tries = 1; rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ && !ZantoSqlVfs::isDamage(rc)
         && tries < ZantoSqlSalvage::kReadTries;
         ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ZantoSqlSalvage::kFirstPauseMs << (tries - 1)));
        rc = file->pMethods->xRead(file, into, size, offset);
    }
    return rc;
}

} // namespace

ZantoSqlPageReader::ZantoSqlPageReader(sqlite3 *db)
{
    m_file = handleOf(db, SQLITE_FCNTL_FILE_POINTER);
    sqlite3_stmt *raw = nullptr;
    // The page count as the connection sees it (the WAL's last commit may
    // have grown the file); read before the WAL, so that its handle is open.
    sqlite3_prepare_v2(db, "PRAGMA main.page_count", -1, &raw, nullptr);
    const std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> count(raw, &sqlite3_finalize);
    if (!m_file || !count || sqlite3_step(count.get()) != SQLITE_ROW)
        return;
    const quint32 pages = quint32(sqlite3_column_int64(count.get(), 0));
    m_wal = handleOf(db, SQLITE_FCNTL_JOURNAL_POINTER);
    if (m_wal) {
        using Check = ZantoSqlWalCheck;
        const auto inWal = Check::committedPages([this](char *into, qsizetype size, qint64 offset) {
            const int rc = readRetrying(m_wal, into, int(size), offset);
            return rc == SQLITE_OK ? Check::ReadResult::Read
                : rc == SQLITE_IOERR_SHORT_READ ? Check::ReadResult::End
                                                : Check::ReadResult::Failed;
        });
        if (!inWal) {
            ZCLOG_WARN(lcZantoSql) << "salvage: the WAL could not be read";
            return;
        }
        m_inWal = *inWal;
    }
    // Page 1's header, from the WAL when it is there.
    unsigned char header[100];
    const auto one = m_inWal.constFind(1);
    const int rc = one != m_inWal.constEnd() ? readRetrying(m_wal, header, sizeof header, *one)
                                             : readRetrying(m_file, header, sizeof header, 0);
    if (rc != SQLITE_OK)
        return;
    const int size = (int(header[16]) << 8) | int(header[17]);
    m_reserved = header[20];
    m_pageCount = pages;
    m_pageSize = size == 1 ? 65536 : size;
}

ZantoSqlPageReader::Read ZantoSqlPageReader::read(quint32 pageNo, QByteArray *page) const
{
    if (!isValid() || pageNo == 0 || pageNo > m_pageCount)
        return Read::Damage;
    page->resize(m_pageSize);
    const auto frame = m_inWal.constFind(pageNo);
    const int rc = frame != m_inWal.constEnd()
        ? readRetrying(m_wal, page->data(), m_pageSize, *frame)
        : readRetrying(m_file, page->data(), m_pageSize, sqlite3_int64(pageNo - 1) * m_pageSize);
    if (rc == SQLITE_OK)
        return Read::Page;
    // A page past the file's end reads as zeros to SQLite: nothing on it.
    if (rc == SQLITE_IOERR_SHORT_READ || ZantoSqlVfs::isDamage(rc))
        return Read::Damage;
    ZCLOG_WARN(lcZantoSql).noquote() << "salvage: reading page" << pageNo << "kept failing:" << rc
                                    << sqlite3_errstr(rc);
    return Read::Failed;
}
