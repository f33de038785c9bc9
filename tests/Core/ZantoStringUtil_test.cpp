/*
 * Pins down the behaviour of ZantoStringUtil: text conversion, hex coding, ids, trimming, cutting,
 * length counting, query-string reading, URL building and encoding, random numbers, first letters,
 * and JSON parsing and writing. Most tests are tables of Case rows. Each row passes an input
 * through one helper and compares the result, and a std::optional or null expectation separates
 * "no result" from an empty one. StringUtilTest clears the shared log buffer before each test, so
 * the JSON tests can count exactly the log lines their own calls write.
 */
#include "Core/ZantoStringUtil.h"
#include "Core/ZantoLog.h"
#include "support/TestSupport.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>

#include <cmath>
#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace {

// Builds a QString from a NUL-terminated UTF-16 literal, so rows can hold CJK text, emoji and
// U+2006 directly.
QString s16(const char16_t *text)
{
    return QString::fromUtf16(text);
}

// Log lines written since the fixture started, newest first.
class StringUtilTest : public ZantoTestCase
{
protected:
    // The base SetUp runs first and the log buffer is cleared after it. Lines written during base
    // setup therefore never reach logs().
    void SetUp() override
    {
        ZantoTestCase::SetUp();
        ZantoLogTesting::clearBuffer();
    }
    // Returns the buffered entries. Tests compare its size before and after calls to check which
    // calls log and which stay silent.
    QStringList logs() const { return ZantoLogTesting::allBufferedEntries(); }
};

} // namespace

TEST(StringUtil, ToStringGivesEmptyTextForNil)
{
    // An invalid variant gives an empty string that is not null. This differs from the helpers
    // below that return null.
    EXPECT_FALSE(ZantoStringUtil::toString(QVariant()).isNull());
    EXPECT_EQ(ZantoStringUtil::toString(QVariant()), u""_s);
    // A large integral double is written in full digits, not in exponent form.
    EXPECT_EQ(ZantoStringUtil::toString(QVariant(1.7e12)), u"1700000000000"_s);
    EXPECT_EQ(ZantoStringUtil::toStr(-42), u"-42"_s);
    // Conversion reads the leading digits and stops at the first letter, so "12abc" gives 12.
    EXPECT_EQ(ZantoStringUtil::toInteger(QVariant(u"12abc"_s)), 12);
}

TEST(StringUtil, HexBothWays)
{
    EXPECT_EQ(ZantoStringUtil::toHexString(QByteArray("\x0a\xff", 2)), u"0aff"_s);
    // Empty bytes give a null string rather than an empty one.
    EXPECT_TRUE(ZantoStringUtil::toHexString(QByteArray()).isNull());
    const QByteArray sequence = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
    // Each byte becomes two hex digits, so 16 bytes make 32 characters.
    EXPECT_EQ(ZantoStringUtil::toHexString(sequence).size(), 32);

    struct Case
    {
        const char16_t *text;
        std::optional<QByteArray> bytes;
    };
    // Spaces may appear anywhere and either letter case is accepted. A tab, an odd digit count
    // such as the three in "0af", a non-hex letter or non-ASCII text gives nullopt. Empty text is
    // still valid and yields empty bytes.
    const Case cases[] = {
        {u"0a ff", QByteArray("\x0a\xff", 2)},
        {u"0AFF", QByteArray("\x0a\xff", 2)},
        {u" 0 a f f ", QByteArray("\x0a\xff", 2)},
        {u"", QByteArray()},
        {u"0af", std::nullopt},
        {u"0g", std::nullopt},
        {u"0a\tff", std::nullopt},
        {u"中文", std::nullopt},
    };
    for (const Case &c : cases) {
        const auto result = ZantoStringUtil::stringToHexData(s16(c.text));
        // ASSERT, not EXPECT, stops the row before *result is read when no value came back.
        ASSERT_EQ(result.has_value(), c.bytes.has_value()) << qPrintable(s16(c.text));
        if (c.bytes)
            EXPECT_EQ(*result, *c.bytes);
    }
    // A null QString gives nullopt, while the empty literal in the table gives empty bytes.
    EXPECT_FALSE(ZantoStringUtil::stringToHexData(QString()));
    // Encoding and then decoding returns the original 16 bytes.
    EXPECT_EQ(ZantoStringUtil::stringToHexData(ZantoStringUtil::toHexString(sequence)), sequence);
}

TEST(StringUtil, UuidIs32LowercaseHex)
{
    // The anchors reject anything longer, shorter, uppercase or containing dashes.
    const QRegularExpression form(u"^[0-9a-f]{32}$"_s);
    const QString a = ZantoStringUtil::getUUID();
    const QString b = ZantoStringUtil::getUUID();
    EXPECT_TRUE(form.match(a).hasMatch()) << qPrintable(a);
    EXPECT_NE(a, b);
}

TEST(StringUtil, TrimRemovesEndsAndEverySixPerEmSpace)
{
    EXPECT_EQ(ZantoStringUtil::trim(s16(u" \n a\u2006b \t\r\n")), u"ab"_s);
    // U+3000 at the ends is trimmed, but a no-break space inside the text is kept.
    EXPECT_EQ(ZantoStringUtil::trim(s16(u"\u3000中\u00a0文\u3000")), s16(u"中\u00a0文"));
    const QString onlyBlanks = ZantoStringUtil::trim(s16(u"\u2006 \n\u2006"));
    EXPECT_TRUE(onlyBlanks.isEmpty());
    // Text made only of blanks trims to an empty string that is not null.
    EXPECT_FALSE(onlyBlanks.isNull());
    EXPECT_TRUE(ZantoStringUtil::trim(QString()).isNull());
}

TEST(StringUtil, EqualsTreatsNilApart)
{
    EXPECT_TRUE(ZantoStringUtil::equals(QString(), QString()));
    // A null string and an empty string are unequal in either order. Comparison also keeps letter
    // case.
    EXPECT_FALSE(ZantoStringUtil::equals(QString(), u""_s));
    EXPECT_FALSE(ZantoStringUtil::equals(u""_s, QString()));
    EXPECT_TRUE(ZantoStringUtil::equals(u""_s, u""_s));
    EXPECT_FALSE(ZantoStringUtil::equals(u"a"_s, u"A"_s));
}

TEST(StringUtil, CutsCountUnitsAndKeepPairsWhole)
{
    // The text is six UTF-16 units, because the emoji is a surrogate pair.
    const QString text = s16(u"ab😀cd"); // a b D83D DE00 c d
    EXPECT_EQ(ZantoStringUtil::cutString(text, 2), u"ab"_s);
    // A cut of 3 would end between the two halves of the pair. The cut moves back to 2 units
    // instead.
    EXPECT_EQ(ZantoStringUtil::cutString(text, 3), u"ab"_s); // not half an emoji
    EXPECT_EQ(ZantoStringUtil::cutString(text, 4), s16(u"ab😀"));
    EXPECT_EQ(ZantoStringUtil::cutString(text, 6), text);
    EXPECT_EQ(ZantoStringUtil::cutString(text, 99), text);
    // Zero units gives an empty string, and counts past the size give the whole text.
    EXPECT_EQ(ZantoStringUtil::cutString(text, 0), u""_s);
    EXPECT_TRUE(ZantoStringUtil::cutString(QString(), 3).isNull());

    EXPECT_EQ(ZantoStringUtil::cutLastString(text, 2), u"cd"_s);
    // Counting from the end, 3 units would begin on the low surrogate, so only the last two units
    // are kept.
    EXPECT_EQ(ZantoStringUtil::cutLastString(text, 3), u"cd"_s);
    EXPECT_EQ(ZantoStringUtil::cutLastString(text, 4), s16(u"😀cd"));
    EXPECT_EQ(ZantoStringUtil::cutLastString(text, 7), text);
    EXPECT_TRUE(ZantoStringUtil::cutLastString(QString(), 3).isNull());
}

TEST(StringUtil, InputLimitLengths)
{
    struct Case
    {
        const char16_t *text;
        qint64 length;
        qint64 byteLength;
    };
    // byteLength counts an ASCII unit as 1 and any other unit as 2. length is byteLength halved
    // and rounded up: "中 文" is 2+1+2 = 5 bytes and length 3. Text that is all blanks counts 0, yet
    // blanks next to other text do count.
    const Case cases[] = {
        {u"ab", 1, 2},
        {u"abc", 2, 3},
        {u"中文", 2, 4},
        {u"a中", 2, 3},
        {u"a b", 2, 3},
        {u"中 文", 3, 5},
        {u"😀", 2, 4},        // a surrogate pair is two units
        {u"a😀", 3, 5},
        {u"   ", 0, 0},
        {u"\t \u2006\n", 0, 0},
        {u"", 0, 0},
        {u" a ", 2, 3},       // blanks count only beside other text
        {u"\u2006x", 2, 3},   // U+2006 inside counts as a wide unit
    };
    for (const Case &c : cases) {
        const QString text = s16(c.text);
        EXPECT_EQ(ZantoStringUtil::length(text), c.length) << qPrintable(text);
        EXPECT_EQ(ZantoStringUtil::byteLength(text), c.byteLength) << qPrintable(text);
    }
    // Null text has length 0.
    EXPECT_EQ(ZantoStringUtil::length(QString()), 0);
}

TEST(StringUtil, QueryStringMatchesTheNameLiterally)
{
    struct Case
    {
        const char16_t *url;
        const char16_t *name;
        std::optional<QString> value;
    };
    // The name matches the key in any letter case but must equal the whole key, so "xid" does not
    // match "id". Values come back raw: percent escapes stay and a trailing fragment is not cut
    // off. A URL with no '?' is read as a bare query. An empty value is empty, not null. Dots,
    // brackets, stars and bars in the name are matched literally.
    const Case cases[] = {
        {u"http://h/p?x=1&ID=5&y=2", u"id", u"5"_s},
        {u"http://h/p?x=1&id=5", u"ID", u"5"_s},
        {u"x=1&y=2", u"x", u"1"_s},
        {u"http://h/p?a=%20b&c=1", u"a", u"%20b"_s},
        {u"http://h/p?a=1&b=2#frag", u"b", u"2#frag"_s},
        {u"http://h/p?id=", u"id", u""_s},
        {u"http://h/p?id==3", u"id", u"3"_s},
        {u"http://h/p?x=1", u"id", std::nullopt},
        {u"http://h/p?xid=1", u"id", std::nullopt},
        // Names from outside must not act as patterns.
        {u"http://h/p?axb=1", u"a.b", std::nullopt},
        {u"http://h/p?a.b=2", u"a.b", u"2"_s},
        {u"http://h/p?x=1", u".*", std::nullopt},
        {u"http://h/p?x=1", u"(", std::nullopt},
        {u"http://h/p?a(=3", u"a(", u"3"_s},
        {u"http://h/p?x=1", u"x|y", std::nullopt},
        {u"  ", u"x", std::nullopt},
    };
    for (const Case &c : cases) {
        const QString value = ZantoStringUtil::getQueryString(s16(c.url), s16(c.name));
        // Tags any failure with the URL and name of the row.
        SCOPED_TRACE(QStringLiteral("%1 / %2").arg(s16(c.url), s16(c.name)).toStdString());
        // Comparing nullness first keeps a missing key apart from a key whose value is empty.
        EXPECT_EQ(value.isNull(), !c.value.has_value());
        if (c.value)
            EXPECT_EQ(value, *c.value);
    }
    EXPECT_TRUE(ZantoStringUtil::getQueryString(QString(), u"x"_s).isNull());
}

// A NUL followed by digits in a name once became an octal escape of another
// character: the name "\0" "3a." matched "\x03a." in the address and handed
// back a value the address does not hold. The input is the one the link
// fuzzer found (fuzz/corpus/fuzz_link_taps/nul-octal-name), split as the
// fuzzer splits it: the address up to the first NUL, the name after it.
TEST(StringUtil, QueryStringNameIsComparedNotInterpreted)
{
    // The input is used exactly as the existing comment describes. The first byte is dropped, the
    // rest is split at its first NUL, and the size checks make sure the split produced the
    // intended pieces.
    const QByteArray input = QByteArray::fromHex("03 03 61 2e 3d 62 00 00 33 61 2e");
    ASSERT_EQ(input.size(), 11);
    const QByteArray rest = input.mid(1);
    const qsizetype cut = rest.indexOf('\0');
    const QString address = QString::fromUtf8(rest.left(cut));
    const QString name = QString::fromUtf8(rest.mid(cut + 1));
    ASSERT_EQ(name.size(), 4);
    // A name that starts with a NUL followed by digits finds nothing, because it is compared and
    // not expanded.
    EXPECT_TRUE(ZantoStringUtil::getQueryString(address, name).isNull());
    // The control character itself is a name like any other.
    EXPECT_EQ(ZantoStringUtil::getQueryString(address, u"\x03" "a."_s), u"b"_s);

    struct Case
    {
        QString url;
        QString name;
        std::optional<QString> value;
    };
    // Backslash sequences such as \Q, \E and \d are plain key text. An empty pair after '?' is
    // skipped. A null name matches an empty key. Text before the '?' is not searched. The first of
    // two duplicate keys wins. A key with no '=' gives null.
    const Case cases[] = {
        {u"a\x01=1"_s, QString(QChar(0)) + u"1"_s, std::nullopt},
        {u"x=\\Q&\\E=2"_s, u"\\E"_s, u"2"_s},
        {u"x=1&\\d=3"_s, u"\\d"_s, u"3"_s},
        {u"x=1&5=3"_s, u"\\d"_s, std::nullopt},
        {u"?&id=7"_s, u"id"_s, u"7"_s},
        {u"p?=5"_s, QString(), u"5"_s},
        {u"http://h/id=1?id=2"_s, u"id"_s, u"2"_s},
        {u"id=1&id=2"_s, u"id"_s, u"1"_s},
        {u"http://h/p?id"_s, u"id"_s, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 / %2").arg(c.url, c.name).toStdString());
        const QString value = ZantoStringUtil::getQueryString(c.url, c.name);
        EXPECT_EQ(value.isNull(), !c.value.has_value());
        if (c.value)
            EXPECT_EQ(value, *c.value);
    }
}

TEST(StringUtil, QueryParametersSplitRemoveAndAppend)
{
    // Splits the part after '?' at '&' and each pair at its first '=', so "b=x=y" keeps "x=y".
    // Pairs with no separator and empty pairs are dropped. A later duplicate replaces an earlier
    // one, unlike getQueryString, and "a" ends as "3#f".
    const auto params = ZantoStringUtil::parametersWithSeparator(u"="_s, u"&"_s, u"http://h/p?a=1&b=x=y&c&&a=3#f"_s);
    ASSERT_TRUE(params);
    EXPECT_EQ(*params, (QVariantMap{{u"a"_s, u"3#f"_s}, {u"b"_s, u"x=y"_s}}));
    // No '?' gives nullopt, while a '?' with nothing after it gives an empty map.
    EXPECT_FALSE(ZantoStringUtil::parametersWithSeparator(u"="_s, u"&"_s, u"http://h/p"_s));
    EXPECT_EQ(*ZantoStringUtil::parametersWithSeparator(u"="_s, u"&"_s, u"http://h/p?"_s), QVariantMap());
    EXPECT_EQ(*ZantoStringUtil::parametersWithSeparator(u":"_s, u";"_s, u"x?k:v;m:n"_s),
              (QVariantMap{{u"k"_s, u"v"_s}, {u"m"_s, u"n"_s}}));

    struct Case
    {
        const char16_t *url;
        QStringList keys;
        const char16_t *result;
    };
    // The remaining parameters are rebuilt in key order, even when no key is removed. Removing the
    // last one also drops the '?'.
    const Case removals[] = {
        {u"http://h/p?b=2&a=1&c=3", {u"a"_s}, u"http://h/p?b=2&c=3"},
        {u"http://h/p?c=3&b=2", {}, u"http://h/p?b=2&c=3"}, // dictionary order
        {u"http://h/p?a=1", {u"a"_s}, u"http://h/p"},
        {u"http://h/p", {u"a"_s}, u"http://h/p"},
        // Values already in URL form stay as they are, not encoded twice.
        {u"http://h/p?q=a%20b&t=1", {u"t"_s}, u"http://h/p?q=a%20b"},
    };
    for (const Case &c : removals)
        EXPECT_EQ(ZantoStringUtil::urlRemoveParams(s16(c.url), c.keys), s16(c.result)) << qPrintable(s16(c.url));

    // The separator is '?' or '&', depending on whether the base already has a query.
    EXPECT_EQ(ZantoStringUtil::urlAppendParam(u"http://h"_s, u"k"_s, u"v"_s), u"http://h?k=v"_s);
    EXPECT_EQ(ZantoStringUtil::urlAppendParam(u"http://h?a=1"_s, u"k"_s, u"v"_s), u"http://h?a=1&k=v"_s);
    // A blank base comes back unchanged, and a null base in urlAppendParams gives null.
    EXPECT_EQ(ZantoStringUtil::urlAppendParam(u" "_s, u"k"_s, u"v"_s), u" "_s);
    // The map keys are written in sorted order, so b=2 follows a=x.
    EXPECT_EQ(ZantoStringUtil::urlAppendParams(u"http://h"_s, {{u"b"_s, 2}, {u"a"_s, u"x"_s}}), u"http://h?a=x&b=2"_s);
    EXPECT_TRUE(ZantoStringUtil::urlAppendParams(QString(), {{u"a"_s, 1}}).isNull());
}

TEST(StringUtil, EncodeUrlIsFormStyle)
{
    // Form style means a space becomes '+'. The characters * - . _ stay as they are, while '~' and
    // the other reserved characters are percent-encoded. Non-ASCII text is percent-encoded as its
    // UTF-8 bytes.
    EXPECT_EQ(ZantoStringUtil::encodeURL(s16(u"a b*~-._!'();:@&=+$,/?%#[]中")),
              u"a+b*%7E-._%21%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D%E4%B8%AD"_s);
    EXPECT_EQ(ZantoStringUtil::encodeURL(QVariant()), u""_s);
    EXPECT_EQ(ZantoStringUtil::encodeURL(QVariant(5)), u"5"_s);
    EXPECT_EQ(ZantoStringUtil::encodeURL(u""_s), u""_s);

    // Values are encoded and keys are sorted, so n comes before q. An existing query is extended
    // with '&'.
    EXPECT_EQ(ZantoStringUtil::getEncodeURFullUrl(u"http://h"_s, {{u"q"_s, u"a b&c"_s}, {u"n"_s, 5}}),
              u"http://h?n=5&q=a+b%26c"_s);
    EXPECT_EQ(ZantoStringUtil::getEncodeURFullUrl(u"http://h?x=1"_s, {{u"q"_s, u"="_s}}), u"http://h?x=1&q=%3D"_s);
    EXPECT_TRUE(ZantoStringUtil::getEncodeURFullUrl(QString(), {{u"q"_s, 1}}).isNull());
}

TEST(StringUtil, RandomNumberStaysInRange)
{
    QSet<int> seen;
    // All 400 draws must stay inside [3, 5], and together they must reach all three values.
    for (int i = 0; i < 400; ++i) {
        const int n = ZantoStringUtil::getRandomNumber(3, 5);
        ASSERT_GE(n, 3);
        ASSERT_LE(n, 5);
        seen.insert(n);
    }
    EXPECT_EQ(seen.size(), 3);
    EXPECT_EQ(ZantoStringUtil::getRandomNumber(7, 7), 7);
    // When max is below min, the result is min.
    EXPECT_EQ(ZantoStringUtil::getRandomNumber(0, -1), 0); // empty range, no division by zero
    // The full int span is only called. The test checks no result, so only completing the call
    // matters here.
    ZantoStringUtil::getRandomNumber(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}

TEST(StringUtil, FirstLetter)
{
    // Leading blanks, including U+2006, are skipped and ASCII is uppercased. An emoji comes back
    // as its whole surrogate pair.
    EXPECT_EQ(ZantoStringUtil::getFirstLetter(u"  abc"_s), u"A"_s);
    EXPECT_EQ(ZantoStringUtil::getFirstLetter(s16(u"\u2006中文")), s16(u"中"));
    EXPECT_EQ(ZantoStringUtil::getFirstLetter(s16(u"😀x")), s16(u"😀"));
    EXPECT_TRUE(ZantoStringUtil::getFirstLetter(u" \n"_s).isNull());
    EXPECT_TRUE(ZantoStringUtil::getFirstLetter(QString()).isNull());
}

TEST_F(StringUtilTest, ParseJsonAcceptsObjectsAndArraysOnly)
{
    // The 19-digit id is above 2^53, so it must stay an integer and never pass through a double.
    // JSON null becomes a Nullptr variant.
    const QVariant object = ZantoStringUtil::parseJSON(
        u"{\"id\":1234567890123456789,\"t\":1700000000000,\"s\":\"中\",\"n\":null,\"a\":[1,{\"b\":true}]}"_s);
    ASSERT_EQ(object.typeId(), QMetaType::QVariantMap);
    const QVariantMap map = object.toMap();
    EXPECT_EQ(map.value(u"id"_s).toLongLong(), 1234567890123456789);
    EXPECT_EQ(map.value(u"t"_s).toLongLong(), 1700000000000);
    EXPECT_EQ(map.value(u"s"_s).toString(), s16(u"中"));
    EXPECT_EQ(map.value(u"n"_s).typeId(), QMetaType::Nullptr);
    EXPECT_EQ(map.value(u"a"_s).toList().at(1).toMap().value(u"b"_s), QVariant(true));

    const QVariant array = ZantoStringUtil::parseJSON(u" [1,2] "_s);
    EXPECT_EQ(array.toList(), (QVariantList{1, 2}));
    // Successful parses write nothing to the log.
    EXPECT_TRUE(logs().isEmpty());

    // nil is nil without a word.
    EXPECT_FALSE(ZantoStringUtil::parseJSON(QString()).isValid());
    EXPECT_FALSE(ZantoStringUtil::parseJSON(QVariant()).isValid());
    EXPECT_TRUE(logs().isEmpty());

    // What cannot be used is nil and leaves one line each.
    const QString rejected[] = {u"5"_s, u"\"x\""_s, u"{\"a\":"_s, u""_s, u"[1] x"_s, u"{'a':1}"_s};
    for (const QString &text : rejected)
        EXPECT_FALSE(ZantoStringUtil::parseJSON(text).isValid()) << qPrintable(text);
    EXPECT_FALSE(ZantoStringUtil::parseJSON(QByteArray("{\"a\":\"\xff\xfe\"}")).isValid());
    EXPECT_FALSE(ZantoStringUtil::parseJSON(QVariant(42)).isValid());
    const QStringList lines = logs();
    // Each refusal writes one line: six from the table plus the invalid bytes and the integer
    // variant.
    ASSERT_EQ(lines.size(), std::size(rejected) + 2);
    for (const QString &line : lines)
        EXPECT_TRUE(line.contains(u"JSON字符串转成对象出错，原因："_s)) << qPrintable(line);
    // Entries are newest first, so index 1 is the line from the invalid UTF-8 byte array.
    EXPECT_TRUE(lines.at(1).contains(u"UTF-8"_s)) << qPrintable(lines.at(1));

    // Bytes and text of the same JSON agree.
    EXPECT_EQ(ZantoStringUtil::parseJSON(QByteArray("{\"k\":\"\xe4\xb8\xad\"}")),
              ZantoStringUtil::parseJSON(s16(u"{\"k\":\"中\"}")));
    // parseJSONDocument yields an optional-like document that is tested before being dereferenced.
    const auto doc = ZantoStringUtil::parseJSONDocument(u"{\"k\":1}"_s);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->object().value(u"k"_s).toInteger(), 1);
}

TEST_F(StringUtilTest, StringListWrittenDirectlyMatchesTheJsonWriter)
{
    // The direct form and the writer's must agree byte for byte, also where
    // the direct form gives way to the writer.
    const QList<QStringList> lists{
        {},
        {u"qevSingleChat"_s},
        {u"groupChat"_s, u"tag 2/x~"_s, u""_s},
        {u"q\"uote"_s},
        {u"back\\slash"_s, u"plain"_s},
        {u"line\nbreak\t\x01"_s},
        {s16(u"中文"), u"plain"_s},
        {QString(QChar(0x7f))},
        {QString(QChar(0xd800))},
    };
    for (const QStringList &list : lists) {
        EXPECT_EQ(ZantoStringUtil::toJSONArrayString(list),
                  ZantoStringUtil::toJSONString(QJsonArray::fromStringList(list)))
            << qPrintable(list.join(u'|'));
    }
    QByteArray out("x");
    // appendPlainJSONString returns false for text that needs escaping and leaves the buffer as it
    // was. A refused direct write therefore leaves no partial output behind.
    EXPECT_FALSE(ZantoStringUtil::appendPlainJSONString(out, u"a\"b"));
    EXPECT_EQ(out, "x");
}

TEST_F(StringUtilTest, ToJsonStringIsCompactAndRefusesWhatJsonCannotHold)
{
    // Invalid input gives an empty, non-null string and writes no log line.
    EXPECT_EQ(ZantoStringUtil::toJSONString(QVariant()), u""_s);
    EXPECT_FALSE(ZantoStringUtil::toJSONString(QVariant()).isNull());
    EXPECT_TRUE(logs().isEmpty());

    const QVariantMap body{{u"msgType"_s, 1},
                           {u"msgText"_s, s16(u"中 \"x\"")},
                           {u"sendTime"_s, qlonglong(1700000000000)},
                           {u"atUserIds"_s, QStringList{u"all"_s}},
                           {u"ratio"_s, 0.5}};
    const QString json = ZantoStringUtil::toJSONString(body);
    // The output is compact and its keys are sorted. The millisecond time stays an integer and the
    // quotes are escaped.
    EXPECT_EQ(json, s16(u"{\"atUserIds\":[\"all\"],\"msgText\":\"中 \\\"x\\\"\",\"msgType\":1,\"ratio\":0.5,"
                        u"\"sendTime\":1700000000000}"));
    EXPECT_EQ(ZantoStringUtil::parseJSON(json).toMap().value(u"sendTime"_s).toLongLong(), 1700000000000);
    EXPECT_EQ(ZantoStringUtil::toJSONString(QVariantList{1, u"a"_s}), u"[1,\"a\"]"_s);
    EXPECT_EQ(ZantoStringUtil::toJSONString(QJsonObject{{u"a"_s, 1}}), u"{\"a\":1}"_s);
    EXPECT_TRUE(logs().isEmpty());

    const QVariantMap withDate{{u"when"_s, QDateTime::currentDateTime()}};
    // A date has no JSON form, so the result is empty and one DEBUG line is logged.
    EXPECT_EQ(ZantoStringUtil::toJSONString(withDate), u""_s);
    ASSERT_EQ(logs().size(), 1);
    EXPECT_TRUE(logs().first().contains(u"[DEBUG] 对象转成JSON字符串出错，原因："_s)) << qPrintable(logs().first());

    EXPECT_EQ(ZantoStringUtil::toJSONString(QVariant(u"text"_s)), u""_s);
    EXPECT_EQ(ZantoStringUtil::toJSONString(QVariantList{std::nan("")}), u""_s);
    // A bare string and a NaN each add one more line, making three in total.
    EXPECT_EQ(logs().size(), 3);
}
