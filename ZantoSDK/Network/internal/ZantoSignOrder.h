#pragma once

#include <QtCore/QString>

// Order of the signed items: code units, except that runs of ASCII digits
// compare as numbers, so "a2" < "a10" < "app".
class ZantoSignOrder
{
public:
    static int compare(const QString &a, const QString &b);
    static bool less(const QString &a, const QString &b) { return compare(a, b) < 0; }
};
