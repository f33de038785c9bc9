#include "Core/ZantoValueCoerce.h"
#include "Core/ZantoDictionaryExt.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

using namespace Qt::Literals::StringLiterals;
using namespace ZantoValueCoerce;

namespace {

// These are the saturation bounds that overflowing integers and texts clamp to.
constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

struct Row
{
    const char *name;
    QVariant value;
    // The text field also drives isNil: a row is nil exactly when its text is nullopt.
    std::optional<QString> text; // nullopt: null text (nil)
    qint64 integer;
    bool boolean;
    double dbl;
    // The number field is true only for numeric and Boolean variants, never for text, even numeric
    // text.
    bool number;
};

QVariant text(const char16_t *s)
{
    return QVariant(QString::fromUtf16(s));
}

// One table for every coercion: numbers, numeric text, Booleans, nil,
// containers and dates, read the way the original platform's values read.
const std::vector<Row> &rows()
{
    // A function-local static builds the table once, on first use.
    static const std::vector<Row> table = {
        {"invalid", QVariant(), std::nullopt, 0, false, 0, false},
        {"nullptr", QVariant::fromValue(nullptr), std::nullopt, 0, false, 0, false},
        {"json null", QVariant::fromValue(QJsonValue()), std::nullopt, 0, false, 0, false},
        {"int", QVariant(42), u"42"_s, 42, true, 42, true},
        {"negative int", QVariant(-7), u"-7"_s, -7, true, -7, true},
        {"19-digit id", QVariant(qlonglong(1234567890123456789)), u"1234567890123456789"_s, 1234567890123456789,
         true, 1234567890123456789.0, true},
        {"ulonglong max", QVariant(std::numeric_limits<qulonglong>::max()), u"18446744073709551615"_s, kMax, true,
         18446744073709551615.0, true},
        {"integral double", QVariant(42.0), u"42"_s, 42, true, 42, true},
        {"millis as double", QVariant(1.7e12), u"1700000000000"_s, 1700000000000, true, 1.7e12, true},
        {"fraction", QVariant(3.7), u"3.7"_s, 3, true, 3.7, true},
        {"negative fraction", QVariant(-3.7), u"-3.7"_s, -3, true, -3.7, true},
        {"tenth", QVariant(0.1), u"0.1"_s, 0, true, 0.1, true},
        {"half is true", QVariant(0.5), u"0.5"_s, 0, true, 0.5, true},
        {"zero double", QVariant(0.0), u"0"_s, 0, false, 0, true},
        {"huge double saturates", QVariant(1e20), u"1e+20"_s, kMax, true, 1e20, true},
        {"float", QVariant(0.1f), u"0.1"_s, 0, true, double(0.1f), true},
        {"true", QVariant(true), u"1"_s, 1, true, 1, true},
        {"false", QVariant(false), u"0"_s, 0, false, 0, true},
        {"numeric text", text(u"42"), u"42"_s, 42, true, 42, false},
        {"leading blank", text(u" 7"), u" 7"_s, 7, true, 7, false},
        {"leading line break", text(u"\n\t 12"), u"\n\t 12"_s, 12, true, 12, false},
        {"trailing letters", text(u"12abc"), u"12abc"_s, 12, true, 12, false},
        {"decimal text", text(u"3.9"), u"3.9"_s, 3, true, 3.9, false},
        {"negative text", text(u"-5"), u"-5"_s, -5, true, -5, false},
        {"plus text", text(u"+1"), u"+1"_s, 1, true, 1, false},
        {"exponent text", text(u"1e3"), u"1e3"_s, 1, true, 1000, false},
        {"exponent and tail", text(u"  -2.25e2xyz"), u"  -2.25e2xyz"_s, -2, true, -225, false},
        {"exponent overflow", text(u"1e999"), u"1e999"_s, 1, true, std::numeric_limits<double>::infinity(), false},
        {"leading point", text(u".5"), u".5"_s, 0, false, 0.5, false},
        {"zeros then digit", text(u" 007"), u" 007"_s, 7, true, 7, false},
        {"zero text", text(u"0"), u"0"_s, 0, false, 0, false},
        {"negative zero text", text(u"-0"), u"-0"_s, 0, false, 0, false},
        {"letters", text(u"abc"), u"abc"_s, 0, false, 0, false},
        {"empty text", text(u""), u""_s, 0, false, 0, false},
        {"yes", text(u"yes"), u"yes"_s, 0, true, 0, false},
        {"YES", text(u"YES"), u"YES"_s, 0, true, 0, false},
        {"true text", text(u"true"), u"true"_s, 0, true, 0, false},
        {"false text", text(u"false"), u"false"_s, 0, false, 0, false},
        {"no text", text(u"no"), u"no"_s, 0, false, 0, false},
        {"hex text", text(u"0x1A"), u"0x1A"_s, 0, false, 0, false},
        {"overflow text", text(u"99999999999999999999"), u"99999999999999999999"_s, kMax, true, 1e20, false},
        {"underflow text", text(u"-99999999999999999999"), u"-99999999999999999999"_s, kMin, true, -1e20, false},
        {"int64 min text", text(u"-9223372036854775808"), u"-9223372036854775808"_s, kMin, true,
         -9223372036854775808.0, false},
        {"full-width digits", text(u"１２"), u"１２"_s, 0, false, 0, false},
        {"bytes", QVariant(QByteArray("15")), u"15"_s, 15, true, 15, false},
        {"list", QVariant(QVariantList{1, u"2"_s}), u"[1,\"2\"]"_s, 0, false, 0, false},
        {"map", QVariant(QVariantMap{{u"a"_s, 1}}), u"{\"a\":1}"_s, 0, false, 0, false},
        {"date", QVariant(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), QTimeZone::utc())),
         u"2024-01-02 03:04:05 +0000"_s, 0, false, 0, false},
    };
    return table;
}

} // namespace

TEST(ValueCoerce, TableOfTextIntegerBoolDouble)
{
    for (const Row &row : rows()) {
        SCOPED_TRACE(row.name);
        // Nullness is checked before equality so a null text is never mistaken for an empty one.
        const QString t = toText(row.value);
        if (row.text) {
            EXPECT_FALSE(t.isNull());
            EXPECT_EQ(t, *row.text);
        } else {
            EXPECT_TRUE(t.isNull()) << qPrintable(t);
        }
        EXPECT_EQ(toInteger(row.value), row.integer);
        EXPECT_EQ(toBool(row.value), row.boolean);
        // DOUBLE_EQ accepts ULP-level differences, and infinity compares equal to itself.
        EXPECT_DOUBLE_EQ(toDouble(row.value), row.dbl);
        EXPECT_EQ(isNumber(row.value), row.number);
        EXPECT_EQ(isNil(row.value), !row.text.has_value());
    }
}

TEST(ValueCoerce, JsonValuesReadLikeTheirVariants)
{
    // The same values as they come out of a parsed reply: every overload and
    // every route (QJsonValue, QVariant of it, QVariant from toVariant) agrees.
    const QJsonObject reply = QJsonDocument::fromJson(
        R"({"n":42,"f":42.5,"s":"42","neg":"-3","b":true,"nb":false,"z":null,"big":1234567890123456789,
            "ms":1700000000000,"one":1.0,"arr":[1,"2"],"obj":{"k":"v"},"yes":"Y"})").object();
    // An empty object here would mean the raw literal failed to parse, and every row below would
    // test nothing.
    ASSERT_FALSE(reply.isEmpty());
    struct Expect
    {
        const char16_t *key;
        std::optional<QString> text;
        qint64 integer;
        bool boolean;
        bool number;
    };
    const Expect expected[] = {
        {u"n", u"42"_s, 42, true, true},
        {u"f", u"42.5"_s, 42, true, true},
        {u"s", u"42"_s, 42, true, false},
        {u"neg", u"-3"_s, -3, true, false},
        {u"b", u"1"_s, 1, true, true},
        {u"nb", u"0"_s, 0, false, true},
        {u"z", std::nullopt, 0, false, false},
        {u"missing", std::nullopt, 0, false, false},
        {u"big", u"1234567890123456789"_s, 1234567890123456789, true, true},
        {u"ms", u"1700000000000"_s, 1700000000000, true, true},
        {u"one", u"1"_s, 1, true, true},
        {u"arr", u"[1,\"2\"]"_s, 0, false, false},
        {u"obj", u"{\"k\":\"v\"}"_s, 0, false, false},
        {u"yes", u"Y"_s, 0, true, false},
    };
    const QVariantMap asMap = reply.toVariantMap();
    for (const Expect &e : expected) {
        const QString key = QString::fromUtf16(e.key);
        SCOPED_TRACE(key.toStdString());
        const QJsonValue json = reply.value(key);
        // These are the three routes by which a reply value reaches the coercions. Each must agree
        // with the direct QJsonValue result.
        const QVariant routes[] = {QVariant::fromValue(json), json.toVariant(), asMap.value(key)};
        EXPECT_EQ(toText(json).isNull(), !e.text.has_value());
        if (e.text)
            EXPECT_EQ(toText(json), *e.text);
        EXPECT_EQ(toInteger(json), e.integer);
        EXPECT_EQ(toBool(json), e.boolean);
        EXPECT_EQ(isNumber(json), e.number);
        for (const QVariant &v : routes) {
            EXPECT_EQ(toText(v), toText(json));
            EXPECT_EQ(toInteger(v), e.integer);
            EXPECT_EQ(toBool(v), e.boolean);
            EXPECT_EQ(isNumber(v), e.number);
        }
        // The dictionary helpers are the same coercions.
        EXPECT_EQ(ZantoDictionaryExt::zanto_stringForKey(reply, key), toText(json));
        EXPECT_EQ(ZantoDictionaryExt::zanto_stringForKey(asMap, key), toText(json));
        EXPECT_EQ(ZantoDictionaryExt::zanto_integerForKey(reply, key), e.integer);
        EXPECT_EQ(ZantoDictionaryExt::zanto_integerForKey(asMap, key), e.integer);
        EXPECT_EQ(ZantoDictionaryExt::zanto_boolForKey(reply, key), e.boolean);
        EXPECT_EQ(ZantoDictionaryExt::zanto_boolForKey(asMap, key), e.boolean);
    }
}

TEST(ValueCoerce, IntClampsTo32Bits)
{
    EXPECT_EQ(toInt(QVariant(u"8080"_s)), 8080);
    // Values outside int saturate: 2^40 gives INT_MAX and a large negative text gives INT_MIN.
    EXPECT_EQ(toInt(QVariant(qlonglong(1) << 40)), std::numeric_limits<int>::max());
    EXPECT_EQ(toInt(QVariant(u"-99999999999"_s)), std::numeric_limits<int>::min());
    EXPECT_EQ(toInt(QJsonValue(443)), 443);
}

TEST(ValueCoerce, NumberTextIsShortestWithoutPointZero)
{
    // Integral values drop ".0" and negative zero is written as "0". Up to 16 significant digits
    // are kept, so 9999999999999998 is printed in full while 1e16 switches to exponent form with a
    // signed two-digit exponent.
    EXPECT_EQ(numberText(3.0), u"3"_s);
    EXPECT_EQ(numberText(-0.0), u"0"_s);
    EXPECT_EQ(numberText(1234567.5), u"1234567.5"_s);
    EXPECT_EQ(numberText(1.0 / 3.0), u"0.3333333333333333"_s);
    EXPECT_EQ(numberText(1e-7), u"1e-07"_s);
    EXPECT_EQ(numberText(9999999999999998.0), u"9999999999999998"_s);
    EXPECT_EQ(numberText(1e16), u"1e+16"_s);
    EXPECT_EQ(numberText(std::nan("")), u"nan"_s);
}

TEST(ValueCoerce, NumericTextIsOneWholeNumber)
{
    // After surrounding whitespace is removed, the whole text must be one decimal number. An
    // optional sign, point and complete exponent are allowed. Hex, digit grouping, inf, nan, inner
    // spaces and lone signs or points are refused.
    const std::pair<const char16_t *, bool> cases[] = {
        {u"12", true},     {u" -1.5e3 ", true}, {u".5", true},    {u"5.", true},    {u"+0", true},
        {u"\n42\n", true}, {u"1e", false},      {u"0x1A", false}, {u"1,000", false}, {u"", false},
        {u" ", false},     {u".", false},       {u"-", false},    {u"1 2", false},  {u"inf", false},
        {u"nan", false},   {u"12abc", false},
    };
    for (const auto &[input, numeric] : cases) {
        const QString s = QString::fromUtf16(input);
        EXPECT_EQ(isNumericText(s), numeric) << qPrintable(s);
    }
}

TEST(ValueCoerce, JsonConversionRefusesWhatJsonCannotHold)
{
    QString reason;
    // A refusal returns an empty optional and names the offending type in reason.
    EXPECT_FALSE(toJsonValue(QVariant(QDateTime::currentDateTime()), &reason));
    EXPECT_TRUE(reason.contains(u"QDateTime"_s)) << qPrintable(reason);

    reason.clear();
    const QVariantMap nested{{u"a"_s, QVariantList{1, std::nan("")}}};
    // A NaN nested inside a list inside a map is still found and named.
    EXPECT_FALSE(toJsonValue(nested, &reason));
    EXPECT_TRUE(reason.contains(u"nan"_s)) << qPrintable(reason);

    // The reason pointer is optional, and a byte array is refused.
    EXPECT_FALSE(toJsonValue(QVariant(QByteArray("x"))));

    // The 64-bit id survives as an integer, and an invalid variant becomes JSON null instead of
    // causing a refusal.
    const auto ok = toJsonValue(QVariantMap{{u"id"_s, qlonglong(1234567890123456789)}, {u"n"_s, QVariant()}});
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->toObject().value(u"id"_s).toInteger(), 1234567890123456789);
    EXPECT_TRUE(ok->toObject().value(u"n"_s).isNull());
}
