/*
 * Reads and checks the JSON bodies that pages post through the script bridge. parse accepts a text
 * only if it fits kMaxBodyBytes as UTF-8 and is a JSON object, and turns it into a map. The
 * readers then take fields from that map, each with its own rules: loose text, leading integers,
 * lenient booleans, strict strings, ids and names that refuse unsafe characters, and http(s) image
 * addresses. A reader returns an empty optional when a field must be rejected; some return a
 * default when the field is absent.
 */
#include "Pages/ZantoBridgeBody.h"

#include "Core/ZantoLog.h"
#include "Network/ZantoHttpLogRedactor.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace ZantoBridgeBody {

namespace {

// Only integer and double types count; a float or a numeric string does not.
bool isNumber(const QVariant &v)
{
    const int type = v.typeId();
    return type == QMetaType::Double || type == QMetaType::LongLong || type == QMetaType::Int
           || type == QMetaType::ULongLong || type == QMetaType::UInt;
}

// Whether `text` has a lone surrogate, a control character or a line or
// paragraph separator.
bool hasBrokenOrControl(const QString &text)
{
    // A high surrogate followed by a low one is a valid pair and is skipped as one unit. Any other
    // surrogate is reported as broken.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate() || c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line
            || c.category() == QChar::Separator_Paragraph)
            return true;
    }
    return false;
}

} // namespace

// Counts UTF-8 bytes without encoding the text. For example, "a", "é", "中" and an emoji pair give
// 1+2+3+4 = 10. A lone surrogate counts as 3.
qsizetype utf8Size(QStringView text)
{
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < 0x80) {
            bytes += 1;
        } else if (c < 0x800) {
            bytes += 2;
        } else if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            bytes += 4;
            ++i;
        } else {
            bytes += 3;
        }
    }
    return bytes;
}

bool isTooLong(QStringView text)
{
    // Each unit is at least a byte: a longer text is too long uncounted.
    return text.size() > kMaxBodyBytes || utf8Size(text) > kMaxBodyBytes;
}

std::optional<QVariantMap> parse(const QString &bodyText)
{
    if (isTooLong(bodyText))
        return std::nullopt;
    // The parser drops a byte order mark that starts a text value ("\uFEFFa1"
    // would read "a1"): spelled as an escape it stays, and the checks see it.
    QString text = bodyText;
    text.replace(QChar(0xFEFF), u"\\ufeff"_s);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    // A top-level array or scalar is rejected, as is any syntax error.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object().toVariantMap();
}

QString textValue(const QVariantMap &body, const QString &key)
{
    const QVariant v = body.value(key);
    if (!v.isValid() || v.isNull())
        return QString();
    // Booleans become "1" or "0", so callers that read the value as text or as a number see a
    // digit.
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? u"1"_s : u"0"_s;
    return v.toString();
}

qint64 integerValue(const QVariantMap &body, const QString &key)
{
    // For example, " 42px" gives 42, "-7.9" gives -7, "abc" gives 0, and true gives 1. Digits
    // beyond the qint64 range also give 0, because toLongLong fails on them.
    const QString text = textValue(body, key).trimmed();
    // The leading integer of the text, 0 without one.
    static const QRegularExpression leading(u"^[+-]?\\d+"_s);
    const QRegularExpressionMatch match = leading.match(text);
    return match.hasMatch() ? match.captured().toLongLong() : 0;
}

bool boolValue(const QVariantMap &body, const QString &key, bool fallback)
{
    const QVariant v = body.value(key);
    if (!v.isValid() || v.isNull())
        return fallback;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    // Numbers of these three types are true when they are not zero. UInt, ULongLong and all other
    // values are read as text.
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int)
        return v.toDouble() != 0;
    const QString t = v.toString().trimmed();
    if (t.isEmpty())
        return false;
    const QChar c = t.at(0).toLower();
    return c == u'y' || c == u't' || (c.isDigit() && c != u'0') || (t.size() > 1 && c == u'0' && t.toDouble() != 0);
}

std::optional<QString> stringValue(const QVariantMap &body, const QString &key)
{
    const QVariant v = body.value(key);
    // Only a real string passes; a number, a null or a missing key gives none.
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

bool isPlainId(const QString &id)
{
    // The length is counted in UTF-16 units, not code points.
    if (id.isEmpty() || id.size() > kMaxIdLength)
        return false;
    bool onlyDots = true;
    for (qsizetype i = 0; i < id.size(); ++i) {
        char32_t code = id.at(i).unicode();
        if (QChar::isHighSurrogate(code) && i + 1 < id.size() && id.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(id.at(i), id.at(i + 1));
            ++i;
        }
        switch (QChar::category(code)) {
        case QChar::Separator_Space:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_Surrogate:
        case QChar::Other_PrivateUse:
        case QChar::Other_NotAssigned:
            return false;
        default:
            break;
        }
        // Quotes, backquotes, backslashes, slashes and percent signs are refused wherever they
        // appear.
        if (code == U'"' || code == U'\'' || code == U'`' || code == U'\\' || code == U'/' || code == U'%')
            return false;
        onlyDots = onlyDots && code == U'.';
    }
    // An id made only of dots, such as "." or "..", is refused.
    return !onlyDots;
}

std::optional<QString> idValue(const QVariantMap &body, const QString &key)
{
    const QVariant v = body.value(key);
    QString text;
    if (v.typeId() == QMetaType::QString) {
        text = v.toString();
    } else if (isNumber(v)) {
        // Whole numbers a double holds exactly: their digits are the id.
        const double d = v.toDouble();
        // The bound is 2^53. For example, 3.0 gives "3", while 3.5, 1e20 and NaN are rejected.
        if (!std::isfinite(d) || d != std::trunc(d) || std::abs(d) > 9007199254740992.0)
            return std::nullopt;
        text = QString::number(qint64(d));
    } else {
        return std::nullopt;
    }
    if (!isPlainId(text))
        return std::nullopt;
    return text;
}

std::optional<QString> nameValue(const QVariantMap &body, const QString &key)
{
    const QVariant v = body.value(key);
    // Unlike an id, an absent or null name is allowed and gives an empty string.
    if (!v.isValid() || v.isNull())
        return QString();
    if (v.typeId() != QMetaType::QString && !isNumber(v))
        return std::nullopt;
    const QString text = textValue(body, key);
    if (hasBrokenOrControl(text))
        return std::nullopt;
    return text;
}

bool isPlainFunctionName(const QString &name)
{
    // For example, "app.callback_1" and "$x" pass, while "a..b", "1a" and "a." fail. Names longer
    // than 256 units are refused before the match.
    static const QRegularExpression plain(u"^[A-Za-z_$][\\w$]*(\\.[A-Za-z_$][\\w$]*)*\\z"_s);
    return name.size() <= 256 && plain.match(name).hasMatch();
}

bool isWebUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == u"http" || scheme == u"https")
           && url.userInfo().isEmpty();
}

std::optional<QStringList> imageUrls(const QVariantMap &body, qsizetype max)
{
    const QVariant list = body.value(u"urls"_s);
    if (list.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QStringList urls;
    // Only accepted entries count toward max; once max is reached the rest are not read. Rejected
    // entries are logged with the address redacted and then skipped.
    for (const QVariant &entry : list.toList()) {
        if (urls.size() >= max)
            break;
        const QString address = entry.toString();
        if (!isWebUrl(QUrl(address))) {
            ZLOG_WARN(u"桥接:viewImages 地址已忽略:%1"_s.arg(ZantoHttpLogRedactor::redactText(address)));
            continue;
        }
        urls.append(address);
    }
    return urls;
}

} // namespace ZantoBridgeBody
