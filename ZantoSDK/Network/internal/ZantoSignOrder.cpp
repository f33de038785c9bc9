/*
 * Compares two strings for the sign ordering in one pass. Equal code units advance both sides, and
 * a digit run on each side is compared as a number; otherwise the first differing UTF-16 unit
 * decides, so '1' (0x31) against 'p' (0x70) puts "a10" before "app".
 */
#include "Network/internal/ZantoSignOrder.h"

namespace {

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

} // namespace

int ZantoSignOrder::compare(const QString &a, const QString &b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        const QChar ca = a.at(i);
        const QChar cb = b.at(j);
        if (isDigit(ca) && isDigit(cb)) {
            qsizetype ie = i;
            while (ie < a.size() && isDigit(a.at(ie)))
                ++ie;
            qsizetype je = j;
            while (je < b.size() && isDigit(b.at(je)))
                ++je;
            // Compare the runs as numbers of any length: without leading
            // zeros, the longer run is the larger number.
            qsizetype is = i;
            // Leading zeros are skipped, but at least one digit is kept, so "a007" and "a7"
            // compare as 0 though they differ.
            while (is + 1 < ie && a.at(is) == u'0')
                ++is;
            qsizetype js = j;
            while (js + 1 < je && b.at(js) == u'0')
                ++js;
            const qsizetype la = ie - is;
            const qsizetype lb = je - js;
            if (la != lb)
                return la < lb ? -1 : 1;
            const int c = QStringView(a).mid(is, la).compare(QStringView(b).mid(js, lb));
            if (c != 0)
                return c < 0 ? -1 : 1;
            i = ie;
            j = je;
            continue;
        }
        if (ca != cb)
            return ca.unicode() < cb.unicode() ? -1 : 1;
        ++i;
        ++j;
    }
    // When one side runs out first, the side with fewer characters left is smaller: "a" < "a1".
    const qsizetype ra = a.size() - i;
    const qsizetype rb = b.size() - j;
    if (ra == rb)
        return 0;
    return ra < rb ? -1 : 1;
}
