/*
 * Checks the ZantoValidators predicates. Blank text covers ordinary whitespace, U+2006 and U+3000
 * but not the zero-width space. The emptiness checks accept Qt variant containers, string lists
 * and JSON containers. Two URL checks are deliberately different: a loose prefix test and a strict
 * test of scheme and host. The remaining checks cover numeric text and two platform flags.
 */
#include "Core/ZantoValidators.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

TEST(Validators, BlankTextIncludesLineBreaksAndSixPerEmSpaces)
{
    // Each pair holds input text and whether it counts as blank. isNotEmpty must always be the
    // exact opposite.
    const std::pair<QString, bool> cases[] = {
        {QString(), true},
        {u""_s, true},
        {u" \t\r\n"_s, true},
        {QString::fromUtf16(u"\u2006\u2006 \n\u2006"), true},
        {QString::fromUtf16(u"\u3000"), true},
        {u" a "_s, false},
        {QString::fromUtf16(u"\u2006中"), false},
        {QString::fromUtf16(u"\u200b"), false}, // zero-width space is not white space
    };
    for (const auto &[text, blank] : cases) {
        EXPECT_EQ(ZantoValidators::isEmpty(text), blank) << qPrintable(text);
        EXPECT_EQ(ZantoValidators::isNotEmpty(text), !blank) << qPrintable(text);
    }
}

TEST(Validators, Collections)
{
    EXPECT_TRUE(ZantoValidators::isEmptyArray(QVariantList()));
    // A list that holds only an invalid variant or an empty string still counts as non-empty.
    EXPECT_TRUE(ZantoValidators::isNotEmptyArray(QVariantList{QVariant()}));
    EXPECT_TRUE(ZantoValidators::isEmptyArray(QJsonArray()));
    EXPECT_TRUE(ZantoValidators::isNotEmptyArray(QStringList{u""_s}));
    EXPECT_TRUE(ZantoValidators::isEmptyDictionary(QVariantMap()));
    EXPECT_FALSE(ZantoValidators::isEmptyDictionary(QJsonObject{{u"a"_s, 1}}));
}

TEST(Validators, HttpUrlTests)
{
    // The prefix test, as used to tell an address from a bundle image name.
    EXPECT_TRUE(ZantoValidators::isHttpUrl(u"http://h/a.png"_s));
    EXPECT_TRUE(ZantoValidators::isHttpUrl(u"https://h/a.png"_s));
    EXPECT_TRUE(ZantoValidators::isHttpUrl(u"httpfoo"_s));
    EXPECT_FALSE(ZantoValidators::isHttpUrl(u"HTTP://h"_s));
    EXPECT_FALSE(ZantoValidators::isHttpUrl(u"icon_back"_s));
    EXPECT_FALSE(ZantoValidators::isHttpUrl(QString()));

    // The strict test for whatever gets loaded.
    EXPECT_TRUE(ZantoValidators::isHttpOrHttpsUrl(u"http://h/a"_s));
    // The strict test accepts the scheme in any case and allows a port. It requires http or https
    // and a host, so file, javascript, a missing host and a bare path are all rejected.
    EXPECT_TRUE(ZantoValidators::isHttpOrHttpsUrl(u"HTTPS://h:8443/a?b=1"_s));
    EXPECT_FALSE(ZantoValidators::isHttpOrHttpsUrl(u"httpfoo:x"_s));
    EXPECT_FALSE(ZantoValidators::isHttpOrHttpsUrl(u"file:///etc/passwd"_s));
    EXPECT_FALSE(ZantoValidators::isHttpOrHttpsUrl(u"javascript:alert(1)"_s));
    EXPECT_FALSE(ZantoValidators::isHttpOrHttpsUrl(u"http:///nohost"_s));
    EXPECT_FALSE(ZantoValidators::isHttpOrHttpsUrl(u"/local/path"_s));
    EXPECT_FALSE(ZantoValidators::isHttpOrHttpsUrl(QString()));
}

TEST(Validators, NumericAndPlatformAnswers)
{
    // Surrounding spaces are allowed, and a sign and an exponent are accepted. Trailing letters,
    // empty text and null fail.
    EXPECT_TRUE(ZantoValidators::isNumeric(u" 12.5 "_s));
    EXPECT_TRUE(ZantoValidators::isNumeric(u"-3e2"_s));
    EXPECT_FALSE(ZantoValidators::isNumeric(u"12a"_s));
    EXPECT_FALSE(ZantoValidators::isNumeric(u""_s));
    EXPECT_FALSE(ZantoValidators::isNumeric(QString()));
    // Both flags are expected to be false in this test build.
    EXPECT_FALSE(ZantoValidators::isEmojiInputMode());
    EXPECT_FALSE(ZantoValidators::is32bit());
}
