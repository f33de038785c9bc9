#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>
#include <QtCore/QList>
#include <QtCore/QString>

#include <atomic>

class QRegularExpression;

// A log file as the sink writes it: entries "【HH时MM分SS秒】\r<text>\r\r"
// appended oldest first, an entry's text possibly of several lines. Read a
// page of whole entries at a time, for the log viewer's worker threads: no
// QObject, and reads of one reader may run on several threads at once
// (positioned reads). The file stays open, so a file that the sink trims (a
// new file renamed over it) still reads as it was when opened.
//
// Any file can be shown, also one with no entry start for megabytes: such a
// stretch is read a bounded piece at a time, and a line of the shown text
// never holds more than kPieceChars characters (a longer one is broken into
// rows), so the text view lays out only short rows.
class ZantoLogFileReader
{
public:
    // The longest row of shown text.
    static constexpr qsizetype kPieceChars = 4096;
    // The most read for one page when no entry starts within it.
    static constexpr qint64 kMaxEntryBytes = 256 * 1024;

    struct Page
    {
        qint64 start = 0; // offset of its oldest entry
        qint64 end = 0;   // offset just past its newest entry
        QString text;     // its entries, newest first, as shown
        // Where the marked bytes (see pageBefore) are in `text`; -1 when none.
        qsizetype markAt = -1;
        qsizetype markLength = 0;
    };

    // A search match, in bytes of the file.
    struct Match
    {
        qint64 start = 0;
        qint64 length = 0;
        // Where a page that shows it ends (pageBefore(windowEnd, ...)).
        qint64 windowEnd = 0;
        friend bool operator==(const Match &, const Match &) = default;
    };

    explicit ZantoLogFileReader(const QString &path);
    ~ZantoLogFileReader();
    ZantoLogFileReader(const ZantoLogFileReader &) = delete;
    ZantoLogFileReader &operator=(const ZantoLogFileReader &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    qint64 size() const;
    // The whole entries that end at `end`: those that start within
    // `maxBytes` before it, or the one entry that ends there when it is
    // longer (at most kMaxEntryBytes of it). Empty at the start of the file.
    // The bytes [markAt, markAt + markLength) are located in the text.
    Page pageBefore(qint64 end, qint64 maxBytes, qint64 markAt = -1, qint64 markLength = 0) const;
    // The whole entries from `start` (where an entry starts): those that end
    // within `maxBytes` after it, else one entry or kMaxEntryBytes of it.
    Page pageAfter(qint64 start, qint64 maxBytes) const;
    // The entries from `start` (where an entry starts) to `end`, the bytes
    // [markAt, markAt + markLength) located in the text.
    Page range(qint64 start, qint64 end, qint64 markAt = -1, qint64 markLength = 0) const;
    // Whether the path no longer names the open file (removed, or replaced
    // when the sink trimmed it).
    bool isReplaced() const;

    // The matches of `regex` (every match and capture group, distinct) in
    // the file before `end`, in the order the screen shows them (newest
    // entry first, within an entry from its start), at most `maxMatches`
    // matches. The file is read a megabyte at a time; a match may cross
    // the border of two reads when it is shorter than 64 KiB. Stops early
    // once `alive` is false.
    QList<Match> search(const QRegularExpression &regex, qint64 end, qsizetype maxMatches,
                        const std::atomic<bool> *alive = nullptr) const;

    // `bytes` (whole entries) as the screen shows them: entries newest
    // first, "\r\n" as one line break, rows no longer than kPieceChars,
    // ending with a line break when `endRow` (a page with one below it).
    // Marks the bytes [markAt, markAt + markLength) (relative to `bytes`)
    // in the result when markAt >= 0.
    static QString shownText(QByteArrayView bytes, bool endRow, qint64 markAt = -1, qint64 markLength = 0,
                             qsizetype *markPosition = nullptr, qsizetype *markChars = nullptr);

private:
    QByteArray read(qint64 start, qint64 end) const;
    // The raw bytes of pageBefore and where they start.
    qint64 bytesBefore(qint64 end, qint64 maxBytes, QByteArray *bytes) const;

    QString m_path;
    int m_fd = -1;
};
