#include "Core/ZantoLogFileReader.h"

#include "Core/ZantoLog.h"

#include <QtCore/QFile>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An entry starts with "【" after the "\r\r" that ends the one before, as
// the sink's own reading has it.
const QByteArray &entryBoundary()
{
    static const QByteArray boundary = QStringLiteral("\r\r【").toUtf8();
    return boundary;
}

// Entries are cut at a few thousand characters; a file that is not the
// sink's may have no entry start for longer, and is then read this much at a
// time, cut where a character starts.
constexpr qint64 kMaxEntryBytes = 1024 * 1024;

// Index of the first entry start in `bytes`, -1 when there is none.
qsizetype firstEntryStart(const QByteArray &bytes)
{
    const qsizetype at = bytes.indexOf(entryBoundary());
    return at < 0 ? -1 : at + 2;
}

} // namespace

ZantoLogFileReader::ZantoLogFileReader(const QString &path)
    : m_path(path)
    , m_fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC))
{
}

ZantoLogFileReader::~ZantoLogFileReader()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

qint64 ZantoLogFileReader::size() const
{
    struct stat st;
    return m_fd >= 0 && ::fstat(m_fd, &st) == 0 ? qint64(st.st_size) : 0;
}

QByteArray ZantoLogFileReader::read(qint64 start, qint64 end) const
{
    QByteArray bytes;
    if (m_fd < 0 || end <= start)
        return bytes;
    bytes.resize(end - start);
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(m_fd, bytes.data() + done, size_t(bytes.size() - done), off_t(start + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    bytes.truncate(done);
    return bytes;
}

ZantoLogFileReader::Page ZantoLogFileReader::pageBefore(qint64 end, qint64 maxBytes) const
{
    if (end <= 0)
        return {};
    qint64 from = std::max<qint64>(0, end - std::max<qint64>(1, maxBytes));
    QByteArray bytes = read(from, end);
    qsizetype cut = from == 0 ? 0 : firstEntryStart(bytes);
    if (cut < 0 && maxBytes < kMaxEntryBytes) {
        // One entry longer than the page: from its own start.
        from = std::max<qint64>(0, end - kMaxEntryBytes);
        bytes = read(from, end);
        const qsizetype last = bytes.lastIndexOf(entryBoundary());
        cut = last >= 0 ? last + 2 : from == 0 ? 0 : -1;
    }
    if (cut < 0) {
        cut = 0;
        while (cut < bytes.size() && (uchar(bytes.at(cut)) & 0xC0) == 0x80)
            ++cut;
    }
    return Page{from + cut, end, ZantoLogger::newestFirst(QString::fromUtf8(bytes.sliced(cut)))};
}

ZantoLogFileReader::Page ZantoLogFileReader::range(qint64 start, qint64 end) const
{
    return Page{start, end, ZantoLogger::newestFirst(QString::fromUtf8(read(start, end)))};
}

bool ZantoLogFileReader::isReplaced() const
{
    struct stat open;
    struct stat named;
    if (m_fd < 0 || ::fstat(m_fd, &open) != 0 || ::stat(QFile::encodeName(m_path).constData(), &named) != 0)
        return true;
    return open.st_dev != named.st_dev || open.st_ino != named.st_ino;
}
