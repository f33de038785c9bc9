/*
 * Checks how ZantoRichData turns message text into attributed text: phone numbers, e-mail and web
 * addresses become highlighted links, emotion codes and colour emoji become picture attachments,
 * and link tags become custom links, before the result is laid out. A parameterised table runs
 * each Case through layoutWithText. It compares the displayed string and the attachment count,
 * then taps every highlight in text order and matches the notifications a LinkSpy catches from the
 * default notification center. The remaining tests cover defaults and detection switches, link
 * parameters and colours, styling of attributed input, row-limited truncation, emoji pictures,
 * bounding size, geometric taps and drawing, and a tap made after the model is destroyed.
 */
#include "Platform/NotificationCenter.h"
#include "Widgets/ZantoRichData.h"
#include "support/TestSupport.h"

#include <QtGui/QFontInfo>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtGui/QTextLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

// One expected highlight: the text it covers and the type and value its tap should post.
struct Link
{
    QString shown;      // the highlighted text as displayed
    int linkType;       // posted "linkType"
    QString linkValue;  // posted "linkValue" (== shown when empty)
};

// One table row: the input, whether link tags are parsed, and the expected displayed string, links
// and attachment count. The default of 0 attachments lets rows without pictures omit the field.
struct Case
{
    const char *name;
    QString text;
    bool customLinks;          // disableLink NO
    QString displayed;         // text after the detections (U+FFFC per emotion)
    QList<Link> links;
    int attachments = 0;
};

// Collects ZantoClickLinkNotification while alive.
class LinkSpy
{
public:
    // Turns the object of each notification received into a map and appends it to posted. The
    // lambda captures this, so the observer has to be removed before the spy is destroyed, which
    // the destructor does with the stored token.
    LinkSpy()
    {
        m_token = ZantoPlatform::NotificationCenter::defaultCenter().addObserver(
            ZantoClickLinkNotification(), nullptr,
            [this](const ZantoPlatform::Notification &n) { posted.append(n.object.toMap()); });
    }
    ~LinkSpy() { ZantoPlatform::NotificationCenter::defaultCenter().removeObserver(m_token); }
    QList<QVariantMap> posted;

private:
    // Holds the handle returned by addObserver; the destructor needs it to unregister.
    ZantoPlatform::NotificationCenter::Token m_token = 0;
};

// Every highlight of the laid-out text, in text order: {start, length}.
QList<std::pair<int, int>> highlightRanges(const ZantoAttributedText &text)
{
    QList<std::pair<int, int>> ranges;
    for (int pos = 0; pos < text.length();) {
        const auto range = text.highlightRangeAt(pos);
        if (range.first < 0) {
            ++pos;
            continue;
        }
        ranges.append(range);
        pos = range.first + range.second;
    }
    return ranges;
}

// The placeholder character that stands in the displayed string for each attachment, such as an
// emotion picture.
const QString kObj = QString(QChar::ObjectReplacementCharacter);

// Lets GoogleTest print a failing case by its name instead of dumping its fields.
void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

} // namespace

class RichDataLinkTable : public ZantoTestCase, public ::testing::WithParamInterface<Case>
{
};

// The bounds are 300 wide and very tall, so no case is truncated. Links are parsed only when the
// case asks for custom links. The spy starts after layout, so it records only the taps made below,
// in the same order as c.links.
TEST_P(RichDataLinkTable, HighlightsAndTapsPostTheLink)
{
    const Case &c = GetParam();
    ZantoRichData data;
    data.setBoundsSize(QSizeF(300, 10000));
    data.setDisableLink(!c.customLinks);
    data.layoutWithText(c.text);

    const ZantoAttributedText &result = data.resultAttributedText();
    EXPECT_EQ(result.string(), c.displayed);
    EXPECT_EQ(data.originalText(), c.text);
    EXPECT_EQ(result.attachmentCount(), c.attachments);

    const auto ranges = highlightRanges(result);
    // The range count is asserted first, because the loop below indexes c.links by range.
    ASSERT_EQ(ranges.size(), c.links.size()) << qPrintable(result.string());
    LinkSpy spy;
    for (int i = 0; i < ranges.size(); ++i) {
        const auto [start, length] = ranges[i];
        EXPECT_EQ(result.string().mid(start, length), c.links[i].shown);
        const ZantoTextHighlight *highlight = result.highlight(result.highlightIdAt(start));
        ASSERT_NE(highlight, nullptr);
        highlight->tapAction(result.string(), start, length);
    }
    ASSERT_EQ(spy.posted.size(), c.links.size());
    for (int i = 0; i < c.links.size(); ++i) {
        EXPECT_EQ(spy.posted[i].value(u"linkType"_s).toInt(), c.links[i].linkType) << i;
        // An empty expected value means the posted value should equal the highlighted text itself.
        const QString value = c.links[i].linkValue.isEmpty() ? c.links[i].shown : c.links[i].linkValue;
        EXPECT_EQ(spy.posted[i].value(u"linkValue"_s).toString(), value) << i;
        EXPECT_FALSE(spy.posted[i].contains(u"controller"_s));
    }
}

// As the rows show, linkType is 0 for e-mail, 1 for a web address, 2 for a phone number and 3 for
// a link tag. Six digits are not a phone number but seven are. Known $n$ codes become one
// placeholder each, while unknown codes stay text. Link tags are stripped only when links are
// enabled, and they then win over the address they wrap.
INSTANTIATE_TEST_SUITE_P(
    Texts, RichDataLinkTable,
    ::testing::Values(
        Case{"PhoneFourHyphenEight", u"请拨打0755-12345678谢谢"_s, false, u"请拨打0755-12345678谢谢"_s,
             {{u"0755-12345678"_s, 2, {}}}},
        Case{"PhoneSixDigitsAreNot", u"验证码123456，工号1234567"_s, false, u"验证码123456，工号1234567"_s,
             {{u"1234567"_s, 2, {}}}},
        Case{"PhoneFullWidthDigits", u"电话１２３４５６７８"_s, false, u"电话１２３４５６７８"_s,
             {{u"１２３４５６７８"_s, 2, {}}}},
        Case{"EmailWinsWhole", u"发到zhang.san@mail.qq.com好吗"_s, false, u"发到zhang.san@mail.qq.com好吗"_s,
             {{u"zhang.san@mail.qq.com"_s, 0, {}}}},
        Case{"WwwWithPathAndQuery", u"看看www.example.com/path/a.html?q=1&r=2吧"_s, false,
             u"看看www.example.com/path/a.html?q=1&r=2吧"_s, {{u"www.example.com/path/a.html?q=1&r=2"_s, 1, {}}}},
        Case{"SchemeAndPort", u"打开https://im.example.cn:8443/chat?id=9。"_s, false,
             u"打开https://im.example.cn:8443/chat?id=9。"_s, {{u"https://im.example.cn:8443/chat?id=9"_s, 1, {}}}},
        Case{"DottedIPv4", u"服务器在192.168.1.20:8080/x上"_s, false, u"服务器在192.168.1.20:8080/x上"_s,
             {{u"192.168.1.20:8080/x"_s, 1, {}}}},
        // Whole-text classification: an "@" in a path keeps it a web address.
        Case{"UrlHoldingAnAt", u"http://x.com/a@b.cn"_s, false, u"http://x.com/a@b.cn"_s,
             {{u"http://x.com/a@b.cn"_s, 1, {}}}},
        Case{"SeveralInARow", u"a@b.cn 13800138000，www.qq.com"_s, false, u"a@b.cn 13800138000，www.qq.com"_s,
             {{u"a@b.cn"_s, 0, {}}, {u"13800138000"_s, 2, {}}, {u"www.qq.com"_s, 1, {}}}},
        Case{"DigitsBeforeAnAddressJoinIt", u"13800138000a@b.cn"_s, false, u"13800138000a@b.cn"_s,
             {{u"13800138000a@b.cn"_s, 0, {}}}},
        // Looks like a link but is none: versions, decimals, a bare "@",
        // a host without a top-level domain.
        Case{"LooksLikeButIsNot", u"版本1.2.3，价格3.14，@张三，hello@world，localhost:80"_s, false,
             u"版本1.2.3，价格3.14，@张三，hello@world，localhost:80"_s, {}},
        // A file name is no web address, though the pattern takes any name.tld.
        Case{"FileNameIsNoAddress", u"附件report.txt已发"_s, false, u"附件report.txt已发"_s, {}},
        Case{"FileNamesAreNoAddresses", u"打开index.html和readme.md"_s, false, u"打开index.html和readme.md"_s, {}},
        // What is highlighted is what a tap opens: a look-alike letter starts
        // the host, with its scheme or without.
        Case{"LookAlikeHostWhole", u"看http://\u0430pple.com/吧"_s, false, u"看http://\u0430pple.com/吧"_s,
             {{u"http://\u0430pple.com/"_s, 1, {}}}},
        Case{"LookAlikeHostWithoutScheme", u"访问 \u0430pple.com"_s, false, u"访问 \u0430pple.com"_s,
             {{u"\u0430pple.com"_s, 1, {}}}},
        Case{"ClosingBracketOutsideStaysOut", u"(见 http://10.1.2.3/a)"_s, false, u"(见 http://10.1.2.3/a)"_s,
             {{u"http://10.1.2.3/a"_s, 1, {}}}},
        Case{"BracketsInAPathStay", u"看https://en.wikipedia.org/wiki/Foo_(bar)_baz页"_s, false,
             u"看https://en.wikipedia.org/wiki/Foo_(bar)_baz页"_s,
             {{u"https://en.wikipedia.org/wiki/Foo_(bar)_baz"_s, 1, {}}}},
        Case{"InternationalNumber", u"电话+86 138-0013-8000，谢谢"_s, false, u"电话+86 138-0013-8000，谢谢"_s,
             {{u"+86 138-0013-8000"_s, 2, {}}}},
        Case{"ArabicIndicDigits", u"رقم \u0660\u0661\u0662\u0663\u0664\u0665\u0666\u0667"_s, false,
             u"رقم \u0660\u0661\u0662\u0663\u0664\u0665\u0666\u0667"_s,
             {{u"\u0660\u0661\u0662\u0663\u0664\u0665\u0666\u0667"_s, 2, {}}}},
        Case{"TwoEmotionCodes", u"你好$1$世界$12$！"_s, false, u"你好"_s + kObj + u"世界"_s + kObj + u"！"_s, {}, 2},
        // Codes outside the emotion table stay text.
        Case{"UnknownEmotionStaysText", u"付$999$或$5"_s, false, u"付$999$或$5"_s, {}, 0},
        Case{"LinkTagLiteralWhenOff", u"点<link>这里</link>查看"_s, false, u"点<link>这里</link>查看"_s, {}},
        Case{"LinkTagWithoutAttributes", u"点<link>这里</link>查看"_s, true, u"点这里查看"_s, {{u"这里"_s, 3, {}}}},
        Case{"TwoLinkTags", u"<link>甲</link>和<link param={\"a\":1}>乙</link>"_s, true, u"甲和乙"_s,
             {{u"甲"_s, 3, {}}, {u"乙"_s, 3, {}}}},
        // The picture replaces its code with attributes of its own: the link
        // keeps the text around it.
        Case{"EmotionInsideLink", u"<link>看$2$</link>"_s, true, u"看"_s + kObj, {{u"看"_s, 3, {}}}, 1},
        Case{"LinkAroundAnAddress", u"<link>www.qq.com</link>"_s, true, u"www.qq.com"_s, {{u"www.qq.com"_s, 3, {}}}},
        Case{"MarkupIsText", u"<b>x</b> & &lt;"_s, false, u"<b>x</b> & &lt;"_s, {}}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

class RichDataTest : public ZantoTestCase
{
};

// Valid object JSON in param sets the link colour and is posted as linkParam. A tag without param,
// malformed JSON and an array all fall back to the default link colour (0, 160, 233) and post no
// linkParam. Positions 0, 2, 4 and 6 are the first characters of the four two-character links.
TEST_F(RichDataTest, CustomLinkParameterAndColour)
{
    ZantoRichData data;
    data.setBoundsSize(QSizeF(300, 1000));
    data.setDisableLink(false);
    data.layoutWithText(u"<link param={\"linkColor\":\"#ff0000\",\"k\":1}>红色</link>"
                        u"<link>默认</link><link param={bad>坏的</link><link param=[1,2]>数组</link>"_s);
    const ZantoAttributedText &text = data.resultAttributedText();
    ASSERT_EQ(text.string(), u"红色默认坏的数组"_s);
    EXPECT_EQ(text.formatAt(0).foreground().color(), QColor(255, 0, 0));
    EXPECT_EQ(text.formatAt(2).foreground().color(), QColor(0, 160, 233));
    EXPECT_EQ(text.formatAt(4).foreground().color(), QColor(0, 160, 233));
    EXPECT_EQ(text.formatAt(6).foreground().color(), QColor(0, 160, 233));

    LinkSpy spy;
    for (int pos : {0, 2, 4, 6}) {
        const auto [start, length] = text.highlightRangeAt(pos);
        text.highlight(text.highlightIdAt(pos))->tapAction(text.string(), start, length);
    }
    ASSERT_EQ(spy.posted.size(), 4);
    EXPECT_EQ(spy.posted[0].value(u"linkParam"_s).toMap(),
              (QVariantMap{{u"linkColor"_s, u"#ff0000"_s}, {u"k"_s, 1}}));
    for (int i = 1; i < 4; ++i)
        EXPECT_FALSE(spy.posted[i].contains(u"linkParam"_s)) << i;
    EXPECT_EQ(spy.posted[1].value(u"linkValue"_s).toString(), u"默认"_s);
}

// With no colour in the tag, the colour set through setCustomLinkColor replaces the default link
// colour.
TEST_F(RichDataTest, CustomLinkColourFallsBackToCustomLinkColor)
{
    ZantoRichData data;
    data.setDisableLink(false);
    data.setCustomLinkColor(QColor(0x12, 0x34, 0x56));
    data.layoutWithText(u"<link>a</link><link param={\"linkColor\":\"red\"}>b</link>"_s);
    EXPECT_EQ(data.resultAttributedText().formatAt(0).foreground().color(), QColor(0x12, 0x34, 0x56));
    // A colour text that is not "#rrggbb" becomes white, as the colour helper
    // converts it.
    EXPECT_EQ(data.resultAttributedText().formatAt(1).foreground().color(), QColor(Qt::white));
}

// Links are disabled by default, while the other detections start enabled. The expected key list
// follows the digit prefixes of the keys. The @ pattern takes letters, digits, underscores and
// hyphens and stops at "!", while the # pattern captures the topic between its two marks in group
// 1.
TEST_F(RichDataTest, DefaultsAndEightExpressions)
{
    ZantoRichData data;
    EXPECT_EQ(QFontInfo(data.font()).pixelSize(), 15);
    EXPECT_EQ(data.textColor(), QColor(Qt::black));
    EXPECT_DOUBLE_EQ(data.lineSpacing(), 4.0);
    EXPECT_EQ(data.maximumNumberOfRows(), 0);
    EXPECT_TRUE(data.disableLink());
    EXPECT_FALSE(data.disableThreeCommon());
    EXPECT_FALSE(data.disableEmotion());
    EXPECT_FALSE(data.disableRichText());
    EXPECT_FALSE(data.customLinkColor().isValid());
    EXPECT_EQ(data.layout(), nullptr);
    const QStringList keys{u"0_email"_s, u"1_url"_s, u"2_phone"_s, u"3_customLink"_s,
                           u"4_at"_s, u"5_poundSign"_s, u"6_emotion"_s, u"7_common"_s};
    EXPECT_EQ(data.expressions().keys(), keys);
    for (const QRegularExpression &e : data.expressions())
        EXPECT_TRUE(e.isValid()) << qPrintable(e.pattern());
    EXPECT_EQ(ZantoRichData::kAtRegularExpression().match(u"hi @张三_3-x!"_s).captured(0), u"@张三_3-x"_s);
    EXPECT_EQ(ZantoRichData::kPoundSignRegularExpression().match(u"#话题#"_s).captured(1), u"话题"_s);
}

// With both switches on, the address and the emotion code stay plain. A highlight id of 0 at
// position 0 means no highlight covers it.
TEST_F(RichDataTest, DetectionSwitches)
{
    ZantoRichData data;
    data.setDisableThreeCommon(true);
    data.setDisableEmotion(true);
    data.layoutWithText(u"a@b.cn $1$"_s);
    EXPECT_EQ(data.resultAttributedText().string(), u"a@b.cn $1$"_s);
    EXPECT_EQ(data.resultAttributedText().highlightIdAt(0), 0);
}

// In "a$1$b$2$c" each code shrinks to one placeholder, which gives "a", picture, "b", picture,
// "c"; the pictures therefore sit at positions 1 and 3. The same object is laid out again after
// each size change. A negative size falls back to the default of 20.
TEST_F(RichDataTest, EmotionAttachmentsAreSquareOfEmotionSize)
{
    ZantoRichData data;
    data.layoutWithText(u"a$1$b$2$c"_s);
    const ZantoAttributedText &text = data.resultAttributedText();
    EXPECT_EQ(text.attachmentSizeAt(1), QSizeF(20, 20));
    EXPECT_EQ(text.attachmentSizeAt(3), QSizeF(20, 20));
    EXPECT_EQ(data.originalText(), u"a$1$b$2$c"_s);

    data.setEmotionSize(25);
    data.layoutWithText(u"$3$"_s);
    EXPECT_EQ(data.resultAttributedText().attachmentSizeAt(0), QSizeF(25, 25));
    data.setEmotionSize(-1);
    data.layoutWithText(u"$3$"_s);
    EXPECT_EQ(data.resultAttributedText().attachmentSizeAt(0), QSizeF(20, 20));
}

// The input carries a 22-pixel green font and centred paragraphs. Layout replaces the font with 15
// pixels and the colour with the configured red, and sets line spacing to 4. With rich text
// disabled, the input's font, colour and zero spacing all come through unchanged.
TEST_F(RichDataTest, AppliesFontColourAndLineSpacingUnlessDisabled)
{
    QFont callerFont = QGuiApplication::font();
    callerFont.setPixelSize(22);
    ZantoAttributedText input(u"文本 text"_s);
    input.setFont(callerFont, 0, input.length());
    input.setColor(Qt::green, 0, input.length());
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    input.setParagraphFormat(centred);

    ZantoRichData data;
    data.setTextColor(Qt::red);
    data.layoutWithText(input);
    EXPECT_EQ(QFontInfo(data.resultAttributedText().formatAt(0).font()).pixelSize(), 15);
    EXPECT_EQ(data.resultAttributedText().formatAt(0).foreground().color(), QColor(Qt::red));
    EXPECT_DOUBLE_EQ(data.resultAttributedText().lineSpacing(), 4.0);
    // Only the spacing of the paragraph changes: the alignment survives.
    EXPECT_EQ(data.resultAttributedText().paragraphFormat().alignment(), Qt::AlignHCenter);

    ZantoRichData untouched;
    untouched.setDisableRichText(true);
    untouched.layoutWithText(input);
    EXPECT_EQ(QFontInfo(untouched.resultAttributedText().formatAt(0).font()).pixelSize(), 22);
    EXPECT_EQ(untouched.resultAttributedText().formatAt(0).foreground().color(), QColor(Qt::green));
    EXPECT_DOUBLE_EQ(untouched.resultAttributedText().lineSpacing(), 0.0);
}

// One row 120 points wide cuts the text and ends it with U+2026. What remains before the mark is a
// prefix of the input, longer than three characters and no wider than the bounds. The original
// text is kept whole.
TEST_F(RichDataTest, OneRowTruncatesWithTheMarkAtTheEnd)
{
    ZantoRichData data;
    data.setBoundsSize(QSizeF(120, 10000));
    data.setMaximumNumberOfRows(1);
    const QString longText = u"这是一段很长很长的文字，一行放不下，会在行尾截断并显示省略号"_s;
    data.layoutWithText(longText);
    auto layout = data.layout();
    ASSERT_NE(layout, nullptr);
    EXPECT_TRUE(layout->isTruncated());
    EXPECT_EQ(layout->rowCount(), 1);
    EXPECT_TRUE(layout->text().string().endsWith(QChar(0x2026)));
    EXPECT_TRUE(longText.startsWith(layout->text().string().chopped(1)));
    EXPECT_GT(layout->text().length(), 3);
    EXPECT_LE(layout->textBoundingSize().width(), 120);
    EXPECT_EQ(data.originalText(), longText);

    // Without a row limit the same text wraps into several rows and grows taller than the one-row
    // layout.
    ZantoRichData unlimited;
    unlimited.setBoundsSize(QSizeF(120, 10000));
    unlimited.layoutWithText(longText);
    EXPECT_FALSE(unlimited.layout()->isTruncated());
    EXPECT_GT(unlimited.layout()->rowCount(), 1);
    EXPECT_GT(unlimited.layout()->textBoundingSize().height(), layout->textBoundingSize().height());
}

// Each character here takes two UTF-16 units, so a cut between whole characters leaves an even
// length ending in a low surrogate.
TEST_F(RichDataTest, TruncationNeverSplitsASurrogatePair)
{
    ZantoRichData data;
    data.setBoundsSize(QSizeF(60, 10000));
    data.setMaximumNumberOfRows(1);
    QString text;
    for (int i = 0; i < 40; ++i)
        text += u"𠀀"_s; // outside the basic plane, and no emoji
    data.layoutWithText(text);
    const QString shown = data.layout()->text().string();
    ASSERT_TRUE(shown.endsWith(QChar(0x2026)));
    const QString kept = shown.chopped(1);
    EXPECT_EQ(kept.size() % 2, 0);
    EXPECT_TRUE(kept.isEmpty() || kept.back().isLowSurrogate());
}

// Colour emoji are laid out as pictures of the glyph's own box: one
// attachment per emoji cluster (flags, skin tones and keycaps included),
// lines as tall as plain text, links around them still found.
TEST_F(RichDataTest, ColourEmojiBecomePicturesOfTheirGlyphs)
{
    // The lambda returns the layout after its ZantoRichData has been destroyed, so the layout must
    // stay usable without the model.
    const auto laidOut = [](const QString &text) {
        ZantoRichData data;
        data.setBoundsSize(QSizeF(300, 10000));
        data.layoutWithText(text);
        return data.layout();
    };
    // Zero-width-joiner sequences, skin-tone modifiers, flags and keycaps each count as one
    // picture. Text-style symbols and CJK characters outside the basic plane get none.
    const struct
    {
        QString text;
        int pictures;
    } cases[] = {
        {u"好的😀"_s, 1},
        {u"👍🏽🇨🇳"_s, 2},
        {u"1️⃣ ❤️"_s, 2},
        {u"©2024 ✔ 中文 𠀀"_s, 0},
        {u"👨‍👩‍👧 family"_s, 1},
        {u"😀😀😀😃😀"_s, 5}, // a row of one emoji is one run of pictures
        {u"👍🏽👍🏽👍🏾"_s, 3},
    };
    for (const auto &c : cases) {
        const auto layout = laidOut(c.text);
        EXPECT_EQ(layout->text().attachmentCount(), c.pictures) << c.text.toStdString();
        EXPECT_EQ(layout->text().string().count(QChar::ObjectReplacementCharacter), c.pictures)
            << c.text.toStdString();
    }

    // An emoji must not make the line taller than plain text. "plain " is 6 units long, so the
    // picture sits at index 6.
    const auto plain = laidOut(u"plain line"_s);
    const auto withEmoji = laidOut(u"plain 😀 line"_s);
    EXPECT_EQ(withEmoji->textBoundingSize().height(), plain->textBoundingSize().height());
    const QImage picture = withEmoji->text().attachmentImageAt(int(u"plain "_s.size()));
    ASSERT_FALSE(picture.isNull());
    // Looks for any visible pixel with saturation above 60, which a grey or black glyph would not
    // produce.
    bool coloured = false;
    for (int y = 0; y < picture.height() && !coloured; ++y) {
        for (int x = 0; x < picture.width() && !coloured; ++x) {
            const QColor pixel = picture.pixelColor(x, y);
            coloured = pixel.alpha() > 0 && pixel.saturation() > 60;
        }
    }
    EXPECT_TRUE(coloured) << "the picture holds the colour glyph";
    // Each emoji of a row keeps its own picture.
    const auto row = laidOut(u"😀😀😃"_s);
    // Identical emoji share one cached image, while a different emoji gets its own.
    EXPECT_EQ(row->text().attachmentImageAt(0).cacheKey(), row->text().attachmentImageAt(1).cacheKey());
    EXPECT_NE(row->text().attachmentImageAt(1).cacheKey(), row->text().attachmentImageAt(2).cacheKey());

    // Emoji on both sides of a URL become two pictures, and the URL's highlight still spans its
    // full text.
    ZantoRichData link;
    link.setBoundsSize(QSizeF(300, 10000));
    link.layoutWithText(u"😀 see https://example.com/a 😀"_s);
    EXPECT_EQ(link.layout()->text().attachmentCount(), 2);
    const QString shown = link.layout()->text().string();
    const int at = int(shown.indexOf(u"https://"_s));
    ASSERT_GE(at, 0);
    EXPECT_EQ(link.layout()->text().highlightRangeAt(at).second, int(u"https://example.com/a"_s.size()));
}

// Single-line text: the bounding size is at least the 15-pixel font tall, under two lines, and no
// wider than the 300-point bounds.
TEST_F(RichDataTest, BoundingSizeAndGeometricTap)
{
    ZantoRichData data;
    data.setBoundsSize(QSizeF(300, 10000));
    data.layoutWithText(u"联系 a@b.cn 吧"_s);
    auto layout = data.layout();
    const QSizeF size = layout->textBoundingSize();
    EXPECT_GT(size.width(), 10);
    EXPECT_LE(size.width(), 300);
    EXPECT_GE(size.height(), 15);
    EXPECT_LT(size.height(), 40);

    // Tap in the middle of the address.
    const QTextDocument *doc = layout->document();
    const QTextBlock block = doc->begin();
    const QTextLine line = block.layout()->lineAt(0);
    // "联系 " takes units 0 to 2, so the address covers units 3 to 9; tapping midway between the x
    // positions of those cursors hits it.
    const qreal x = (line.cursorToX(3) + line.cursorToX(9)) / 2;
    LinkSpy spy;
    EXPECT_TRUE(layout->tapAt(QPointF(x, line.y() + line.height() / 2)));
    ASSERT_EQ(spy.posted.size(), 1);
    EXPECT_EQ(spy.posted[0].value(u"linkValue"_s).toString(), u"a@b.cn"_s);
    EXPECT_EQ(spy.posted[0].value(u"linkType"_s).toInt(), 0);
    // Plain text and empty space are no link.
    EXPECT_FALSE(layout->tapAt(QPointF(line.cursorToX(0) + 1, line.height() / 2)));
    EXPECT_FALSE(layout->tapAt(QPointF(5, 500)));
    EXPECT_EQ(spy.posted.size(), 1);

    // Drawing with a pressed link works offscreen.
    QImage canvas(size.toSize() + QSize(2, 2), QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    layout->draw(&painter, QPointF(0, 0), layout->highlightRangeAt(QPointF(x, line.height() / 2)));
}

// The layout outlives its model. The tap still hits the phone highlight and returns true, but with
// the model gone nothing is posted.
TEST_F(RichDataTest, TapAfterTheModelIsGoneDoesNothing)
{
    auto data = std::make_unique<ZantoRichData>();
    data->layoutWithText(u"13800138000"_s);
    auto layout = data->layout();
    data.reset();
    LinkSpy spy;
    const QTextLine line = layout->document()->begin().layout()->lineAt(0);
    EXPECT_TRUE(layout->tapAt(QPointF(line.cursorToX(2), line.height() / 2)));
    EXPECT_TRUE(spy.posted.isEmpty());
}

TEST_F(RichDataTest, LongTextWithoutLinksStaysBounded)
{
    // The common expression rescans runs of letters: a split message of
    // 15 k characters of the worst shape is still laid out (its cost is
    // measured in the benchmarks).
    ZantoRichData data;
    // 7680 repeats of "a." make 15,360 characters; the tall bounds keep the layout from truncating
    // them. Runs like "a.a.a." match no detection, so position 0 has no highlight.
    data.setBoundsSize(QSizeF(300, 1e7));
    QString text;
    for (int i = 0; i < 7680; ++i)
        text += u"a."_s;
    data.layoutWithText(text);
    ASSERT_NE(data.layout(), nullptr);
    EXPECT_EQ(data.resultAttributedText().highlightIdAt(0), 0);
}
