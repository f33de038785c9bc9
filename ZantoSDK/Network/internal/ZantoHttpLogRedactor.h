#pragma once

#include <QtCore/QJsonValue>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

// Log lines of the HTTP side never show the values of "sign", "token",
// "upToken", "Authorization", "accessToken", the push device token
// ("channelId", "puserId") or header values (also those of
// "webviewHeadParams"): key names match in any case, and numbers and
// everything nested under such a key are masked as well. A masked value
// keeps its first and last four characters and its length. Very long values
// (picture data) are shortened too.
class ZantoHttpLogRedactor
{
public:
    static bool isSecretKey(const QString &key);
    static QString mask(const QString &value);
    static QString shorten(const QString &value);

    static QVariantMap redactMap(const QVariantMap &map);
    static QVariantMap redactHeaders(const QVariantMap &headers);
    static QJsonValue redactJson(const QJsonValue &value);
    // For text that may not parse: masks "key":"value" and key=value pairs.
    static QString redactText(const QString &text);

    // The "%@" form of a dictionary in a log line: compact JSON, redacted.
    static QString describe(const QVariantMap &map);
    static QString describe(const QJsonValue &value);
};
