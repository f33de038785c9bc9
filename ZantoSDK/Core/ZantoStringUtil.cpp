/*
 * Stateless text helpers: value-to-text conversion, trimming and cutting by UTF-16 units without
 * halving surrogate pairs, input-limit lengths, URL query reading and building, JSON parsing and
 * writing, hex, UUIDs and random numbers. Blank tests use ZantoValidators::isEmpty(), which in
 * turn calls trim() from here, and value conversions go through ZantoValueCoerce. JSON text is
 * parsed by parseDocument(), which keeps only objects or arrays and returns a reason for the log
 * line. Several functions pass results through nonNull() so they return empty text rather than
 * null, while getQueryString() keeps null for a missing parameter.
 */
#include "Core/ZantoStringUtil.h"

#include "Core/ZantoLog.h"
#include "Core/ZantoValidators.h"
#include "Core/ZantoValueCoerce.h"

#include <QtCore/QRandomGenerator>
#include <QtCore/QStringDecoder>
#include <QtCore/QUrl>
#include <QtCore/QUuid>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr char16_t kSixPerEmSpace = 0x2006;

QString nonNull(QString text)
{
    return text.isNull() ? u""_s : text;
}

// Parses UTF-8 JSON and keeps only an object or an array at the top.
std::optional<QJsonDocument> parseDocument(const QByteArray &utf8, QString *reason)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(utf8, &error);
    // The reason carries Qt's message plus the byte offset and total size, in the form "... at
    // offset 3 of 10 bytes".
    if (error.error != QJsonParseError::NoError) {
        *reason = QStringLiteral("%1 at offset %2 of %3 bytes")
                      .arg(error.errorString())
                      .arg(error.offset)
                      .arg(utf8.size());
        return std::nullopt;
    }
    // Rejects any document that is neither an object nor an array, so documentToVariant() only
    // ever sees those two.
    if (!doc.isObject() && !doc.isArray()) {
        *reason = u"not an object or array"_s;
        return std::nullopt;
    }
    return doc;
}

bool isValidUtf8(const QByteArray &bytes)
{
    // Stateless makes an incomplete sequence at the end count as an error too, not only bad bytes
    // in the middle.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(bytes);
    Q_UNUSED(decoded);
    return !decoder.hasError();
}

QVariant documentToVariant(const QJsonDocument &doc)
{
    if (doc.isObject())
        return doc.object().toVariantMap();
    return doc.array().toVariantList();
}

} // namespace

QString ZantoStringUtil::toString(const QVariant &value)
{
    return nonNull(ZantoValueCoerce::toText(value));
}

QString ZantoStringUtil::toStr(qint64 value)
{
    return QString::number(value);
}

QString ZantoStringUtil::toHexString(const QByteArray &data)
{
    if (data.isEmpty())
        return {};
    return QString::fromLatin1(data.toHex());
}

qint64 ZantoStringUtil::toInteger(const QVariant &value)
{
    return ZantoValueCoerce::toInteger(value);
}

QString ZantoStringUtil::trim(const QString &text)
{
    if (text.isNull())
        return {};
    QString trimmed = text.trimmed();
    trimmed.remove(QChar(kSixPerEmSpace));
    return nonNull(trimmed);
}

bool ZantoStringUtil::equals(const QString &text, const QString &another)
{
    // A null string never equals an empty one: equals(null, "") is false, equals(null, null) is
    // true.
    if (text.isNull() || another.isNull())
        return text.isNull() && another.isNull();
    return text == another;
}

QString ZantoStringUtil::cutString(const QString &text, qint64 len)
{
    if (text.isNull())
        return {};
    if (text.size() <= len)
        return text;
    if (len <= 0)
        return u""_s;
    qsizetype end = qsizetype(len);
    // For a text a, high surrogate, low surrogate, b and len 2, the cut would halve the pair, so
    // end drops to 1 and "a" comes back.
    if (text.at(end - 1).isHighSurrogate() && text.at(end).isLowSurrogate())
        --end;
    return text.left(end);
}

QString ZantoStringUtil::cutLastString(const QString &text, qint64 len)
{
    if (text.isNull())
        return {};
    if (text.size() <= len)
        return text;
    if (len <= 0)
        return u""_s;
    qsizetype start = text.size() - qsizetype(len);
    // start is at least 1 here because len is below the size, so start - 1 is in range; the same
    // four-unit text with len 2 gives "b".
    if (text.at(start).isLowSurrogate() && text.at(start - 1).isHighSurrogate())
        ++start;
    return text.mid(start);
}

namespace {

struct UnitCounts
{
    qint64 blanks = 0; // space and tab
    qint64 narrow = 0; // other units below 128
    qint64 wide = 0;   // units from 128 on
};

UnitCounts countUnits(const QString &text)
{
    UnitCounts counts;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u' ' || u == u'\t')
            ++counts.blanks;
        else if (u < 128)
            ++counts.narrow;
        else
            ++counts.wide;
    }
    return counts;
}

} // namespace

qint64 ZantoStringUtil::length(const QString &text)
{
    if (ZantoValidators::isEmpty(text))
        return 0;
    const UnitCounts c = countUnits(text);
    if (c.narrow + c.wide == 0)
        return 0;
    // "ab c中" has 1 blank, 3 narrow and 1 wide unit: 1 + (1 + 3 + 1) / 2 = 3. Line breaks inside
    // the text count as narrow.
    return c.wide + (c.blanks + c.narrow + 1) / 2;
}

qint64 ZantoStringUtil::byteLength(const QString &text)
{
    if (ZantoValidators::isEmpty(text))
        return 0;
    const UnitCounts c = countUnits(text);
    if (c.narrow + c.wide == 0)
        return 0;
    // The same "ab c中" gives 3 + 2 × 1 + 1 = 6.
    return c.narrow + 2 * c.wide + c.blanks;
}

QString ZantoStringUtil::getQueryString(const QString &url, const QString &paramName)
{
    if (ZantoValidators::isEmpty(url))
        return {};
    // Read without a pattern: a name from outside (a page, a link) is only
    // ever compared, so no character of it can change what matches. A
    // parameter starts the text or follows "&" or "?", its name is compared
    // whole and case-insensitively, one or more "=" follow, and its value
    // runs to the next "&" or the end (not percent-decoded). The first
    // parameter of that name wins.
    const qsizetype nameLength = paramName.size();
    for (qsizetype start = 0; start < url.size();) {
        const bool atBoundary = start == 0 || url.at(start - 1) == u'&' || url.at(start - 1) == u'?';
        // The size test leaves room for the "=" after the name, so url.at(start + nameLength)
        // stays in range.
        if (atBoundary && url.size() - start > nameLength
            && QStringView(url).sliced(start, nameLength).compare(paramName, Qt::CaseInsensitive) == 0
            && url.at(start + nameLength) == u'=') {
            qsizetype valueStart = start + nameLength;
            while (valueStart < url.size() && url.at(valueStart) == u'=')
                ++valueStart;
            qsizetype valueEnd = url.indexOf(u'&', valueStart);
            if (valueEnd < 0)
                valueEnd = url.size();
            // An empty value comes back as empty rather than null, so "a=" differs from a missing
            // "a".
            return nonNull(url.mid(valueStart, valueEnd - valueStart));
        }
        // On to the character after the next "&" or "?".
        while (start < url.size() && url.at(start) != u'&' && url.at(start) != u'?')
            ++start;
        ++start;
    }
    return {};
}

std::optional<QVariantMap> ZantoStringUtil::parametersWithSeparator(const QString &separator, const QString &delimiter,
                                                                    const QString &url)
{
    const qsizetype question = url.indexOf(u'?');
    if (question < 0)
        return std::nullopt;
    const QString query = url.mid(question + 1);
    // With an empty delimiter the whole query is a single piece.
    const QStringList pieces = delimiter.isEmpty() ? QStringList{query} : query.split(delimiter);
    QVariantMap params;
    // An empty separator gives an empty map, not nullopt: the URL has a query, but nothing in it
    // can be split.
    if (separator.isEmpty())
        return params;
    for (const QString &piece : pieces) {
        const qsizetype at = piece.indexOf(separator);
        if (at < 0)
            continue;
        // QVariantMap::insert replaces, so "?a=1&b&a=2" yields {a: "2"}; "b" has no separator and
        // is dropped.
        params.insert(piece.left(at), nonNull(piece.mid(at + separator.size())));
    }
    return params;
}

QString ZantoStringUtil::urlRemoveParams(const QString &url, const QStringList &keys)
{
    auto params = parametersWithSeparator(u"="_s, u"&"_s, url);
    if (!params)
        return url;
    for (const QString &key : keys)
        params->remove(key);
    // Rebuilds from the part before "?" in sorted key order: "p?b=2&a=1&c=3" without c gives
    // "p?a=1&b=2", and with every key removed no "?" remains.
    return urlAppendParams(url.left(url.indexOf(u'?')), *params);
}

QString ZantoStringUtil::urlAppendParams(const QString &url, const QVariantMap &paramDic)
{
    if (ZantoValidators::isEmpty(url))
        return url;
    QString result = url;
    for (auto it = paramDic.cbegin(); it != paramDic.cend(); ++it)
        result = urlAppendParam(result, it.key(), ZantoValueCoerce::toText(it.value()));
    return result;
}

QString ZantoStringUtil::urlAppendParam(const QString &url, const QString &key, const QString &value)
{
    if (ZantoValidators::isEmpty(url))
        return url;
    return url + (url.contains(u'?') ? u'&' : u'?') + key + u'=' + value;
}

QVariant ZantoStringUtil::parseJSON(const QString &text)
{
    if (text.isNull())
        return {};
    QString reason;
    const auto doc = parseDocument(text.toUtf8(), &reason);
    if (!doc) {
        ZLOG_DEBUG(u"JSON字符串转成对象出错，原因："_s + reason);
        return {};
    }
    return documentToVariant(*doc);
}

QVariant ZantoStringUtil::parseJSON(const QByteArray &utf8)
{
    const auto doc = parseJSONDocument(utf8);
    // Goes through parseJSONDocument() so raw bytes are checked for UTF-8 and failures are logged
    // there.
    return doc ? documentToVariant(*doc) : QVariant();
}

QVariant ZantoStringUtil::parseJSON(const QVariant &value)
{
    // Nil returns quietly; only a value that is not text is logged, with its type name.
    if (ZantoValueCoerce::isNil(value))
        return {};
    if (value.typeId() == QMetaType::QString)
        return parseJSON(value.toString());
    if (value.typeId() == QMetaType::QByteArray)
        return parseJSON(value.toByteArray());
    ZLOG_DEBUG(u"JSON字符串转成对象出错，原因："_s + u"not text but "_s + QLatin1StringView(value.typeName()));
    return {};
}

std::optional<QJsonDocument> ZantoStringUtil::parseJSONDocument(const QString &text)
{
    if (text.isNull())
        return std::nullopt;
    QString reason;
    auto doc = parseDocument(text.toUtf8(), &reason);
    if (!doc)
        ZLOG_DEBUG(u"JSON字符串转成对象出错，原因："_s + reason);
    return doc;
}

std::optional<QJsonDocument> ZantoStringUtil::parseJSONDocument(const QByteArray &utf8)
{
    // A null array fails without a log line; an empty non-null one passes the UTF-8 test and is
    // logged as a parse error.
    if (utf8.isNull())
        return std::nullopt;
    if (!isValidUtf8(utf8)) {
        ZLOG_DEBUG(u"JSON字符串转成对象出错，原因："_s + QStringLiteral("not UTF-8 (%1 bytes)").arg(utf8.size()));
        return std::nullopt;
    }
    QString reason;
    auto doc = parseDocument(utf8, &reason);
    if (!doc)
        ZLOG_DEBUG(u"JSON字符串转成对象出错，原因："_s + reason);
    return doc;
}

QString ZantoStringUtil::toJSONString(const QVariant &value)
{
    if (ZantoValueCoerce::isNil(value))
        return u""_s;
    QString reason;
    const auto json = ZantoValueCoerce::toJsonValue(value, &reason);
    if (json && json->isObject())
        return toJSONString(json->toObject());
    if (json && json->isArray())
        return toJSONString(json->toArray());
    // A scalar converted fine but cannot be a top-level document, so it gets its own reason;
    // otherwise the reason from toJsonValue() is kept.
    if (json)
        reason = u"Invalid top-level type in JSON write"_s;
    ZLOG_DEBUG(u"对象转成JSON字符串出错，原因："_s + reason);
    return u""_s;
}

QString ZantoStringUtil::toJSONString(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString ZantoStringUtil::toJSONString(const QJsonArray &array)
{
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

QString ZantoStringUtil::toJSONArrayString(const QStringList &list)
{
    QByteArray out;
    out.reserve(2 + list.size() * 24);
    out.append('[');
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i > 0)
            out.append(',');
        // On the first entry that would need escaping, the partial output is dropped and the
        // general writer produces the whole array.
        if (!appendPlainJSONString(out, list.at(i)))
            return toJSONString(QJsonArray::fromStringList(list));
    }
    out.append(']');
    return QString::fromLatin1(out);
}

bool ZantoStringUtil::appendPlainJSONString(QByteArray &out, QStringView text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Everything is checked before anything is appended, so on false out is left as it was.
        if (u < 0x20 || u > 0x7e || u == u'"' || u == u'\\')
            return false;
    }
    out.reserve(out.size() + text.size() + 2);
    out.append('"');
    for (const QChar c : text)
        out.append(char(c.unicode()));
    out.append('"');
    return true;
}

QString ZantoStringUtil::encodeURL(const QVariant &value)
{
    const QString text = ZantoValueCoerce::toText(value);
    if (text.isNull())
        return u""_s;
    // A text that has no UTF-8 form (a lone surrogate) comes back unchanged.
    if (!text.isValidUtf16())
        return text;
    // Unreserved letters, digits and "-._" stay; "*" and the blank stay too,
    // "~" and every reserved character are escaped.
    QByteArray encoded = QUrl::toPercentEncoding(text, " *", "~");
    encoded.replace(' ', '+');
    // Only an empty text encodes to nothing, and then the text itself is returned.
    if (encoded.isEmpty())
        return text;
    return QString::fromLatin1(encoded);
}

std::optional<QByteArray> ZantoStringUtil::stringToHexData(const QString &text)
{
    if (text.isNull())
        return std::nullopt;
    // Upper-casing first lets the digit lambda accept only 0-9 and A-F; only the plain space is
    // removed, so a tab fails the text. "0a 1F" gives the bytes 0x0A, 0x1F.
    QString hex = text.toUpper();
    hex.remove(u' ');
    if (hex.size() % 2 != 0)
        return std::nullopt;
    const auto digit = [](QChar c) -> int {
        const char16_t u = c.unicode();
        if (u >= u'0' && u <= u'9')
            return u - u'0';
        if (u >= u'A' && u <= u'F')
            return u - u'A' + 10;
        return -1;
    };
    QByteArray bytes;
    bytes.reserve(hex.size() / 2);
    for (qsizetype i = 0; i < hex.size(); i += 2) {
        const int high = digit(hex.at(i));
        const int low = digit(hex.at(i + 1));
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.append(char((high << 4) | low));
    }
    // Gives an empty or all-space text an empty, non-null array, so a success is never a null
    // QByteArray.
    if (bytes.isNull())
        bytes = QByteArray("", 0);
    return bytes;
}

QString ZantoStringUtil::getUUID()
{
    return QString::fromLatin1(QUuid::createUuid().toByteArray(QUuid::Id128));
}

int ZantoStringUtil::getRandomNumber(int from, int to)
{
    if (to < from)
        return from;
    // Unsigned arithmetic avoids signed overflow: from -2, to 3 gives span 6 and results -2 to 3,
    // while from INT_MIN, to INT_MAX wraps the span to 0.
    const quint32 span = quint32(to) - quint32(from) + 1u;
    const quint32 random = QRandomGenerator::global()->generate();
    // A zero span is the whole 32-bit range.
    const quint32 offset = span == 0 ? random : random % span;
    return int(quint32(from) + offset);
}

QString ZantoStringUtil::getFirstLetter(const QString &text)
{
    const QString trimmed = trim(text);
    if (trimmed.isEmpty())
        return {};
    // A leading surrogate pair is taken whole so a character outside the BMP is not split.
    const qsizetype units = trimmed.size() > 1 && trimmed.at(0).isHighSurrogate() && trimmed.at(1).isLowSurrogate() ? 2 : 1;
    return trimmed.left(units).toUpper();
}

QString ZantoStringUtil::getEncodeURFullUrl(const QString &url, const QVariantMap &params)
{
    if (ZantoValidators::isEmpty(url))
        return url;
    QString result = url;
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        result += (result.contains(u'?') ? u'&' : u'?') + it.key() + u'=' + encodeURL(it.value());
    return result;
}
