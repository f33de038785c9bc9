/*
 * Checks that ZantoLinkScanner::scanCommonLinks returns exactly the matches, by start and length,
 * that scanCommonLinksByExpression finds with the regular expression, and that the scanner's
 * patterns equal ZantoRichData's. Fixed edge cases, three thousand random texts built from link
 * fragments and long repeated texts all go through expectSameAsExpression, which prints both match
 * lists on a mismatch.
 */
#include "Widgets/ZantoRichData.h"
#include "Widgets/internal/ZantoLinkScanner.h"
#include "support/TestSupport.h"

#include <QtCore/QRandomGenerator>

using namespace Qt::Literals::StringLiterals;

namespace {

// Writes each match as start+length, so matches at 0 of length 4 and at 5 of length 6 read "0+4
// 5+6".
QString describe(const QList<ZantoLinkMatch> &matches)
{
    QStringList parts;
    for (const ZantoLinkMatch &m : matches)
        parts.append(u"%1+%2"_s.arg(m.start).arg(m.length));
    return parts.join(u' ');
}

void expectSameAsExpression(const QString &text)
{
    const QList<ZantoLinkMatch> fast = ZantoLinkScanner::scanCommonLinks(text);
    const QList<ZantoLinkMatch> reference = ZantoLinkScanner::scanCommonLinksByExpression(text);
    EXPECT_EQ(fast, reference) << "text: " << text.toStdString() << "\nscan: " << describe(fast).toStdString()
                               << "\nexpression: " << describe(reference).toStdString();
}

// Appends whole pieces until the text is long enough, then cuts it, so ("a.", 5) gives "a.a.a".
QString repeated(const QString &piece, int length)
{
    QString text;
    while (text.size() < length)
        text += piece;
    return text.left(length);
}

} // namespace

TEST(LinkScanner, PatternsAreTheMessageFormatsOwn)
{
    // The web-address expression as the format writes it, character for
    // character; the scan splits it into its two alternatives.
    const QString written =
        uR"((((?i)(?:(?:https?|ftp):\/\/)?[a-zA-Z0-9\.\-]+\.([a-zA-Z]{2,4})(:\d+)?(/[a-zA-Z0-9\.\-~!@#$%^&*+?:_/=<>]*)?)|(www.[a-zA-Z0-9\.\-]+\.([a-zA-Z]{2,4})(:\d+)?|(?:(?:https?|ftp):\/\/)?(?:(?:25[0-5]|2[0-4][0-9]|[0-1][0-9]{2}|[1-9][0-9]|[1-9])\.(?:25[0-5]|2[0-4][0-9]|[0-1][0-9]{2}|[1-9][0-9]|[1-9]|0)\.(?:25[0-5]|2[0-4][0-9]|[0-1][0-9]{2}|[1-9][0-9]|[1-9]|0)\.(?:25[0-5]|2[0-4][0-9]|[0-1][0-9]{2}|[1-9][0-9]|[0-9])))(?:\:\d{1,5})?(\/(?:(?:[a-zA-Z0-9\;\/\?\:\@\&\=\#\~\-\.\+\!\*\'\(\)\,\_])|(?:\%[a-fA-F0-9]{2}))*)?))"_s;
    // The scanner's exposed pattern and ZantoRichData's web-address expression must both equal
    // this text exactly.
    EXPECT_EQ(ZantoLinkPatterns::url().toStdString(), written.toStdString());
    EXPECT_EQ(ZantoRichData::kURLRegularExpression().pattern().toStdString(), written.toStdString());
    // The common expression is the e-mail, phone and web patterns joined by "|" in that order; at
    // any one position the engine tries the alternatives in this order.
    EXPECT_EQ(ZantoRichData::kCommonRegularExpression().pattern(),
              ZantoLinkPatterns::email() + u'|' + ZantoLinkPatterns::phone() + u'|' + written);
}

TEST(LinkScanner, SameMatchesAsTheExpressionOnEdgeCases)
{
    // Each group probes one part of the expression at its boundaries; the last two texts hold
    // unpaired surrogates.
    const QStringList texts{
        u""_s, u"a"_s, u"a.cn"_s, u"a.c"_s, u".cn"_s, u"-.cn"_s, u"a..cn"_s, u"a.cn.x"_s, u"a.c.d.e.fg"_s,
        u"report.txt已发"_s, u"版本1.2.3，价格3.14"_s,
        // Schemes, the case-folded "s" and "k" the engine also accepts.
        u"http://a.com"_s, u"HTTPS://A.COM/x?y=1"_s, u"httpſ://a.com"_s, u"ftp://x.org:21/a"_s, u"http://"_s,
        u"xhttp://a.com"_s, u"https:/a.com"_s, u"httpsx://a.com"_s, u"a.\u212Aa"_s, u"b.ſt"_s,
        // www with any character after it.
        u"www.qq.com"_s, u"wwwxqq.com"_s, u"www。qq.com"_s, u"www\nqq.com"_s, u"www😀qq.com"_s,
        u"wwww.a.bc"_s, u"www.a"_s, u"www"_s, u"Www.Example.COM:8080/p"_s,
        // Dotted addresses.
        u"192.168.1.20:8080/x"_s, u"0.1.1.1"_s, u"10.0.0.1"_s, u"256.1.1.1"_s, u"255.255.255.255"_s,
        u"1.2.3"_s, u"1.2.3.x"_s, u"1234.1.1.1"_s, u"01.1.1.1"_s, u"001.02.3.4"_s, u"1.1.1.1234"_s,
        u"http://1.2.3.4/a%20b"_s, u"ftp://999.1.1.1"_s, u"1.1.1.11.1.1.11.1.1.1"_s, u"1.01.1.1"_s,
        // E-mail addresses.
        u"a@b.cn"_s, u"a@b.c"_s, u"a@b"_s, u"@b.cn"_s, u"a@@b.cn"_s, u"a.b@c.d.ee"_s, u"%+_@x-y.com"_s,
        u"13800138000a@b.cn"_s, u"x@a.b.c.d.e.f"_s, u"a@b.cn@c.de"_s, u"a@1.2.3.4"_s, u"hello@world"_s,
        // Phone numbers, also full-width and outside the basic plane.
        u"0755-12345678"_s, u"123-1234567"_s, u"12-1234567"_s, u"12345-1234567"_s, u"123456"_s,
        u"1234567"_s, u"１２３４５６７８"_s, u"𝟏𝟐𝟑𝟒𝟓𝟔𝟕"_s, u"123-𝟏𝟐𝟑𝟒𝟓𝟔𝟕"_s, u"1234-123456"_s,
        // Mixed, adjacent and overlapping candidates.
        u"a@b.cn 13800138000，www.qq.com"_s, u"http://x.com/a@b.cn"_s, u"1234567.com"_s, u"a.com1234567"_s,
        u"www.1.2.3.4"_s, u"1.2.3.4.com"_s, u"a.b@c.com"_s, u"ab.cd@ef"_s, u"$1$a.cn$2$"_s,
        // Not valid UTF-16: left to the engine.
        u"a.cn "_s + QChar(0xD800) + u" b.cn"_s, QString(QChar(0xDC00)) + u"www.qq.com"_s};
    for (const QString &text : texts)
        expectSameAsExpression(text);
}

TEST(LinkScanner, SameMatchesAsTheExpressionOnRandomTexts)
{
    // Pieces that make links and almost-links, joined at random.
    const QStringList pieces{u"a"_s, u"Z"_s, u"w"_s, u"www"_s, u"."_s, u"-"_s, u"@"_s, u"1"_s, u"9"_s,
                             u"25"_s, u"0"_s, u":"_s, u"/"_s, u"//"_s, u"http"_s, u"s"_s, u"ftp"_s,
                             u"com"_s, u"cn"_s, u" "_s, u"中"_s, u"$"_s, u"%2F"_s, u"?"_s, u"_"_s,
                             u"１"_s, u"😀"_s, u"ſ"_s, u"\n"_s, u"#"_s};
    // A fixed seed makes every run check the same texts, so a failure can be reproduced.
    QRandomGenerator random(20261214);
    for (int round = 0; round < 3000; ++round) {
        QString text;
        // Each text has from zero to 39 pieces.
        const int count = int(random.bounded(40));
        for (int i = 0; i < count; ++i)
            text += pieces.at(int(random.bounded(pieces.size())));
        expectSameAsExpression(text);
        // Stops after the first mismatching text rather than reporting the same difference
        // thousands of times.
        if (HasFailure())
            break;
    }
}

// Each piece is repeated to 3000 characters; repeated may cut the last copy of a piece short.
TEST(LinkScanner, SameMatchesOnLongRunsOfOneShape)
{
    // The texts that cost the expression the square of their length, at a
    // size the expression still answers quickly.
    for (const QString &piece : {u"a."_s, u"$1$"_s, u"1.1.1.1"_s, u"www"_s, u"a"_s, u"1"_s, u"a@"_s,
                                 u"http://"_s, u"999.999."_s, u"a.com "_s, u"x@a.b"_s})
        expectSameAsExpression(repeated(piece, 3000));
    expectSameAsExpression(repeated(u"a."_s, 3000) + u"com"_s);
    expectSameAsExpression(u"www."_s + repeated(u"a."_s, 3000));
}
