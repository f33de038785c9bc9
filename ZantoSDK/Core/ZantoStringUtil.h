#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <optional>

// Text helpers used everywhere: values to text and back, JSON, URL query
// strings, input-limit lengths, hexadecimal and identifiers. Lengths and
// positions count UTF-16 code units. No state.
class ZantoStringUtil
{
public:
    // "%@" text of a value (ZantoValueCoerce::toText); empty text for nil.
    static QString toString(const QVariant &value);
    static QString toStr(qint64 value);
    // Lowercase hexadecimal, two digits per byte; null for empty data.
    static QString toHexString(const QByteArray &data);
    // Integer value of toString() (ZantoValueCoerce::toInteger).
    static qint64 toInteger(const QVariant &value);
    // White space and line breaks off both ends, then every U+2006 anywhere.
    // Null stays null.
    static QString trim(const QString &text);
    // Null equals only null.
    static bool equals(const QString &text, const QString &another);
    // The first / last `len` units; the text itself when not longer. A
    // surrogate pair at the cut is left out whole rather than halved.
    static QString cutString(const QString &text, qint64 len);
    static QString cutLastString(const QString &text, qint64 len);
    // Input-limit measures: a unit from 128 on counts 1 (length) or 2
    // (byteLength), a unit below 128 half (length, rounded up at the end) or
    // 1 (byteLength); 0 for a blank text.
    static qint64 length(const QString &text);
    static qint64 byteLength(const QString &text);

    // Value of one query parameter, matched case-insensitively anywhere in the
    // URL text and not percent-decoded; null when the URL is blank or the
    // parameter is absent.
    static QString getQueryString(const QString &url, const QString &paramName);
    // The URL without the named query parameters; the remaining ones follow
    // the dictionary's (sorted) order.
    static QString urlRemoveParams(const QString &url, const QStringList &keys);
    static QString urlAppendParams(const QString &url, const QVariantMap &paramDic);
    // Appends "?key=value" (or "&key=value" once the URL holds a "?") as it
    // stands: callers pass text that is already in URL form.
    static QString urlAppendParam(const QString &url, const QString &key, const QString &value);
    // The query after the first "?" split at `delimiter`, each piece at its
    // first `separator`; pieces without one are dropped, later keys win,
    // nothing is decoded. nullopt when the URL has no "?".
    static std::optional<QVariantMap> parametersWithSeparator(const QString &separator, const QString &delimiter,
                                                              const QString &url);

    // An object or array from JSON text (QVariantMap / QVariantList); an
    // invalid QVariant for nil, for text that is not JSON, for a lone number
    // or string, and for bytes that are not UTF-8. Failures are logged.
    static QVariant parseJSON(const QString &text);
    static QVariant parseJSON(const QByteArray &utf8);
    static QVariant parseJSON(const QVariant &value);
    // The same parse, kept as a JSON document (object or array).
    static std::optional<QJsonDocument> parseJSONDocument(const QString &text);
    static std::optional<QJsonDocument> parseJSONDocument(const QByteArray &utf8);
    // Compact JSON text of an object or array; empty text for nil; empty
    // text and a log line for anything JSON cannot hold.
    static QString toJSONString(const QVariant &value);
    static QString toJSONString(const QJsonObject &object);
    static QString toJSONString(const QJsonArray &array);
    // The same text as toJSONString(QJsonArray::fromStringList(list)),
    // written directly when every entry is plain ASCII.
    static QString toJSONArrayString(const QStringList &list);
    // Appends `text` as a JSON string when it is printable ASCII with
    // nothing to escape (what the compact writer leaves unchanged); answers
    // false and appends nothing otherwise.
    static bool appendPlainJSONString(QByteArray &out, QStringView text);

    // Form-style percent-encoding of the "%@" text (blanks become "+"); empty
    // text for nil.
    static QString encodeURL(const QVariant &value);
    // Bytes from hexadecimal text (blanks ignored, either case); nullopt for
    // null text, an odd length or a character that is not a hex digit.
    static std::optional<QByteArray> stringToHexData(const QString &text);
    // 32 lowercase hexadecimal digits of a new random UUID.
    static QString getUUID();
    // Uniform in [from, to], both ends included; `from` when to < from.
    static int getRandomNumber(int from, int to);
    // The first character of the trimmed text, upper-cased; null when blank.
    static QString getFirstLetter(const QString &text);
    // The URL with every entry appended, values through encodeURL(); a blank
    // URL comes back as it is.
    static QString getEncodeURFullUrl(const QString &url, const QVariantMap &params);
};
