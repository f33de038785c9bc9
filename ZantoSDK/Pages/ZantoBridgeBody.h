#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtCore/QVariantMap>

#include <optional>

// The body of a message a web page posts over the bridge: JSON text from
// the page, outside input.
namespace ZantoBridgeBody {

// The body's object; nullopt when the text is no JSON object.
std::optional<QVariantMap> parse(const QString &bodyText);

// Accessors of a body: numbers and booleans read in their text form.
QString textValue(const QVariantMap &body, const QString &key);
// The leading integer of the value's text, 0 without one.
qint64 integerValue(const QVariantMap &body, const QString &key);
// true, non-zero numbers and texts starting "y", "t" or a non-zero digit;
// `fallback` when the key is missing or null.
bool boolValue(const QVariantMap &body, const QString &key, bool fallback = false);

// An id a page hands over (a user's, a group's, a map type): 1 to
// kMaxIdLength printable characters, none of them a control or format
// character, a quote, a backslash or a slash; not blank, "." or "..".
constexpr qsizetype kMaxIdLength = 128;
bool isPlainId(const QString &id);

// An http or https address with a host.
bool isWebUrl(const QUrl &url);
// The web addresses of "urls" (others dropped with a log line), at most
// `max`; nullopt when "urls" is no list.
std::optional<QStringList> imageUrls(const QVariantMap &body, qsizetype max);

} // namespace ZantoBridgeBody
