/*
 * Typed reads of a QVariantMap or a QJsonObject, all handed to ZantoValueCoerce so that both
 * container kinds and every key read the same way. Each overload looks the key up once and passes
 * the raw value on. A missing key reaches the coercion as an invalid QVariant or an undefined
 * QJsonValue.
 */
#include "Core/ZantoDictionaryExt.h"

#include "Core/ZantoValueCoerce.h"

QString ZantoDictionaryExt::zanto_stringForKey(const QVariantMap &dictionary, const QString &key)
{
    return ZantoValueCoerce::toText(dictionary.value(key));
}

QString ZantoDictionaryExt::zanto_stringForKey(const QJsonObject &dictionary, const QString &key)
{
    return ZantoValueCoerce::toText(dictionary.value(key));
}

qint64 ZantoDictionaryExt::zanto_integerForKey(const QVariantMap &dictionary, const QString &key)
{
    return ZantoValueCoerce::toInteger(dictionary.value(key));
}

qint64 ZantoDictionaryExt::zanto_integerForKey(const QJsonObject &dictionary, const QString &key)
{
    return ZantoValueCoerce::toInteger(dictionary.value(key));
}

bool ZantoDictionaryExt::zanto_boolForKey(const QVariantMap &dictionary, const QString &key)
{
    return ZantoValueCoerce::toBool(dictionary.value(key));
}

bool ZantoDictionaryExt::zanto_boolForKey(const QJsonObject &dictionary, const QString &key)
{
    return ZantoValueCoerce::toBool(dictionary.value(key));
}
