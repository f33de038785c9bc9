#include "Core/ZantoDisplayText.h"

#include "Core/ZantoStringUtil.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

bool isDirectionControl(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

} // namespace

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

QString ZantoDisplayText::name(const QString &name, qint64 len)
{
    if (std::none_of(name.cbegin(), name.cend(), isDirectionControl))
        return cut(name, len);
    QString shown = name;
    shown.removeIf(isDirectionControl);
    return cut(shown, len);
}
