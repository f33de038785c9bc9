/*
 * Formats byte counts as short size texts and turns a sender's size text back into bytes and then
 * into that same format. Texts that do not parse, or whose size would not fit in a qint64, are
 * returned unchanged.
 */
#include "Widgets/ZantoSizeText.h"

#include <QtCore/QRegularExpression>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {
const char *const kUnits[] = {"B", "KB", "MB", "GB", "TB"};
constexpr int kUnitCount = 5;
} // namespace

QString ZantoSizeText::fromBytes(qint64 bytes)
{
    // A negative count is shown as "0 B".
    if (bytes < 1024)
        return u"%1 B"_s.arg(std::max<qint64>(0, bytes));
    double value = double(bytes);
    int unit = 0;
    // Divides until the value is under 1024, stopping at TB, so a TB value can stay above 1024.
    while (value >= 1024 && unit + 1 < kUnitCount) {
        value /= 1024;
        ++unit;
    }
    // One decimal under ten ("1.2 MB"), whole above ("12 MB"); a value that
    // rounds up to 1024 reads as one of the next unit.
    double shown = value < 10 ? std::round(value * 10) / 10 : std::round(value);
    if (shown >= 1024 && unit + 1 < kUnitCount) {
        shown = 1;
        ++unit;
    }
    // A value under ten shows one decimal only when it has a fraction, so 1.0 reads "1".
    const QString number = shown < 10 && std::floor(shown) != shown ? QString::number(shown, 'f', 1)
                                                                       : QString::number(qint64(shown));
    return u"%1 %2"_s.arg(number, QLatin1StringView(kUnits[unit]));
}

QString ZantoSizeText::plain(const QString &sizeText)
{
    // Accepts up to 15 integer digits and 6 decimals, spaces around the parts, and the units B to
    // TB in any case.
    static const QRegularExpression size(u"^\\s*(\\d{1,15}(?:\\.\\d{1,6})?)\\s*([KMGT]?B)\\s*$"_s,
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = size.match(sizeText);
    if (!match.hasMatch())
        return sizeText;
    const QString unit = match.captured(2).toUpper();
    int power = 0;
    // The capture can only be one of the five units, so power ends between 0 and 4.
    while (power < kUnitCount && unit != QLatin1StringView(kUnits[power]))
        ++power;
    // Example: "1.23MB" gives 1.23 × 1024² ≈ 1289748 bytes, which fromBytes formats as "1.2 MB".
    const double bytes = match.captured(1).toDouble() * std::pow(1024.0, power);
    // The 9e18 bound keeps llround and the qint64 conversion in range.
    if (!std::isfinite(bytes) || bytes > 9e18)
        return sizeText;
    return fromBytes(qint64(std::llround(bytes)));
}
