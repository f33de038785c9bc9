/*
 * Checks ZantoTextDecoding on byte strings built in each supported encoding from one mixed Chinese
 * and ASCII text, and on the sample files of the local platform. For each row the test compares
 * detect's result, the decoded text, and whether reencodeGb18030ToUtf16 converts. Only the GB
 * 18030 row is rewritten, into UTF-16LE with a byte order mark, and that output is not converted
 * again.
 */
#include "Widgets/internal/ZantoTextDecoding.h"

#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QStringEncoder>

using namespace Qt::Literals::StringLiterals;
using ZantoTextDecoding::Encoding;

namespace {

const QString kText = u"本地平台的示例文本。\nZantoSDK sample text: 你好，世界！\n"_s;

QByteArray gb18030(const QString &text)
{
    QStringEncoder encoder("GB18030");
    return encoder.encode(text);
}

QByteArray utf16leWithBom(const QString &text)
{
    // WriteBom puts FF FE before the text; this is the form that reencodeGb18030ToUtf16's output
    // is compared against.
    QStringEncoder encoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    return encoder.encode(text);
}

struct Row
{
    const char *name;
    QByteArray bytes;
    Encoding encoding;
    // Whether reencodeGb18030ToUtf16 is expected to return a value for these bytes.
    bool reencoded;
    QString shown; // null: not compared
};

} // namespace

TEST(TextDecoding, TableOfEncodings)
{
    const QByteArray utf8 = kText.toUtf8();
    // The encoder here writes no byte order mark, so FE FF is prepended by hand.
    const QByteArray utf16be = QByteArray("\xFE\xFF") + QStringEncoder(QStringConverter::Utf16BE).encode(kText);
    const QList<Row> rows{
        {"gb18030", gb18030(kText), Encoding::Gb18030, true, kText},
        {"utf8", utf8, Encoding::Utf8, false, kText},
        {"utf8 bom", QByteArray("\xEF\xBB\xBF") + utf8, Encoding::Utf8Bom, false, kText},
        {"utf16le bom", utf16leWithBom(kText), Encoding::Utf16LE, false, kText},
        {"utf16be bom", utf16be, Encoding::Utf16BE, false, kText},
        {"ascii", QByteArray("plain ascii\n"), Encoding::Utf8, false, u"plain ascii\n"_s},
        {"empty", QByteArray(), Encoding::Utf8, false, u""_s},
        // 0xFF is a lead byte in neither encoding.
        {"invalid", QByteArray("\x80\xFF\xFF\x01", 4), Encoding::Unknown, false, QString()},
        // A GB 18030 sequence cut at the end of the file.
        {"cut", gb18030(u"你好"_s) + QByteArray("\x81"), Encoding::Unknown, false, QString()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ZantoTextDecoding::detect(row.bytes), row.encoding);
        // A null shown string skips the decode check for rows that cannot be decoded; the empty
        // row's non-null "" is still compared.
        if (!row.shown.isNull())
            EXPECT_EQ(ZantoTextDecoding::decode(row.bytes), row.shown);
        const auto converted = ZantoTextDecoding::reencodeGb18030ToUtf16(row.bytes);
        EXPECT_EQ(converted.has_value(), row.reencoded);
        if (converted) {
            EXPECT_TRUE(converted->startsWith("\xFF\xFE"));
            // The shown text re-encoded as UTF-16LE with a mark must equal the converted bytes
            // exactly.
            EXPECT_EQ(*converted, utf16leWithBom(row.shown));
            // Once converted it is never converted again.
            EXPECT_FALSE(ZantoTextDecoding::reencodeGb18030ToUtf16(*converted).has_value());
        }
    }
}

TEST(TextDecoding, SampleFilesOfTheLocalPlatform)
{
    const QString dir = QStringLiteral(ZANTO_SOURCE_DIR) + u"/tools/localplatform/static/"_s;
    QString expected;
    for (const char *name : {"sample-utf8.txt", "sample-gb18030.txt", "sample-utf16.txt"}) {
        QFile file(dir + QLatin1StringView(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        const QString text = ZantoTextDecoding::decode(file.readAll());
        // The first file's text becomes the expected one, so all three files must decode to the
        // same string whichever encoding each is stored in.
        if (expected.isNull())
            expected = text;
        EXPECT_EQ(text, expected) << name;
        EXPECT_TRUE(text.contains(u"你好，世界"_s)) << name;
    }
}
