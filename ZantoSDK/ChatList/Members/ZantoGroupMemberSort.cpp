/*
 * Orders member names so that digit runs compare by value and other characters by UTF-16 unit, and
 * gives each pinyin its section letter. compare walks both strings in step. Where both sides are
 * at a digit, it measures the two digit runs and compares them as numbers. Otherwise it compares
 * single units. If one string runs out first, the shorter one sorts first.
 */
#include "ChatList/Members/ZantoGroupMemberSort.h"

#include "Core/ZantoStringUtil.h"

namespace {

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

} // namespace

int ZantoGroupMemberSort::compare(QStringView a, QStringView b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        const QChar ca = a[i];
        const QChar cb = b[j];
        if (isDigit(ca) && isDigit(cb)) {
            qsizetype si = i;
            qsizetype sj = j;
            // Leading zeros are skipped, so "a007" and "a7" compare equal, and a run of only zeros
            // has length 0.
            while (si < a.size() && a[si] == u'0')
                ++si;
            while (sj < b.size() && b[sj] == u'0')
                ++sj;
            qsizetype ei = si;
            qsizetype ej = sj;
            while (ei < a.size() && isDigit(a[ei]))
                ++ei;
            while (ej < b.size() && isDigit(b[ej]))
                ++ej;
            // More significant digits: larger.
            if (ei - si != ej - sj)
                return ei - si < ej - sj ? -1 : 1;
            // Runs of equal length are decided by their first differing digit: "a19" < "a21".
            // After equal runs, both positions move past the runs and the walk goes on.
            for (qsizetype k = 0; k < ei - si; ++k) {
                if (a[si + k] != b[sj + k])
                    return a[si + k] < b[sj + k] ? -1 : 1;
            }
            i = ei;
            j = ej;
            continue;
        }
        if (ca != cb)
            return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    // Equal up to the end of one string: the one with text left is larger, e.g. "ab" > "a".
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

QString ZantoGroupMemberSort::sectionLetter(const QString &pinyin)
{
    const QString letter = ZantoStringUtil::getFirstLetter(pinyin);
    // An empty result or any single character outside A–Z gives "#".
    if (letter.size() == 1 && letter.at(0) >= u'A' && letter.at(0) <= u'Z')
        return letter;
    return QStringLiteral("#");
}
