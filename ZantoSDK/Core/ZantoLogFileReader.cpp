/*
 * Reads one log day file through a descriptor opened once, for a viewer that shows entries newest
 * first and pages through them by byte offset. bytesBefore and pageAfter pick byte ranges that
 * begin and end on entry starts, or at least on whole UTF-8 characters, and shownText turns such a
 * range into display text, reversing its entries and breaking rows longer than kPieceChars. Each
 * Page carries its byte bounds, so the caller asks for the next page from the previous one's start
 * or end. search walks backwards in pieces from bytesBefore and maps regex character positions
 * back to file byte offsets for range.
 */
#include "Core/ZantoLogFileReader.h"

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// An entry starts with "【" after the "\r\r" that ends the one before, as
// the sink's own reading has it.
const QByteArray &entryBoundary()
{
    // An entry starts two bytes past this boundary's index, after the two "\r" that end the entry
    // before it.
    static const QByteArray boundary = QStringLiteral("\r\r【").toUtf8();
    return boundary;
}

// A search reads this much of the file at a time, and this much more past
// it so that a match across the border is found.
constexpr qint64 kSearchBytes = 1024 * 1024;
// A match that starts in a piece but runs up to this far past its end is still found whole; a
// longer one is cut at the overlap.
constexpr qint64 kSearchOverlap = 64 * 1024;
// A page that shows a match in a long entry ends this far past the match.
constexpr qint64 kMatchTail = 64 * 1024;

// Index of the first entry start in `bytes`, -1 when there is none.
qsizetype firstEntryStart(QByteArrayView bytes)
{
    // Adding 2 skips the "\r\r", so the offset points at "【" itself.
    const qsizetype at = bytes.indexOf(entryBoundary());
    return at < 0 ? -1 : at + 2;
}

bool isContinuation(char c)
{
    // UTF-8 continuation bytes look like 10xxxxxx; cutting before one would split a character,
    // e.g. 0xA8 & 0xC0 == 0x80.
    return (uchar(c) & 0xC0) == 0x80;
}

// Bytes of `text` in UTF-8.
qint64 utf8Length(QStringView text)
{
    // Counts bytes without encoding, for example "a€" plus a surrogate pair gives 1 + 3 + 4 = 8.
    qint64 n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80)
            n += 1;
        else if (c < 0x800)
            n += 2;
        else if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            n += 4;
            ++i;
        } else
            n += 3;
    }
    return n;
}

QString decoded(QByteArrayView bytes)
{
    QString text = QString::fromUtf8(bytes);
    // Offsets of marks are also measured through this function, so folding "\r\n" keeps them in
    // step with the shown text.
    text.replace(u"\r\n"_s, u"\n"_s);
    return text;
}

} // namespace

// A failed open leaves m_fd negative: size answers 0 and every read is empty.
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
    // The size is taken from the open descriptor, not the path, so it stays that of the file being
    // read even when the name points elsewhere.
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
        // pread takes its own offset, so reads do not share a file position; EINTR is retried, and
        // end of file or an error ends the loop with the bytes read so far.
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

qint64 ZantoLogFileReader::bytesBefore(qint64 end, qint64 maxBytes, QByteArray *bytes) const
{
    bytes->clear();
    if (end <= 0)
        return 0;
    // Example: end 1000, maxBytes 300 gives from 700; a boundary at index 50 makes cut 52, so 248
    // bytes from offset 752 are kept. From offset 0 no cut is needed, since the file begins with
    // an entry.
    qint64 from = std::max<qint64>(0, end - std::max<qint64>(1, maxBytes));
    *bytes = read(from, end);
    qsizetype cut = from == 0 ? 0 : firstEntryStart(*bytes);
    // With no entry start in the page, a read of up to kMaxEntryBytes finds the start of the entry
    // that ends at `end`; the result may then exceed maxBytes.
    if (cut < 0 && maxBytes < kMaxEntryBytes) {
        // One entry longer than the page: from its own start.
        from = std::max<qint64>(0, end - kMaxEntryBytes);
        *bytes = read(from, end);
        const qsizetype last = bytes->lastIndexOf(entryBoundary());
        cut = last >= 0 ? last + 2 : from == 0 ? 0 : -1;
    }
    if (cut < 0) {
        // No entry starts here: a piece of it, cut where a character starts.
        cut = 0;
        // If every byte is a continuation byte, cut falls back to 0 and all of them are kept.
        while (cut < bytes->size() && isContinuation(bytes->at(cut)))
            ++cut;
        if (cut >= bytes->size())
            cut = 0;
    }
    bytes->remove(0, cut);
    return from + cut;
}

ZantoLogFileReader::Page ZantoLogFileReader::pageBefore(qint64 end, qint64 maxBytes, qint64 markAt,
                                                        qint64 markLength) const
{
    if (end <= 0)
        return {};
    QByteArray bytes;
    const qint64 start = bytesBefore(end, maxBytes, &bytes);
    Page page{start, start + bytes.size(), {}, -1, 0};
    // The mark arrives as a file offset and is made relative to the page's start before shownText
    // converts it to characters.
    page.text = shownText(bytes, start > 0, markAt >= 0 ? markAt - start : -1, markLength, &page.markAt, &page.markLength);
    return page;
}

ZantoLogFileReader::Page ZantoLogFileReader::pageAfter(qint64 start, qint64 maxBytes) const
{
    const qint64 size = this->size();
    if (start >= size)
        return Page{start, start, {}, -1, 0};
    // Whole entries: up to the last entry start read, or the file's end.
    const auto cutOf = [&](const QByteArray &bytes, qint64 to) -> qsizetype {
        // Only at the file's end are all bytes read whole; otherwise the page stops at the last
        // entry start it read.
        if (to >= size)
            return bytes.size();
        const qsizetype last = bytes.lastIndexOf(entryBoundary());
        return last >= 0 ? last + 2 : -1;
    };
    qint64 to = std::min(size, start + std::max<qint64>(1, maxBytes));
    QByteArray bytes = read(start, to);
    qsizetype cut = cutOf(bytes, to);
    if (cut < 0 && maxBytes < kMaxEntryBytes) {
        to = std::min(size, start + kMaxEntryBytes);
        bytes = read(start, to);
        cut = cutOf(bytes, to);
    }
    if (cut < 0) {
        // Up to the last whole character read.
        cut = bytes.size();
        qsizetype lead = bytes.size() - 1;
        while (lead > 0 && isContinuation(bytes.at(lead)))
            --lead;
        const uchar c = uchar(bytes.at(lead));
        // The lead byte's high bits give the character's length; example: bytes ending E3 81 put
        // lead at size - 2 with length 3, so the cut moves back before them.
        const qsizetype length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (lead > 0 && lead + length > bytes.size())
            cut = lead;
    }
    bytes.truncate(cut);
    return Page{start, start + bytes.size(), shownText(bytes, start > 0), -1, 0};
}

ZantoLogFileReader::Page ZantoLogFileReader::range(qint64 start, qint64 end, qint64 markAt, qint64 markLength) const
{
    const QByteArray bytes = read(start, end);
    Page page{start, start + bytes.size(), {}, -1, 0};
    page.text = shownText(bytes, start > 0, markAt >= 0 ? markAt - start : -1, markLength, &page.markAt, &page.markLength);
    return page;
}

bool ZantoLogFileReader::isReplaced() const
{
    struct stat open;
    struct stat named;
    // A closed descriptor or a path that no longer exists counts as replaced; otherwise device and
    // inode of the open file and of the name are compared.
    if (m_fd < 0 || ::fstat(m_fd, &open) != 0 || ::stat(QFile::encodeName(m_path).constData(), &named) != 0)
        return true;
    return open.st_dev != named.st_dev || open.st_ino != named.st_ino;
}

QString ZantoLogFileReader::shownText(QByteArrayView bytes, bool endRow, qint64 markAt, qint64 markLength,
                                      qsizetype *markPosition, qsizetype *markChars)
{
    if (markPosition)
        *markPosition = -1;
    if (markChars)
        *markChars = 0;
    // Entries [start, end) of `bytes`, oldest first.
    QList<std::pair<qsizetype, qsizetype>> entries;
    qsizetype start = 0;
    // The same entry split as ZantoLogger::newestFirst, so pages read the way the sink writes.
    for (qsizetype at = bytes.indexOf(entryBoundary()); at >= 0; at = bytes.indexOf(entryBoundary(), start)) {
        entries.append({start, at + 2});
        start = at + 2;
    }
    entries.append({start, bytes.size()});

    QString out;
    out.reserve(bytes.size() + bytes.size() / kPieceChars + 16);
    qsizetype run = 0; // characters since the last line break of `out`
    for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
        const auto [from, to] = *it;
        if (from == to)
            continue;
        const QString text = decoded(bytes.sliced(from, to - from));
        // The mark's characters within this entry.
        qsizetype markFrom = -1;
        qsizetype markTo = -1;
        if (markAt >= from && markAt < to) {
            // Mark positions are found by decoding the entry's bytes up to the mark, so they count
            // characters exactly as `text` does.
            markFrom = decoded(bytes.sliced(from, markAt - from)).size();
            const qint64 markEnd = std::min<qint64>(to, markAt + std::max<qint64>(0, markLength));
            markTo = decoded(bytes.sliced(from, markEnd - from)).size();
        }
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            // A high surrogate counts as two so that a pair always lands in one row; a break is
            // never put before a low surrogate or a line break.
            if (run + (c.isHighSurrogate() ? 2 : 1) > kPieceChars && !c.isLowSurrogate() && c != u'\n'
                && c != u'\r') {
                out += u'\n';
                run = 0;
            }
            if (i == markFrom && markPosition)
                *markPosition = out.size();
            // markChars counts characters of `out`, including any row breaks inserted inside the
            // mark.
            if (i == markTo && markChars && markPosition)
                *markChars = out.size() - *markPosition;
            out += c;
            run = (c == u'\n' || c == u'\r') ? 0 : run + 1;
        }
        // A mark that ends at the entry's end is never met by the loop's i == markTo test, so its
        // length is set here.
        if (markTo == text.size() && markChars && markPosition && *markPosition >= 0)
            *markChars = out.size() - *markPosition;
    }
    // Pages are shown one after another: one that stops within a line (a
    // piece of a long line) ends its row, so rows of two pages never join.
    if (endRow && !out.isEmpty() && !out.endsWith(u'\n') && !out.endsWith(u'\r'))
        out += u'\n';
    return out;
}

QList<ZantoLogFileReader::Match> ZantoLogFileReader::search(const QRegularExpression &regex, qint64 end,
                                                           qsizetype maxMatches, const std::atomic<bool> *alive) const
{
    QList<Match> out;
    if (!regex.isValid())
        return out;
    QByteArray bytes;
    // `alive` is checked once per piece, so a cancelled search ends after at most the piece under
    // way.
    for (qint64 at = end; at > 0 && out.size() < maxMatches && (!alive || alive->load());) {
        const qint64 from = bytesBefore(at, kSearchBytes, &bytes);
        if (bytes.isEmpty())
            break;
        const QString chunk = QString::fromUtf8(bytes);
        // The text past the piece (searched already) only completes a match
        // that starts within it.
        const QString text = chunk + QString::fromUtf8(read(at, std::min(end, at + kSearchOverlap)));
        struct Found
        {
            qsizetype at;
            qsizetype length;
        };
        QList<Found> found;
        qsizetype matches = 0;
        for (QRegularExpressionMatchIterator it = regex.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            // A match starting in the overlap belongs to the newer piece, searched already;
            // stopping here keeps it from being counted twice.
            if (match.capturedStart(0) >= chunk.size())
                break;
            if (++matches > maxMatches - out.size())
                break;
            // Each non-empty capture group inside the piece is a match of its own, besides the
            // whole match; equal ones are removed after sorting.
            for (int i = 0; i <= match.lastCapturedIndex(); ++i) {
                if (match.capturedLength(i) > 0 && match.capturedStart(i) >= 0 && match.capturedStart(i) < chunk.size())
                    found.append(Found{match.capturedStart(i), match.capturedLength(i)});
            }
        }
        std::sort(found.begin(), found.end(),
                  [](const Found &a, const Found &b) { return a.at != b.at ? a.at < b.at : a.length < b.length; });
        found.erase(std::unique(found.begin(), found.end(),
                                [](const Found &a, const Found &b) { return a.at == b.at && a.length == b.length; }),
                    found.end());

        // Characters to bytes, walking forward once.
        struct Placed
        {
            Match match;
            qint64 entry;
        };
        QList<Placed> placed;
        placed.reserve(found.size());
        qsizetype charAt = 0;
        qint64 byteAt = 0;
        for (const Found &f : std::as_const(found)) {
            // found is sorted by start, so character and byte positions only move forward and each
            // stretch of text is measured once.
            byteAt += utf8Length(QStringView(text).sliced(charAt, f.at - charAt));
            charAt = f.at;
            const qint64 length = utf8Length(QStringView(text).sliced(f.at, f.length));
            const qsizetype rel = qsizetype(byteAt);
            // Example: a boundary at 50 and rel 52 give previous 50, entry start 52; searching the
            // next boundary from 51 skips that one and finds the entry's end.
            const qsizetype previous = rel >= 2 ? bytes.lastIndexOf(entryBoundary(), rel - 2) : -1;
            const qsizetype next = bytes.indexOf(entryBoundary(), std::max<qsizetype>(0, rel - 1));
            qint64 windowEnd = next >= 0 ? from + next + 2 : at;
            // In a long entry the window stops kMatchTail bytes past the match, moved back to a
            // character start.
            if (windowEnd - (from + rel + length) > kMatchTail) {
                qsizetype cut = qsizetype(rel + length + kMatchTail);
                while (cut > rel && cut < bytes.size() && isContinuation(bytes.at(cut)))
                    --cut;
                windowEnd = from + cut;
            }
            placed.append(Placed{Match{from + rel, length, windowEnd}, previous >= 0 ? from + previous + 2 : from});
        }
        // As shown: the newest entry first, within an entry from its start.
        std::stable_sort(placed.begin(), placed.end(),
                         [](const Placed &a, const Placed &b) { return a.entry > b.entry; });
        for (const Placed &p : std::as_const(placed)) {
            if (out.size() >= maxMatches)
                break;
            out.append(p.match);
        }
        // The next piece ends where this one began, so pieces overlap only through the read-ahead
        // of kSearchOverlap.
        at = from;
    }
    return out;
}
