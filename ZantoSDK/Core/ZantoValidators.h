#pragma once

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

// Emptiness and form tests. "Blank" text is null, or empty after
// ZantoStringUtil::trim() (white space, line breaks and U+2006): every
// emptiness test of the component uses it.
class ZantoValidators
{
public:
    static bool isEmpty(const QString &text);
    static bool isNotEmpty(const QString &text);
    static bool isEmptyArray(const QVariantList &array);
    static bool isEmptyArray(const QStringList &array);
    static bool isEmptyArray(const QJsonArray &array);
    static bool isNotEmptyArray(const QVariantList &array);
    static bool isNotEmptyArray(const QStringList &array);
    static bool isNotEmptyArray(const QJsonArray &array);
    static bool isEmptyDictionary(const QVariantMap &dictionary);
    static bool isEmptyDictionary(const QJsonObject &dictionary);
    // Case-sensitive prefix test "http" (an https address too). Only good for
    // telling an address from a bundle image name; use isHttpOrHttpsUrl()
    // wherever the answer decides whether something is loaded.
    static bool isHttpUrl(const QString &text);
    // A well-formed absolute URL whose scheme is http or https and which
    // names a host.
    static bool isHttpOrHttpsUrl(const QString &text);
    // One decimal floating-point number, white space around it allowed.
    static bool isNumeric(const QString &text);
    // Desktop input methods have no emoji keyboard mode to refuse.
    static bool isEmojiInputMode();
    static bool is32bit();
};
