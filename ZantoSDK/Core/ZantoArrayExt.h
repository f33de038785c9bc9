#pragma once

#include <QtCore/QJsonArray>
#include <QtCore/QVariant>

// Typed reads of array elements with the coercions of ZantoValueCoerce.
class ZantoArrayExt
{
public:
    // Integer value of the element (a number or its text); 0 for an element
    // without one and, with a log line, for an index outside the array.
    static qint64 zanto_integerAtIndex(const QVariantList &array, qint64 index);
    static qint64 zanto_integerAtIndex(const QJsonArray &array, qint64 index);
};
