#pragma once

#include <QtCore/QJsonValue>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

// Log lines never show the value of a secret key. A key is secret by kind:
// its name holds a secret word (token, secret, password, passwd, pwd, auth,
// credential, session, ticket, cookie, signature, "sig" as a word of its
// own, api key in any spelling) with anything before or after it, in any
// case ("access_token", "X-Auth-Token", "upToken", "client_secret"); or it
// is "sign", "puserId" or "webviewHeadParams" (the host's header values).
// "channelId" is secret where it holds the push device token, a string; a
// channel's numeric id stays. Numbers and everything nested under a secret
// key are masked as well. Every other string is scanned as text for the
// same keys: URL query parameters, key=value and key: value pairs, JSON
// (also escaped inside a string, or with single quotes), header lines,
// Bearer and Basic credentials, the password of a URL. Words that only
// begin like a secret one stay ("basic question", "sign: here"). A masked value shows its length and, from 16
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
