#pragma once

#include <QtCore/QString>
#include <QtCore/QStringView>

// Ordering of the member screen: a numeric-aware text comparison (runs of
// digits compare by value, everything else by UTF-16 unit, so "#" sorts
// before "A" and "a2" before "a10"), and the section letter of a pinyin.
// Own code rather than a collator: the order must not depend on the locale.
class ZantoGroupMemberSort
{
public:
    // <0, 0, >0.
    static int compare(QStringView a, QStringView b);
    static bool lessThan(const QString &a, const QString &b) { return compare(a, b) < 0; }
    // "A" to "Z" from the first character of the trimmed pinyin, upper-cased;
    // "#" for anything else or nothing.
    static QString sectionLetter(const QString &pinyin);
};
