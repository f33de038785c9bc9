/*
 * Loose conversions between QVariant, QJsonValue and text. Each public conversion first unwraps
 * JSON wrapper types with unwrapJson(), then sorts the type id into bool, signed or unsigned
 * integer, floating or other and applies one rule per class. Integers saturate instead of
 * wrapping, whole doubles below 1e16 print as plain digits, and text is read by hand-written
 * scanners that take a leading number and ignore what follows it. toJsonValue() runs the other
 * way, building JSON recursively and reporting through an optional reason why a value cannot be
 * written. Numbers in text always use a decimal point, whatever the process locale.
 */
#include "Core/ZantoValueCoerce.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QStringList>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>

namespace ZantoValueCoerce {

namespace {

constexpr qint64 kInt64Max = std::numeric_limits<qint64>::max();
constexpr qint64 kInt64Min = std::numeric_limits<qint64>::min();
// Doubles below this magnitude that hold a whole number print as plain digits
// (a millisecond time sent as 1.7e12 must read "1700000000000").
constexpr double kPlainDigitsLimit = 1e16;

bool isSignedInteger(int typeId)
{
    // Bool is not listed; each caller tests it separately before these.
    switch (typeId) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
        return true;
    default:
        return false;
    }
}

bool isUnsignedInteger(int typeId)
{
    switch (typeId) {
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::ULong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

bool isFloating(int typeId)
{
    return typeId == QMetaType::Double || typeId == QMetaType::Float;
}

qint64 saturatingTruncate(double d)
{
    // Converting a double outside the qint64 range is undefined behaviour, hence the guards: 1e19
    // gives INT64_MAX, NaN gives 0, and -3.9 truncates to -3.
    if (std::isnan(d))
        return 0;
    // 2^63 is exactly representable; anything at or above it saturates.
    if (d >= 9223372036854775808.0)
        return kInt64Max;
    if (d <= -9223372036854775808.0)
        return kInt64Min;
    return qint64(d);
}

QString floatText(float f)
{
    char buf[64];
    // Without a precision, to_chars gives the shortest text that reads back as the same float, so
    // 0.1f prints "0.1" rather than the digits of its widened double.
    const auto res = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::general);
    return QString::fromLatin1(buf, res.ptr - buf);
}

QString jsonText(const QJsonValue &json)
{
    if (json.isObject())
        return QString::fromUtf8(QJsonDocument(json.toObject()).toJson(QJsonDocument::Compact));
    if (json.isArray())
        return QString::fromUtf8(QJsonDocument(json.toArray()).toJson(QJsonDocument::Compact));
    return toText(json);
}

QVariant unwrapJson(const QVariant &value)
{
    // Turns JSON wrappers into plain variants so the type switches see maps, lists and scalars; a
    // document that is neither object nor array becomes an invalid variant, which counts as nil.
    switch (value.typeId()) {
    case QMetaType::QJsonValue:
        return value.value<QJsonValue>().toVariant();
    case QMetaType::QJsonObject:
        return value.value<QJsonObject>().toVariantMap();
    case QMetaType::QJsonArray:
        return value.value<QJsonArray>().toVariantList();
    case QMetaType::QJsonDocument: {
        const QJsonDocument doc = value.value<QJsonDocument>();
        if (doc.isObject())
            return doc.object().toVariantMap();
        if (doc.isArray())
            return doc.array().toVariantList();
        return {};
    }
    default:
        return value;
    }
}

bool isSpace(QChar c)
{
    return c.isSpace();
}

qsizetype skipSpace(QStringView text, qsizetype i = 0)
{
    while (i < text.size() && isSpace(text.at(i)))
        ++i;
    return i;
}

bool isDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// Length of the decimal number at `start` (0 when none): sign, digits,
// optional fraction, optional exponent with at least one digit.
qsizetype scanDecimal(QStringView text, qsizetype start)
{
    qsizetype i = start;
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-'))
        ++i;
    qsizetype digits = 0;
    while (i < text.size() && isDigit(text.at(i))) {
        ++i;
        ++digits;
    }
    if (i < text.size() && text.at(i) == u'.') {
        ++i;
        while (i < text.size() && isDigit(text.at(i))) {
            ++i;
            ++digits;
        }
    }
    // A sign or point alone is no number: "." and "-" give 0, while ".5" gives 2.
    if (digits == 0)
        return 0;
    if (i < text.size() && (text.at(i) == u'e' || text.at(i) == u'E')) {
        qsizetype j = i + 1;
        if (j < text.size() && (text.at(j) == u'+' || text.at(j) == u'-'))
            ++j;
        qsizetype expDigits = 0;
        while (j < text.size() && isDigit(text.at(j))) {
            ++j;
            ++expDigits;
        }
        // An exponent without digits is left out: "1e" scans 1, "-12.5e3x" scans 7.
        if (expDigits > 0)
            i = j;
    }
    return i - start;
}

double parseCLocaleDouble(QStringView number)
{
    // The application may run under a locale with a decimal comma; the text
    // always uses a point.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    // toLatin1 is exact because scanDecimal only lets through ASCII digits, signs, a point and e;
    // text too large, such as "1e999", reads as infinity, as strtod does.
    const QByteArray ascii = number.toLatin1();
    return strtod_l(ascii.constData(), nullptr, cLocale);
}

} // namespace

bool isNil(const QVariant &value)
{
    // Only an invalid variant, a nullptr and a JSON null or undefined are nil; an empty string or
    // a zero is not.
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return true;
    case QMetaType::QJsonValue:
        return isNil(value.value<QJsonValue>());
    default:
        return false;
    }
}

bool isNil(const QJsonValue &value)
{
    return value.isNull() || value.isUndefined();
}

bool isNumber(const QVariant &value)
{
    const int type = value.typeId();
    if (type == QMetaType::QJsonValue)
        return isNumber(value.value<QJsonValue>());
    return type == QMetaType::Bool || isSignedInteger(type) || isUnsignedInteger(type) || isFloating(type);
}

bool isNumber(const QJsonValue &value)
{
    return value.isDouble() || value.isBool();
}

QString numberText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    // 1.7e12 prints "1700000000000" and 0.1 prints "0.1"; 1e20 is past the limit and prints in
    // exponent form. The limit also keeps the qint64 cast in range.
    if (value == std::trunc(value) && std::fabs(value) < kPlainDigitsLimit)
        return QString::number(qint64(value));
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString toText(const QVariant &rawValue)
{
    // Unwrapping first lets a QJsonValue or QJsonObject take the same branches as the plain types.
    const QVariant value = unwrapJson(rawValue);
    const int type = value.typeId();
    if (isNil(value))
        return {};
    if (type == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    if (isSignedInteger(type))
        return QString::number(value.toLongLong());
    if (isUnsignedInteger(type))
        return QString::number(value.toULongLong());
    if (type == QMetaType::Float)
        return floatText(value.toFloat());
    if (type == QMetaType::Double)
        return numberText(value.toDouble());
    switch (type) {
    case QMetaType::QString: {
        QString text = value.toString();
        // A null string becomes empty, non-null text, unlike nil, which gives null.
        return text.isNull() ? QStringLiteral("") : text;
    }
    case QMetaType::QByteArray:
        return QString::fromUtf8(value.toByteArray());
    case QMetaType::QDateTime: {
        const QDateTime date = value.toDateTime();
        // Always written in UTC with a fixed " +0000" suffix; an invalid date gives null text.
        if (!date.isValid())
            return {};
        return date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        // Containers become compact JSON text; one that JSON cannot hold falls through to
        // QVariant::toString().
        const auto json = toJsonValue(value);
        if (json)
            return jsonText(*json);
        break;
    }
    default:
        break;
    }
    return value.toString();
}

QString toText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return {};
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QJsonValue::Double: {
        // Integral values are held as 64-bit integers: read them without a
        // round trip through double (19-digit ids stay exact).
        const QVariant number = value.toVariant();
        if (number.typeId() == QMetaType::LongLong)
            return QString::number(number.toLongLong());
        return numberText(value.toDouble());
    }
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array:
    case QJsonValue::Object:
        return jsonText(value);
    }
    return {};
}

qint64 toInteger(const QVariant &rawValue)
{
    const QVariant value = unwrapJson(rawValue);
    const int type = value.typeId();
    if (type == QMetaType::Bool)
        return value.toBool() ? 1 : 0;
    if (isSignedInteger(type))
        return value.toLongLong();
    if (isUnsignedInteger(type)) {
        const qulonglong u = value.toULongLong();
        // Unsigned values above INT64_MAX saturate, so 2^64 - 1 gives INT64_MAX.
        return u > qulonglong(kInt64Max) ? kInt64Max : qint64(u);
    }
    if (isFloating(type))
        return saturatingTruncate(value.toDouble());
    // Text is read by textIntegerValue(), so "12.7" gives 12 and "abc" gives 0; any type not
    // handled here, nil and containers included, gives 0.
    if (type == QMetaType::QString)
        return textIntegerValue(value.toString());
    if (type == QMetaType::QByteArray)
        return textIntegerValue(QString::fromUtf8(value.toByteArray()));
    return 0;
}

qint64 toInteger(const QJsonValue &value)
{
    return toInteger(value.toVariant());
}

int toInt(const QVariant &value)
{
    const qint64 integer = toInteger(value);
    // Clamps rather than wraps: 3e9 gives INT_MAX.
    return int(std::clamp<qint64>(integer, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

int toInt(const QJsonValue &value)
{
    return toInt(value.toVariant());
}

bool toBool(const QVariant &rawValue)
{
    const QVariant value = unwrapJson(rawValue);
    const int type = value.typeId();
    if (type == QMetaType::Bool)
        return value.toBool();
    if (isSignedInteger(type))
        return value.toLongLong() != 0;
    if (isUnsignedInteger(type))
        return value.toULongLong() != 0;
    if (isFloating(type))
        return value.toDouble() != 0.0;
    if (type == QMetaType::QString)
        return textBoolValue(value.toString());
    if (type == QMetaType::QByteArray)
        return textBoolValue(QString::fromUtf8(value.toByteArray()));
    // Nil, containers and any other type are false.
    return false;
}

bool toBool(const QJsonValue &value)
{
    return toBool(value.toVariant());
}

double toDouble(const QVariant &rawValue)
{
    const QVariant value = unwrapJson(rawValue);
    const int type = value.typeId();
    if (type == QMetaType::Bool)
        return value.toBool() ? 1.0 : 0.0;
    if (isSignedInteger(type) || isUnsignedInteger(type) || isFloating(type))
        return value.toDouble();
    // " 12abc" reads as 12.0 and "abc" as 0.0 through textDoubleValue().
    if (type == QMetaType::QString)
        return textDoubleValue(value.toString());
    if (type == QMetaType::QByteArray)
        return textDoubleValue(QString::fromUtf8(value.toByteArray()));
    return 0.0;
}

double toDouble(const QJsonValue &value)
{
    return toDouble(value.toVariant());
}

qint64 textIntegerValue(QStringView text)
{
    qsizetype i = skipSpace(text);
    bool negative = false;
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-')) {
        negative = text.at(i) == u'-';
        ++i;
    }
    // Accumulate as a negative number: its range holds INT64_MIN.
    qint64 acc = 0;
    bool overflow = false;
    for (; i < text.size() && isDigit(text.at(i)); ++i) {
        const int digit = text.at(i).unicode() - u'0';
        if (overflow)
            continue;
        // Tests before multiplying whether acc * 10 - digit would pass INT64_MIN; division
        // truncates toward zero, so for "-9223372036854775809" the last 9 finds acc below
        // (INT64_MIN + 9) / 10 and sets overflow.
        if (acc < (kInt64Min + digit) / 10) {
            overflow = true;
            continue;
        }
        acc = acc * 10 - digit;
    }
    if (overflow)
        return negative ? kInt64Min : kInt64Max;
    if (negative)
        return acc;
    // "9223372036854775808" sums to exactly INT64_MIN as a negative number; it has no positive
    // form, so it saturates to INT64_MAX. Reading stops at the first non-digit, and no space may
    // sit between sign and digits.
    return acc == kInt64Min ? kInt64Max : -acc;
}

bool textBoolValue(QStringView text)
{
    qsizetype i = skipSpace(text);
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-'))
        ++i;
    // Leading zeros are skipped, so "007" is true and "000" false; only the first other character
    // decides: "yes" and "true" are true, and "-0.5" is false because "." decides.
    while (i < text.size() && text.at(i) == u'0')
        ++i;
    if (i >= text.size())
        return false;
    const char16_t c = text.at(i).unicode();
    return c == u'Y' || c == u'y' || c == u'T' || c == u't' || (c >= u'1' && c <= u'9');
}

double textDoubleValue(QStringView text)
{
    const qsizetype start = skipSpace(text);
    const qsizetype length = scanDecimal(text, start);
    if (length == 0)
        return 0.0;
    // Only the scanned prefix is parsed; the rest is ignored.
    return parseCLocaleDouble(text.sliced(start, length));
}

bool isNumericText(QStringView text)
{
    const qsizetype start = skipSpace(text);
    const qsizetype length = scanDecimal(text, start);
    if (length == 0)
        return false;
    // Only white space may follow the number: " 3.5 " passes, "1e" and "3x" fail.
    return skipSpace(text, start + length) == text.size();
}

std::optional<QJsonValue> toJsonValue(const QVariant &value, QString *reason)
{
    // Writes the reason only when the caller asked for one; nested calls pass the same pointer, so
    // the innermost failure's reason reaches the top.
    const auto refuse = [reason](const QString &why) -> std::optional<QJsonValue> {
        if (reason)
            *reason = why;
        return std::nullopt;
    };
    const int type = value.typeId();
    // Nil becomes JSON null rather than a failure, so a list holding an invalid variant still
    // converts.
    if (type == QMetaType::UnknownType || type == QMetaType::Nullptr)
        return QJsonValue(QJsonValue::Null);
    if (type == QMetaType::Bool)
        return QJsonValue(value.toBool());
    if (isSignedInteger(type))
        return QJsonValue(value.toLongLong());
    if (isUnsignedInteger(type)) {
        const qulonglong u = value.toULongLong();
        // Only values above INT64_MAX are stored as doubles; the rest stay 64-bit integers.
        return u > qulonglong(kInt64Max) ? QJsonValue(double(u)) : QJsonValue(qint64(u));
    }
    if (isFloating(type)) {
        const double d = value.toDouble();
        // NaN and infinities are refused with their text, for example "Invalid number value (inf)
        // in JSON write".
        if (!std::isfinite(d))
            return refuse(QStringLiteral("Invalid number value (%1) in JSON write").arg(numberText(d)));
        return QJsonValue(d);
    }
    switch (type) {
    case QMetaType::QString:
        return QJsonValue(value.toString());
    case QMetaType::QChar:
        return QJsonValue(QString(value.toChar()));
    case QMetaType::QJsonValue: {
        const QJsonValue json = value.value<QJsonValue>();
        if (json.isUndefined())
            return refuse(QStringLiteral("Invalid type in JSON write (undefined)"));
        return json;
    }
    case QMetaType::QJsonObject:
        return QJsonValue(value.value<QJsonObject>());
    case QMetaType::QJsonArray:
        return QJsonValue(value.value<QJsonArray>());
    case QMetaType::QJsonDocument: {
        const QJsonDocument doc = value.value<QJsonDocument>();
        if (doc.isObject())
            return QJsonValue(doc.object());
        if (doc.isArray())
            return QJsonValue(doc.array());
        // A document that is neither object nor array is written as null.
        return QJsonValue(QJsonValue::Null);
    }
    case QMetaType::QStringList:
        return QJsonValue(QJsonArray::fromStringList(value.toStringList()));
    case QMetaType::QVariantList: {
        QJsonArray array;
        const QVariantList list = value.toList();
        for (const QVariant &item : list) {
            auto json = toJsonValue(item, reason);
            // One item that cannot be converted fails the whole list; the inner call has already
            // set its reason.
            if (!json)
                return std::nullopt;
            array.append(*json);
        }
        return QJsonValue(array);
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        QJsonObject object;
        const auto insert = [&](const QString &key, const QVariant &item) {
            auto json = toJsonValue(item, reason);
            if (!json)
                return false;
            object.insert(key, *json);
            return true;
        };
        if (type == QMetaType::QVariantMap) {
            const QVariantMap map = value.toMap();
            for (auto it = map.cbegin(); it != map.cend(); ++it)
                if (!insert(it.key(), it.value()))
                    return std::nullopt;
        } else {
            const QVariantHash hash = value.toHash();
            for (auto it = hash.cbegin(); it != hash.cend(); ++it)
                if (!insert(it.key(), it.value()))
                    return std::nullopt;
        }
        return QJsonValue(object);
    }
    default:
        break;
    }
    // Anything else, a QDateTime among them, is refused with its type name.
    return refuse(QStringLiteral("Invalid type in JSON write (%1)").arg(QLatin1StringView(value.typeName())));
}

} // namespace ZantoValueCoerce
