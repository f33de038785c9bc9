/*
 * Serves the pages of a connection's main database as its readers see them. The constructor takes
 * the main file's and the WAL's handles from SQLite's file controls, maps each page to its latest
 * committed WAL frame, and reads the page size, reserved bytes and page count from page 1's
 * header. read() and readAsItIs() both go through readFrom(), which takes the WAL frame when the
 * page has one and the file offset otherwise. Each read is retried with growing pauses while it
 * fails without damage. When the constructor gives up early, m_pageSize stays zero, isValid() is
 * false and every read answers Damage.
 */
#include "Databases/internal/ZantoSqlPageReader.h"

#include "Databases/internal/ZantoSqlLog.h"
#include "Databases/internal/ZantoSqlSalvage.h"
#include "Databases/internal/ZantoSqlVfs.h"
#include "Databases/internal/ZantoSqlWalCheck.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

namespace {

// Null when the file control fails or the handle has no methods (a file that is not open), so
// callers only test for null.
sqlite3_file *handleOf(sqlite3 *db, int op)
{
    sqlite3_file *file = nullptr;
    if (sqlite3_file_control(db, "main", op, &file) != SQLITE_OK || !file || !file->pMethods)
        return nullptr;
    return file;
}

// One read, tried again while it fails without damage; `checked`: through
// the file layer's checksums.
int readRetrying(sqlite3_file *file, void *into, int size, sqlite3_int64 offset, bool checked = true)
{
    // Checked reads go through the layer's xRead, where checksums apply; unchecked ones bypass
    // them.
    const auto once = [&] {
        return checked ? file->pMethods->xRead(file, into, size, offset)
                       : ZantoSqlVfs::readUnchecked(file, into, size, offset);
    };
    int rc = once();
    // Only errors that are neither a short read (past the end) nor damage are retried, up to
    // kReadTries reads in all; each pause doubles the one before: kFirstPauseMs, then twice it,
    // then four times it.
    for (int tries = 1; rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ && !ZantoSqlVfs::isDamage(rc)
         && tries < ZantoSqlSalvage::kReadTries;
         ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ZantoSqlSalvage::kFirstPauseMs << (tries - 1)));
        rc = once();
    }
    return rc;
}

} // namespace

ZantoSqlPageReader::ZantoSqlPageReader(sqlite3 *db)
{
    // A null file handle returns before the page size is set, leaving the reader invalid.
    m_file = handleOf(db, SQLITE_FCNTL_FILE_POINTER);
    sqlite3_stmt *raw = nullptr;
    // The page count as the connection sees it (the WAL's last commit may
    // have grown the file); read before the WAL, so that its handle is open.
    sqlite3_prepare_v2(db, "PRAGMA main.page_count", -1, &raw, nullptr);
    // The statement is finalized on every return path below; a failed prepare leaves it null.
    const std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> count(raw, &sqlite3_finalize);
    if (!m_file)
        return;
    // Without a schema to read, the count is worked out below.
    std::optional<quint32> pages;
    if (count && sqlite3_step(count.get()) == SQLITE_ROW)
        pages = quint32(sqlite3_column_int64(count.get(), 0));
    // Null when no WAL is open; m_inWal then stays empty and every page comes from the file.
    m_wal = handleOf(db, SQLITE_FCNTL_JOURNAL_POINTER);
    if (m_wal) {
        using Check = ZantoSqlWalCheck;
        // A short read tells committedPages the WAL has ended; any other failure makes it give up.
        const auto inWal = Check::committedPages([this](char *into, qsizetype size, qint64 offset) {
            const int rc = readRetrying(m_wal, into, int(size), offset);
            return rc == SQLITE_OK ? Check::ReadResult::Read
                : rc == SQLITE_IOERR_SHORT_READ ? Check::ReadResult::End
                                                : Check::ReadResult::Failed;
        });
        // The reader stays invalid rather than serve only the file's pages, which may be older
        // than the WAL's commits.
        if (!inWal) {
            ZCLOG_WARN(lcZantoSql) << "salvage: the WAL could not be read";
            return;
        }
        m_inWal = *inWal;
    }
    // Page 1's header, from the WAL when it is there.
    unsigned char header[100];
    const auto one = m_inWal.constFind(1);
    // Only 100 bytes are read, unchecked, because the page size is not known yet.
    const int rc = one != m_inWal.constEnd() ? readRetrying(m_wal, header, sizeof header, *one, false)
                                             : readRetrying(m_file, header, sizeof header, 0, false);
    if (rc != SQLITE_OK)
        return;
    // Big-endian at bytes 16 and 17, with 1 meaning 65536: bytes 0x10 0x00 give 4096.
    const int size = (int(header[16]) << 8) | int(header[17]);
    const int pageSize = size == 1 ? 65536 : size;
    // A size of 1000 fails here (1000 & 999 is not 0), as does anything under 512.
    if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0)
        return;
    if (!pages) {
        // What the file holds, and the pages the WAL adds past its end.
        sqlite3_int64 bytes = 0;
        if (m_file->pMethods->xFileSize(m_file, &bytes) != SQLITE_OK)
            return;
        // A 40960-byte file at 4096 bytes a page gives 10; a WAL frame for page 12 raises it to
        // 12. A partial page at the end is dropped by the division.
        quint32 last = quint32(bytes / pageSize);
        for (auto it = m_inWal.cbegin(); it != m_inWal.cend(); ++it)
            last = std::max(last, it.key());
        pages = last;
    }
    // Byte 20 counts the bytes reserved at each page's end; usableSize() subtracts them.
    m_reserved = header[20];
    m_pageCount = *pages;
    m_pageSize = pageSize;
}

bool ZantoSqlPageReader::checksums() const
{
    return m_reserved == ZantoSqlVfs::kChecksumBytes;
}

int ZantoSqlPageReader::readFrom(quint32 pageNo, QByteArray *page, bool checked) const
{
    // Sized first, so the read fills exactly one page.
    page->resize(m_pageSize);
    const auto frame = m_inWal.constFind(pageNo);
    return frame != m_inWal.constEnd()
        ? readRetrying(m_wal, page->data(), m_pageSize, *frame, checked)
        : readRetrying(m_file, page->data(), m_pageSize, sqlite3_int64(pageNo - 1) * m_pageSize, checked);
}

ZantoSqlPageReader::Read ZantoSqlPageReader::readAsItIs(quint32 pageNo, QByteArray *page, bool *sound) const
{
    // Page 0, a page past the count, or an invalid reader answer Damage without any read.
    if (!isValid() || pageNo == 0 || pageNo > m_pageCount)
        return Read::Damage;
    const int rc = readFrom(pageNo, page, false);
    if (rc == SQLITE_IOERR_SHORT_READ)
        return Read::Damage;
    if (rc != SQLITE_OK) {
        ZCLOG_WARN(lcZantoSql).noquote() << "salvage: reading page" << pageNo << "kept failing:" << rc
                                        << sqlite3_errstr(rc);
        return Read::Failed;
    }
    *sound = !checksums() || ZantoSqlVfs::pageSound(reinterpret_cast<const unsigned char *>(page->constData()),
                                                     m_pageSize);
    return Read::Page;
}

ZantoSqlPageReader::Read ZantoSqlPageReader::read(quint32 pageNo, QByteArray *page) const
{
    if (!isValid() || pageNo == 0 || pageNo > m_pageCount)
        return Read::Damage;
    const int rc = readFrom(pageNo, page, true);
    if (rc == SQLITE_OK)
        return Read::Page;
    // A page past the file's end reads as zeros to SQLite: nothing on it.
    if (rc == SQLITE_IOERR_SHORT_READ || ZantoSqlVfs::isDamage(rc))
        return Read::Damage;
    ZCLOG_WARN(lcZantoSql).noquote() << "salvage: reading page" << pageNo << "kept failing:" << rc
                                    << sqlite3_errstr(rc);
    return Read::Failed;
}
