#include "Core/ZantoDisplayText.h"

#include "Core/ZantoStringUtil.h"

using namespace Qt::Literals::StringLiterals;

QString ZantoDisplayText::cut(const QString &text, qint64 len)
{
    if (text.size() <= len)
        return text;
    // Whole surrogate pairs first.
    qsizetype end = ZantoStringUtil::cutString(text, len).size();
    // An emotion code is "$" digits "$": when the cut falls inside one (an
    // opening "$" and only digits before the cut, a closing "$" after them),
    // the whole code goes.
    qsizetype digitsFrom = end;
    while (digitsFrom > 0 && text.at(digitsFrom - 1).isDigit() && end - digitsFrom < 8)
        --digitsFrom;
    if (digitsFrom > 0 && text.at(digitsFrom - 1) == u'$') {
        qsizetype after = end;
        while (after < text.size() && text.at(after).isDigit() && after - digitsFrom < 8)
            ++after;
        if (after < text.size() && text.at(after) == u'$' && after > digitsFrom)
            end = digitsFrom - 1;
    }
    return text.left(end) + u"\u2026"_s;
}
