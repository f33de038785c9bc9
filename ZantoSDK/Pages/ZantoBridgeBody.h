#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtCore/QVariantMap>

#include <optional>

// The body of a message a web page posts over the bridge: JSON text from
// the page, outside input.
namespace ZantoBridgeBody {

// A body's text longer than this in UTF-8 bytes (as it is sent) is
// refused unread.
constexpr qsizetype kMaxBodyBytes = 1024 * 1024;
// The UTF-8 length of `text`, counted without encoding it (a lone
// surrogate as the 3 bytes of its replacement).
qsizetype utf8Size(QStringView text);
// Longer than kMaxBodyBytes.
bool isTooLong(QStringView text);

// The body's object; nullopt when the text is no JSON object or too long.
std::optional<QVariantMap> parse(const QString &bodyText);

// Accessors of a body: numbers and booleans read in their text form.
QString textValue(const QVariantMap &body, const QString &key);
// The leading integer of the value's text, 0 without one.
qint64 integerValue(const QVariantMap &body, const QString &key);
// true, non-zero numbers and texts starting "y", "t" or a non-zero digit;
// `fallback` when the key is missing or null.
bool boolValue(const QVariantMap &body, const QString &key, bool fallback = false);
// A text value as it stands; nullopt when the value is anything else.
std::optional<QString> stringValue(const QVariantMap &body, const QString &key);

// An id a page hands over (a user's, a group's, a map type): 1 to
// kMaxIdLength UTF-16 units; no blank, line or paragraph separator, control,
// format, private-use or unassigned character and no lone surrogate; none of
// " ' ` \ / %; not dots alone.
constexpr qsizetype kMaxIdLength = 128;
bool isPlainId(const QString &id);
// The id under `key` as the page gave it: a text that is a plain id, or a
// whole number (as its digits). Anything else (true, 1.5, a list, nothing)
// is nullopt: an id is refused, never rewritten.
std::optional<QString> idValue(const QVariantMap &body, const QString &key);
// A name under `key` (empty when missing): a text or a number; nullopt for
// anything else and for a text with a control character, a line or
// paragraph separator or a lone surrogate.
std::optional<QString> nameValue(const QVariantMap &body, const QString &key);

// A plain (optionally dotted) function name, as a page's callBack.
bool isPlainFunctionName(const QString &name);

// An http or https address with a host and no user name or password.
bool isWebUrl(const QUrl &url);
// The web addresses of "urls" (others dropped with a log line), at most
// `max`; nullopt when "urls" is no list.
std::optional<QStringList> imageUrls(const QVariantMap &body, qsizetype max);

} // namespace ZantoBridgeBody
