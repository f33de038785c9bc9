#include "Core/ZantoLogFileReader.h"

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qsizetype kPiece = ZantoLogFileReader::kPieceChars;

class ZantoLogFileReaderTest : public ::testing::Test
{
protected:
    QString write(const QByteArray &content)
    {
        const QString path = dir.path() + u"/log.txt"_s;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        return path;
    }

    static QString entry(int i, const QString &text)
    {
        return u"【10时00分%1秒】\r"_s.arg(i, 2, 10, QChar(u'0')) + text + u"\r\r"_s;
    }

    static qsizetype longestRow(const QString &text)
    {
        qsizetype longest = 0;
        qsizetype run = 0;
        for (const QChar c : text) {
            run = (c == u'\n' || c == u'\r') ? 0 : run + 1;
            longest = std::max(longest, run);
        }
        return longest;
    }

    QTemporaryDir dir;
};

// Entries newest first, "\r\n" as one break, long rows broken into pieces
// (never inside a surrogate pair), and the marked bytes found where they are
// shown.
TEST_F(ZantoLogFileReaderTest, ShownTextReordersBreaksLongRowsAndLocatesTheMark)
{
    struct Case
    {
        const char *name;
        QString fileText;
        QString marked; // found once in fileText
        QString shown;  // expected shown text
    };
    const QString longRow = QString(kPiece + 10, u'a');
    const QString emoji = QString(kPiece - 1, u'b') + u"😀"_s + u"c"_s;
    const QList<Case> cases{
        {"reordered", entry(1, u"one\r\nx"_s) + entry(2, u"two"_s), u"x"_s,
         entry(2, u"two"_s) + entry(1, u"one\nx"_s)},
        {"long row", longRow + u"needle"_s, u"needle"_s, QString(kPiece, u'a') + u'\n' + QString(10, u'a') + u"needle\n"_s},
        {"surrogate pair kept whole", emoji, u"c"_s, QString(kPiece - 1, u'b') + u"\n😀c\n"_s},
        {"multibyte before the mark", entry(1, u"今天的进度已经同步 needle"_s), u"needle"_s,
         entry(1, u"今天的进度已经同步 needle"_s)},
    };
    for (const Case &c : cases) {
        const QByteArray bytes = c.fileText.toUtf8();
        const qsizetype markAt = bytes.indexOf(c.marked.toUtf8());
        ASSERT_GE(markAt, 0) << c.name;
        qsizetype position = -1;
        qsizetype chars = 0;
        const QString shown = ZantoLogFileReader::shownText(bytes, true, markAt, c.marked.toUtf8().size(), &position, &chars);
        EXPECT_EQ(shown.toStdU16String(), c.shown.toStdU16String()) << c.name;
        EXPECT_LE(longestRow(shown), kPiece) << c.name;
        EXPECT_EQ(shown.mid(position, chars), c.marked) << c.name;
    }
}

// A file with no entry start for megabytes (multibyte text) reads in
// bounded pieces, each cut where a character starts; walking back from the
// end and forward from the start both cover the file exactly once.
TEST_F(ZantoLogFileReaderTest, ALineOfMegabytesReadsInBoundedPiecesBothWays)
{
    QByteArray line;
    for (int i = 0; line.size() < 3 * 1024 * 1024; ++i)
        line += "字段" + QByteArray::number(i) + ",";
    const ZantoLogFileReader reader(write(line));
    const QString whole = QString::fromUtf8(line);

    QStringList backwards;
    for (qint64 end = reader.size(); end > 0;) {
        const ZantoLogFileReader::Page page = reader.pageBefore(end, 32 * 1024);
        ASSERT_EQ(page.end, end);
        ASSERT_LT(page.start, end);
        ASSERT_LE(page.end - page.start, ZantoLogFileReader::kMaxEntryBytes);
        ASSERT_LE(longestRow(page.text), kPiece);
        backwards.prepend(QString(page.text).remove(u'\n'));
        end = page.start;
    }
    EXPECT_EQ(backwards.join(QString()), whole);

    QString forwards;
    for (qint64 start = 0; start < reader.size();) {
        const ZantoLogFileReader::Page page = reader.pageAfter(start, 32 * 1024);
        ASSERT_EQ(page.start, start);
        ASSERT_GT(page.end, start);
        ASSERT_LE(page.end - page.start, ZantoLogFileReader::kMaxEntryBytes);
        forwards += QString(page.text).remove(u'\n');
        start = page.end;
    }
    EXPECT_EQ(forwards, whole);
}

// Pages forward hold whole entries, as pages backward do.
TEST_F(ZantoLogFileReaderTest, PagesAfterHoldWholeEntries)
{
    QString text;
    for (int i = 0; i < 200; ++i)
        text += entry(i % 60, u"entry %1 %2"_s.arg(i).arg(QString(i % 7 * 40, u'x')));
    const ZantoLogFileReader reader(write(text.toUtf8()));
    qint64 start = 0;
    while (start < reader.size()) {
        const ZantoLogFileReader::Page page = reader.pageAfter(start, 700);
        ASSERT_GT(page.end, start);
        ASSERT_TRUE(page.text.startsWith(u"【"_s));
        ASSERT_TRUE(page.text.endsWith(u"\r\r"_s));
        start = page.end;
    }
}

// The search walks the file a megabyte at a time: matches in the newest
// entry come first, a match across the border of two reads is found, and a
// match in the oldest entry carries a page end that shows it.
TEST_F(ZantoLogFileReaderTest, SearchFindsMatchesAcrossReadsInShownOrder)
{
    QByteArray bytes = entry(0, u"oldest needle here"_s).toUtf8();
    const QByteArray filler = entry(1, u"今天的进度已经同步 filler filler filler"_s).toUtf8();
    while (bytes.size() < 1536 * 1024)
        bytes += filler;
    bytes += entry(2, u"middle nee"_s).toUtf8();
    // A line with no entry start of over a megabyte, a match at its start,
    // then the newest entry with two matches.
    QByteArray line = "needle at the start of a long line ";
    while (line.size() < 1100 * 1024)
        line += "x";
    bytes += entry(3, QString::fromUtf8(line)).toUtf8();
    bytes += entry(4, u"newest needle and needle"_s).toUtf8();
    const ZantoLogFileReader reader(write(bytes));

    const QRegularExpression regex(u"(needle)"_s, QRegularExpression::CaseInsensitiveOption);
    const QList<ZantoLogFileReader::Match> matches = reader.search(regex, reader.size(), 100);
    ASSERT_EQ(matches.size(), 4);
    QList<qint64> starts;
    for (const ZantoLogFileReader::Match &m : matches) {
        EXPECT_EQ(bytes.sliced(m.start, m.length), "needle");
        starts.append(m.start);
    }
    const qint64 newest = bytes.lastIndexOf("【");
    EXPECT_EQ(starts.at(0), bytes.indexOf("needle", newest));
    EXPECT_EQ(starts.at(1), bytes.lastIndexOf("needle"));
    EXPECT_EQ(starts.at(2), bytes.indexOf("needle at the start"));
    EXPECT_EQ(starts.at(3), bytes.indexOf("oldest needle") + 7);

    // A page that ends where the search says shows the match, located.
    for (const ZantoLogFileReader::Match &m : matches) {
        const ZantoLogFileReader::Page page = reader.pageBefore(m.windowEnd, 32 * 1024, m.start, m.length);
        EXPECT_LE(page.start, m.start);
        EXPECT_GE(page.end, m.start + m.length);
        ASSERT_GE(page.markAt, 0);
        EXPECT_EQ(page.text.mid(page.markAt, page.markLength), u"needle"_s);
    }

    // The cap holds.
    EXPECT_EQ(reader.search(regex, reader.size(), 2).size(), 2);
    // A match across the border of two reads: the newest entry is one read,
    // the last megabyte of the long line before it the next.
    const qint64 border = newest - 1024 * 1024;
    bytes.replace(border - 4, 8, "STRADDLE");
    const ZantoLogFileReader changed(write(bytes));
    const QList<ZantoLogFileReader::Match> across = changed.search(
        QRegularExpression(u"(straddle)"_s, QRegularExpression::CaseInsensitiveOption), changed.size(), 10);
    ASSERT_EQ(across.size(), 1);
    EXPECT_EQ(across.first().start, border - 4);
    EXPECT_EQ(across.first().length, 8);
}

} // namespace
