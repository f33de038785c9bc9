/*
 * Turns a message text into a laid-out, tappable rich text. layoutWithText stores the text and,
 * unless rich text is off, applies the model's font, colour and line spacing; dealAndLayout then
 * runs the enabled detections in a fixed order (common links, custom <link> tags, emotion codes),
 * replaces emoji and lays the result out in the bounds with the row limit. Each detection adds
 * highlights whose tap actions hold a QPointer to the model and post ZantoClickLinkNotification
 * through tapLinkWithType. The regular expressions are process-wide statics compiled on first use.
 * Each instance keeps copies of them keyed by type, and the leading digit of each key is the
 * linkType that gets posted.
 */
#include "Widgets/ZantoRichData.h"

#include "Core/ZantoLog.h"
#include "Core/ZantoStringUtil.h"
#include "Engine/ZantoFaceUtil.h"
#include "Platform/UIKit/Font.h"
#include "Widgets/internal/ZantoEmojiPictures.h"
#include "Widgets/internal/ZantoLinkScanner.h"
#include "Widgets/internal/ZantoWidgetSupport.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>

#include <vector>

using namespace Qt::Literals::StringLiterals;

// Receivers compare notification names against this text; a new string is built on every call.
QString ZantoClickLinkNotification()
{
    return u"ZantoClickLinkNotification"_s;
}

namespace {

// The patterns as the message format defines them. PCRE2 takes them as they
// are, except "\u4e00-\u9fa5", written "\x{4e00}-\x{9fa5}" below.
const QString kEmailPattern = ZantoLinkPatterns::email();
const QString kPhonePattern = ZantoLinkPatterns::phone();
const QString kURLPattern = ZantoLinkPatterns::url();
// Lazy groups: group 1 is the tag's attribute text and group 2 its shown text. Without
// DotMatchesEverythingOption a tag that spans a line break does not match.
const QString kLinkPattern = u"<link(.*?)>(.*?)</link>"_s;
// Group 1 is the decimal code between the two dollar signs; addEmotionDetection converts it to a
// number.
const QString kEmotionPattern = uR"(\$(\d+)\$)"_s;
// Has no capture group: the whole match, "@" included, is the mention.
const QString kAtPattern = uR"(@[\x{4e00}-\x{9fa5}\w\-]+)"_s;
// Group 1 is the text between the two "#" signs.
const QString kPoundSignPattern = uR"(#([\x{4e00}-\x{9fa5}\w\-]+)#)"_s;

// With UseUnicodePropertiesOption, \w and \d cover Unicode letters and digits and not only ASCII.
constexpr auto kOptions = QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption;

// Held in function-local statics: compiled once, on first use,
// thread-safely.
QRegularExpression compiled(const QString &pattern)
{
    // optimize() compiles the pattern now rather than at its first match, so a bad pattern is
    // reported here, once.
    QRegularExpression expression(pattern, kOptions);
    expression.optimize();
    if (!expression.isValid())
        ZLOG_ERROR(u"pattern does not compile: "_s + expression.errorString());
    // An invalid expression is still returned after the log line; its matches never succeed, so
    // that detection finds nothing.
    return expression;
}

// The whole-text forms used to classify a tapped link before the
// any-match rule (see tapCommonLink).
const QRegularExpression &anchoredEmail()
{
    static const QRegularExpression e = compiled(QRegularExpression::anchoredPattern(kEmailPattern));
    return e;
}
const QRegularExpression &anchoredURL()
{
    static const QRegularExpression e = compiled(QRegularExpression::anchoredPattern(kURLPattern));
    return e;
}
const QRegularExpression &anchoredPhone()
{
    static const QRegularExpression e = compiled(QRegularExpression::anchoredPattern(kPhonePattern));
    return e;
}

// Parses the attribute text of a link tag; only a JSON object gives a
// parameter.
std::optional<QVariantMap> linkParameter(const QString &attributes)
{
    // A tag without attributes, like "<link>Open</link>", gives no parameter.
    if (attributes.isEmpty())
        return std::nullopt;
    QString json = attributes;
    // For the attribute text ' param={"linkColor":"#ff0000"}', removing ' param=' leaves
    // '{"linkColor":"#ff0000"}', which is the text handed to the JSON parser.
    json.remove(u" param="_s);
    // An array or a bare value gives no parameter: the link is still shown.
    const QVariant parsed = ZantoStringUtil::parseJSON(json);
    if (parsed.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return parsed.toMap();
}

} // namespace

const QRegularExpression &ZantoRichData::kEmailRegularExpression()
{
    static const QRegularExpression e = compiled(kEmailPattern);
    return e;
}

const QRegularExpression &ZantoRichData::kPhoneNumberRegularExpression()
{
    static const QRegularExpression e = compiled(kPhonePattern);
    return e;
}

const QRegularExpression &ZantoRichData::kURLRegularExpression()
{
    static const QRegularExpression e = compiled(kURLPattern);
    return e;
}

const QRegularExpression &ZantoRichData::kLinkRegularExpression()
{
    static const QRegularExpression e = compiled(kLinkPattern);
    return e;
}

const QRegularExpression &ZantoRichData::kEmotionRegularExpression()
{
    static const QRegularExpression e = compiled(kEmotionPattern);
    return e;
}

const QRegularExpression &ZantoRichData::kAtRegularExpression()
{
    static const QRegularExpression e = compiled(kAtPattern);
    return e;
}

const QRegularExpression &ZantoRichData::kPoundSignRegularExpression()
{
    static const QRegularExpression e = compiled(kPoundSignPattern);
    return e;
}

const QRegularExpression &ZantoRichData::kCommonRegularExpression()
{
    // At one position an e-mail address wins over a phone number, both over
    // a web address.
    static const QRegularExpression e = compiled(kEmailPattern + u'|' + kPhonePattern + u'|' + kURLPattern);
    return e;
}

ZantoRichData::ZantoRichData(QObject *parent)
    : QObject(parent)
{
    commonInit();
}

ZantoRichData::~ZantoRichData() = default;

void ZantoRichData::commonInit()
{
    // The digit before the underscore in each key is the linkType that tapLinkWithType posts, so
    // the keys must keep that form.
    m_expressions.insert(u"0_email"_s, kEmailRegularExpression());
    m_expressions.insert(u"1_url"_s, kURLRegularExpression());
    m_expressions.insert(u"2_phone"_s, kPhoneNumberRegularExpression());
    m_expressions.insert(u"3_customLink"_s, kLinkRegularExpression());
    m_expressions.insert(u"4_at"_s, kAtRegularExpression());
    m_expressions.insert(u"5_poundSign"_s, kPoundSignRegularExpression());
    m_expressions.insert(u"6_emotion"_s, kEmotionRegularExpression());
    m_expressions.insert(u"7_common"_s, kCommonRegularExpression());
    // These repeat the member initialisers; the common link colour and underline keep their
    // initialiser values.
    m_font = ZantoPlatform::systemFont(15);
    m_textColor = Qt::black;
    m_lineSpacing = 4.0;
    m_maximumNumberOfRows = 0;
    m_disableThreeCommon = false;
    m_disableEmotion = false;
    m_emotionSize = 0;
    m_disableLink = true;
    m_customLinkColor = QColor();
    m_disableRichText = false;
}

void ZantoRichData::layoutWithText(const QString &text)
{
    m_originalText = text;
    // The previous result and all its highlights are dropped; each call starts from the new text
    // alone.
    m_resultAttributedText = ZantoAttributedText(text);
    if (!m_disableRichText) {
        // Applied over the whole length, so an attributed text's own font, colour and spacing are
        // replaced unless disableRichText is set.
        m_resultAttributedText.setFont(m_font, 0, m_resultAttributedText.length());
        m_resultAttributedText.setColor(m_textColor, 0, m_resultAttributedText.length());
        m_resultAttributedText.setLineSpacing(m_lineSpacing);
    }
    dealAndLayout();
}

void ZantoRichData::layoutWithText(const ZantoAttributedText &text)
{
    m_originalText = text.string();
    m_resultAttributedText = text;
    if (!m_disableRichText) {
        m_resultAttributedText.setFont(m_font, 0, m_resultAttributedText.length());
        m_resultAttributedText.setColor(m_textColor, 0, m_resultAttributedText.length());
        m_resultAttributedText.setLineSpacing(m_lineSpacing);
    }
    dealAndLayout();
}

void ZantoRichData::dealAndLayout()
{
    // The order matters: common links are found in the text before custom tags are replaced and
    // before emotion codes become images.
    if (!m_disableThreeCommon)
        addTextCommonDetection();
    if (!m_disableLink)
        addCustomLinkDetection();
    if (!m_disableEmotion)
        addEmotionDetection();
    // Runs whatever the flags are, after the detections.
    ZantoEmojiPictures::replaceEmoji(m_resultAttributedText, m_font);
    ZantoTextContainer container;
    container.size = m_boundsSize;
    container.maximumNumberOfRows = m_maximumNumberOfRows;
    // A new layout object on each call; anyone still holding the previous shared pointer keeps the
    // old layout.
    m_layout = std::make_shared<const ZantoTextLayout>(container, m_resultAttributedText, m_font);
    // The text is read back from the layout, so resultAttributedText afterwards is the text that
    // was actually laid out.
    m_resultAttributedText = m_layout->text();
}

void ZantoRichData::addTextCommonDetection()
{
    // The matches of kCommonRegularExpression, found in linear time and made
    // whole: what a tap opens is what is highlighted.
    const QList<ZantoLinkMatch> matches = ZantoLinkScanner::scanMessageLinks(m_resultAttributedText.string());
    if (matches.isEmpty())
        return;
    // Tap actions can run after this model is destroyed; the QPointer then becomes null and the
    // tap does nothing.
    QPointer<ZantoRichData> self(this);
    ZantoTextHighlight highlight;
    // An invalid common link colour falls back to linkColor().
    highlight.color = m_commonLinkColor.isValid() ? m_commonLinkColor : linkColor();
    highlight.underline = m_commonLinkUnderline;
    highlight.pressedBackground = pressedLinkBackground();
    // The action receives the displayed text with the tapped range and cuts out that range, so
    // tapCommonLink classifies exactly what was highlighted.
    highlight.tapAction = [self](const QString &displayed, int start, int length) {
        if (self)
            self->tapCommonLink(displayed.mid(start, length));
    };
    QList<ZantoAttributedText::HighlightRange> ranges;
    ranges.reserve(matches.size());
    for (const ZantoLinkMatch &match : matches)
        ranges.append(ZantoAttributedText::HighlightRange{int(match.start), int(match.length), highlight});
    // All matches share one highlight and are added in a single call.
    m_resultAttributedText.addHighlights(ranges);
}

void ZantoRichData::addCustomLinkDetection()
{
    struct Tag
    {
        qsizetype start;
        qsizetype length;
        QString attributes;
        QString shown;
    };
    QList<Tag> tags;
    // Tags are collected from the current working text, after the common detection has run.
    QRegularExpressionMatchIterator it = kLinkRegularExpression().globalMatch(m_resultAttributedText.string());
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        tags.append(Tag{match.capturedStart(), match.capturedLength(), match.captured(1), match.captured(2)});
    }
    if (tags.isEmpty())
        return;
    // All tags are replaced by their texts in one pass; each link's range
    // then moves by what the tags before it gave up.
    QList<ZantoAttributedText::Replacement> replacements;
    replacements.reserve(tags.size());
    QList<int> shownStarts;
    shownStarts.reserve(tags.size());
    // For example, a 30-character tag at 5 whose shown text has 4 characters moves every later
    // link 26 characters to the left; a next tag at 50 then shows at 24.
    qsizetype shift = 0;
    for (const Tag &tag : std::as_const(tags)) {
        replacements.append(ZantoAttributedText::Replacement{int(tag.start), int(tag.length),
                                                             ZantoAttributedText(tag.shown), true});
        // The start is computed before the shift is updated, so it counts only the tags before
        // this one.
        shownStarts.append(int(tag.start + shift));
        shift += tag.shown.size() - tag.length;
    }
    // All tags are replaced in one call, using their original positions.
    m_resultAttributedText.replaceRanges(replacements);

    QPointer<ZantoRichData> self(this);
    QList<ZantoAttributedText::HighlightRange> ranges;
    // Highlights from the last link to the first, the order they were
    // always numbered in.
    for (qsizetype i = tags.size() - 1; i >= 0; --i) {
        const Tag *tag = &tags[i];
        const int start = shownStarts[i];
        const std::optional<QVariantMap> parameter = linkParameter(tag->attributes);
        QColor color;
        // A colour that is no text (or a parameter that is no object) falls
        // back to the custom colour, like a link without one.
        if (parameter && parameter->value(u"linkColor"_s).typeId() == QMetaType::QString)
            color = zantoWidgetColorWithString(parameter->value(u"linkColor"_s).toString());
        else if (m_customLinkColor.isValid())
            color = m_customLinkColor;
        else
            color = linkColor();
        ZantoTextHighlight highlight;
        highlight.color = color;
        highlight.pressedBackground = pressedLinkBackground();
        // The parameter is copied into the action, so the posted "linkParam" is the one parsed
        // when the text was laid out.
        highlight.tapAction = [self, parameter](const QString &displayed, int at, int length) {
            if (self)
                self->tapLinkWithType(u"3_customLink"_s, displayed.mid(at, length), parameter);
        };
        // A tag with empty shown text is still removed from the text, but gets no highlight.
        if (!tag->shown.isEmpty())
            ranges.append(ZantoAttributedText::HighlightRange{start, int(tag->shown.size()), highlight});
    }
    m_resultAttributedText.addHighlights(ranges);
}

void ZantoRichData::addEmotionDetection()
{
    struct Code
    {
        qsizetype start;
        qsizetype length;
        int number;
    };
    std::vector<Code> codes;
    QRegularExpressionMatchIterator it = kEmotionRegularExpression().globalMatch(m_resultAttributedText.string());
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        bool ok = false;
        // A code too large for an int fails the conversion and is skipped, so it stays as plain
        // text.
        const int number = match.capturedView(1).toInt(&ok);
        if (ok)
            codes.push_back(Code{match.capturedStart(), match.capturedLength(), number});
    }
    if (codes.empty())
        return;
    // With emotionSize 0 or negative each image is 20 by 20.
    const double side = m_emotionSize > 0 ? m_emotionSize : 20.0;
    ZantoFaceUtil *faces = ZantoFaceUtil::sharedFaceUtil();
    // One look-up per distinct code, and one pass over the text for all.
    QHash<int, std::optional<ZantoAttributedText>> pieces;
    QList<ZantoAttributedText::Replacement> replacements;
    replacements.reserve(qsizetype(codes.size()));
    for (const Code &code : codes) {
        auto it = pieces.find(code.number);
        if (it == pieces.end()) {
            std::optional<ZantoAttributedText> piece;
            // Only codes of the emotion table are pictures; "$5$" in a price
            // or "$999$" stays text, as the copy of the message shows it.
            if (!faces->getFaceIconByFaceMsg(u'$' + QString::number(code.number) + u'$').isNull()) {
                const QImage image = zantoWidgetBundleImage(u"bq%1"_s.arg(code.number));
                piece = ZantoAttributedText::attachment(image, QSizeF(side, side), m_font);
            }
            it = pieces.insert(code.number, piece);
        }
        // Only codes that resolved to a picture get a replacement; the others keep their text.
        if (*it)
            replacements.emplaceBack(ZantoAttributedText::Replacement{int(code.start), int(code.length), **it, false});
    }
    // The collected replacements refer to the positions the codes had before any of them was
    // replaced.
    m_resultAttributedText.replaceRanges(replacements);
}

// When none of the checks match, nothing is posted.
void ZantoRichData::tapCommonLink(const QString &text)
{
    // A whole-text match decides first, so that a web address holding an
    // "@" is not taken for an e-mail address; then any match, in the order
    // e-mail, web address, phone.
    if (anchoredEmail().match(text).hasMatch())
        return tapLinkWithType(u"0_email"_s, text);
    if (anchoredURL().match(text).hasMatch())
        return tapLinkWithType(u"1_url"_s, text);
    // The scanner's international-number check also counts as a phone at this whole-text stage.
    if (anchoredPhone().match(text).hasMatch() || ZantoLinkScanner::isInternationalPhone(text))
        return tapLinkWithType(u"2_phone"_s, text);
    if (kEmailRegularExpression().match(text).hasMatch())
        return tapLinkWithType(u"0_email"_s, text);
    if (kURLRegularExpression().match(text).hasMatch())
        return tapLinkWithType(u"1_url"_s, text);
    if (kPhoneNumberRegularExpression().match(text).hasMatch())
        return tapLinkWithType(u"2_phone"_s, text);
}

void ZantoRichData::tapLinkWithType(const QString &type, const QString &value)
{
    tapLinkWithType(type, value, std::nullopt);
}

void ZantoRichData::tapLinkWithType(const QString &type, const QString &linkValue,
                                    const std::optional<QVariantMap> &linkParam)
{
    QVariantMap object;
    // The first character of the type key gives the int: "3_customLink" posts 3. A key that does
    // not start with a digit would post 0.
    object.insert(u"linkType"_s, type.left(1).toInt());
    object.insert(u"linkValue"_s, linkValue);
    if (linkParam)
        object.insert(u"linkParam"_s, *linkParam);
    // The map is posted under the notification name; this model keeps no state about the tap.
    zantoWidgetPostNotification(ZantoClickLinkNotification(), object);
}
