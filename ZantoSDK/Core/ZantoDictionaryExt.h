#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QString>
#include <QtCore/QVariant>

// Typed reads of dictionary values with the coercions of ZantoValueCoerce, so
// that a number and its decimal text read the same.
class ZantoDictionaryExt
{
public:
    // "%@" text of the value; null for a missing key or a null value.
    static QString zanto_stringForKey(const QVariantMap &dictionary, const QString &key);
    static QString zanto_stringForKey(const QJsonObject &dictionary, const QString &key);
    // Integer value of that text; 0 for a missing key or non-numeric text.
    static qint64 zanto_integerForKey(const QVariantMap &dictionary, const QString &key);
    static qint64 zanto_integerForKey(const QJsonObject &dictionary, const QString &key);
    // Boolean value of the stored number or text; false for a missing key.
    static bool zanto_boolForKey(const QVariantMap &dictionary, const QString &key);
    static bool zanto_boolForKey(const QJsonObject &dictionary, const QString &key);
};
