#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

// A log file as the sink writes it: entries "【HH时MM分SS秒】\r<text>\r\r"
// appended oldest first, an entry's text possibly of several lines. Read from
// its end a page of whole entries at a time, for the log viewer's worker
// threads: no QObject, and reads of one reader may run on several threads at
// once (positioned reads). The file stays open, so a file that the sink trims
// (a new file renamed over it) still reads as it was when opened.
class ZantoLogFileReader
{
public:
    struct Page
    {
        qint64 start = 0; // offset of its oldest entry
        qint64 end = 0;   // offset just past its newest entry
        QString text;     // its entries, newest first
    };

    explicit ZantoLogFileReader(const QString &path);
    ~ZantoLogFileReader();
    ZantoLogFileReader(const ZantoLogFileReader &) = delete;
    ZantoLogFileReader &operator=(const ZantoLogFileReader &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    qint64 size() const;
    // The whole entries that end at `end`: those that start within
    // `maxBytes` before it, or the one entry that ends there when it is
    // longer. Empty at the start of the file.
    Page pageBefore(qint64 end, qint64 maxBytes) const;
    // The entries from `start` (where an entry starts) to `end`.
    Page range(qint64 start, qint64 end) const;
    // Whether the path no longer names the open file (removed, or replaced
    // when the sink trimmed it).
    bool isReplaced() const;

private:
    QByteArray read(qint64 start, qint64 end) const;

    QString m_path;
    int m_fd = -1;
};
