#pragma once

#include <QtCore/QJsonValue>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

// Log lines never show the values of "sign", "token", "upToken",
// "Authorization", "accessToken", the push device token ("channelId",
// "puserId"), cookies ("Cookie", "Set-Cookie"), "password" or header values
// (also those of "webviewHeadParams"): key names match in any case, and
// numbers and everything nested under such a key are masked as well. Every
// other string is scanned as text for the same secrets: URL query
// parameters, key=value and key: value pairs, Bearer and Basic credentials,
// the password of a URL. A masked value shows its length and, from 16
// characters on, its last four. Very long values (picture data) are
// shortened too. Whatever logs a URL or a header goes through here.
class ZantoHttpLogRedactor
{
public:
    static bool isSecretKey(const QString &key);
    static QString mask(const QString &value);

    static QVariantMap redactMap(const QVariantMap &map);
    static QVariantMap redactHeaders(const QVariantMap &headers);
    static QJsonValue redactJson(const QJsonValue &value);
    // Text that may be a URL, a header line or broken JSON: masks the
    // secrets in it and shortens it.
    static QString redactText(const QString &text);
    // The same without shortening, for text that is bounded otherwise.
    static QString maskSecrets(const QString &text);

    // The "%@" form of a dictionary in a log line: compact JSON, redacted.
    static QString describe(const QVariantMap &map);
    static QString describe(const QJsonValue &value);
};
