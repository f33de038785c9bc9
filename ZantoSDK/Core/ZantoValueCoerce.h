#pragma once

#include <QtCore/QJsonValue>
#include <QtCore/QString>
#include <QtCore/QStringView>
#include <QtCore/QVariant>

#include <optional>

// The one place where loosely typed values (JSON numbers, numeric text,
// Booleans, null) become text, integers, Booleans and doubles. Every JSON
// read of the component goes through these, so a server that sends 42, 42.0
// or "42" gives the same answer everywhere.
//
// "nil" is an invalid QVariant, a QVariant holding nullptr, a JSON null or a
// JSON undefined value (a missing key).
namespace ZantoValueCoerce {

bool isNil(const QVariant &value);
bool isNil(const QJsonValue &value);

// True for numbers and Booleans (what arrives as a JSON number or true/false),
// false for text even when it holds digits.
bool isNumber(const QVariant &value);
bool isNumber(const QJsonValue &value);

// The "%@" text of a value: text as it is; integers in decimal; doubles
// without ".0" when integral and otherwise in the shortest form that reads
// back the same; Booleans "1"/"0"; arrays and objects as compact JSON; dates
// as "yyyy-MM-dd HH:mm:ss +0000". A null QString for nil.
QString toText(const QVariant &value);
QString toText(const QJsonValue &value);

// Integer value: numbers are cut toward zero (saturating at the 64-bit ends),
// Booleans give 1/0, text is read with textIntegerValue; 0 for nil and
// anything else.
qint64 toInteger(const QVariant &value);
qint64 toInteger(const QJsonValue &value);

// toInteger() clamped to 32 bits (an "int value").
int toInt(const QVariant &value);
int toInt(const QJsonValue &value);

// Boolean value: numbers are true when not 0, text is read with
// textBoolValue; false for nil, arrays, objects and anything else.
bool toBool(const QVariant &value);
bool toBool(const QJsonValue &value);

// Double value: numbers as they are, Booleans 1/0, text read with
// textDoubleValue; 0 for nil and anything else.
double toDouble(const QVariant &value);
double toDouble(const QJsonValue &value);

// "%@" text of a double number (see toText).
QString numberText(double value);

// Text readers with the rules of the original platform's string values:
// - integer: skip leading white space, optional sign, decimal digits up to the
//   first other character; 0 when there are none; saturates on overflow
//   ("12abc" -> 12, " 7" -> 7, "3.9" -> 3, "abc" -> 0);
// - Boolean: skip leading white space, an optional sign and zeros; true when
//   the next character is one of "YyTt" or a digit 1-9 ("yes", "true", "1",
//   " 007" -> true; "0", "no", "false", "" -> false);
// - double: skip leading white space and read the longest decimal number
//   (sign, digits, fraction, exponent); 0 when none; +-inf on overflow.
qint64 textIntegerValue(QStringView text);
bool textBoolValue(QStringView text);
double textDoubleValue(QStringView text);

// True when the text, apart from white space around it, is exactly one
// decimal floating-point number ("12", " -1.5e3 ", ".5"; not "1e", "0x1A",
// "1,000" or "").
bool isNumericText(QStringView text);

// A value as JSON, refusing what JSON cannot hold (dates, bytes, NaN,
// infinities, unknown types); nil becomes JSON null. On refusal `reason`
// (when given) names the offending type or value.
std::optional<QJsonValue> toJsonValue(const QVariant &value, QString *reason = nullptr);

} // namespace ZantoValueCoerce
