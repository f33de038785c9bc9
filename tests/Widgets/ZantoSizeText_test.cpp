/*
 * Checks ZantoSizeText's two conversions against tables: fromBytes turns a byte count into a short
 * text with units of 1024, and plain rewrites a sender's size text into the same form and leaves
 * any text it cannot read unchanged.
 */
#include "Widgets/ZantoSizeText.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

TEST(ZantoSizeText, ByteCountsReadPlainly)
{
    // Worked values: 1536 / 1024 = 1.5 reads "1.5 KB"; 12588 / 1024 ≈ 12.29 reads "12 KB"; 1048575
    // is one byte under 1 MB yet reads "1 MB"; a negative count reads "0 B".
    const std::pair<qint64, QString> cases[] = {
        {0, u"0 B"_s},           {39, u"39 B"_s},           {1023, u"1023 B"_s},
        {1024, u"1 KB"_s},       {1536, u"1.5 KB"_s},       {12 * 1024 + 300, u"12 KB"_s},
        {1048575, u"1 MB"_s},    {1258291, u"1.2 MB"_s},    {512ll * 1048576, u"512 MB"_s},
        {1073741824, u"1 GB"_s}, {-5, u"0 B"_s},
    };
    for (const auto &[bytes, text] : cases)
        EXPECT_EQ(ZantoSizeText::fromBytes(bytes).toStdString(), text.toStdString()) << bytes;
}

TEST(ZantoSizeText, SendersSizeTextsReadPlainlyAndOthersStay)
{
    // Spaces and letter case are tidied (" 2.5 mb " becomes "2.5 MB"). An empty text, an unknown
    // unit, a negative number and one too large to read all come back as given.
    const std::pair<QString, QString> cases[] = {
        {u"39.00B"_s, u"39 B"_s},     {u"5B"_s, u"5 B"_s},         {u"12.00KB"_s, u"12 KB"_s},
        {u"1.23MB"_s, u"1.2 MB"_s},   {u"1.00GB"_s, u"1 GB"_s},    {u" 2.5 mb "_s, u"2.5 MB"_s},
        {u"1.2 MB"_s, u"1.2 MB"_s},   {u""_s, u""_s},              {u"大约一兆"_s, u"大约一兆"_s},
        {u"12.00XB"_s, u"12.00XB"_s}, {u"-3B"_s, u"-3B"_s},
        {u"99999999999999TB"_s, u"99999999999999TB"_s},
    };
    for (const auto &[text, shown] : cases)
        EXPECT_EQ(ZantoSizeText::plain(text).toStdString(), shown.toStdString()) << text.toStdString();
}
