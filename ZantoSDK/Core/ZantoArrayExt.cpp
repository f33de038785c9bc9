/*
 * Bounds-checked integer reads of one element of a QVariantList or QJsonArray; the value's
 * coercion is left to ZantoValueCoerce.
 */
#include "Core/ZantoArrayExt.h"

#include "Core/ZantoLog.h"
#include "Core/ZantoValueCoerce.h"

qint64 ZantoArrayExt::zanto_integerAtIndex(const QVariantList &array, qint64 index)
{
    // Checked on qint64 before narrowing to qsizetype, e.g. index 3 of a 3-element array logs and
    // returns 0.
    if (index < 0 || index >= array.size()) {
        ZLOG_WARN(QStringLiteral("index %1 outside an array of %2").arg(index).arg(array.size()));
        return 0;
    }
    return ZantoValueCoerce::toInteger(array.at(qsizetype(index)));
}

qint64 ZantoArrayExt::zanto_integerAtIndex(const QJsonArray &array, qint64 index)
{
    if (index < 0 || index >= array.size()) {
        ZLOG_WARN(QStringLiteral("index %1 outside an array of %2").arg(index).arg(array.size()));
        return 0;
    }
    return ZantoValueCoerce::toInteger(array.at(qsizetype(index)));
}
