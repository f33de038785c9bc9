#include "Platform/UIKit/Font.h"

#include <QtGui/QGuiApplication>

#include <cmath>

namespace ZantoPlatform {

QStringList componentFontFamilies()
{
    // The CJK family first, for the message texts; the colour emoji family
    // next, ahead of the default family, whose emoji glyphs are black and
    // white and would otherwise win.
    QStringList families{QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Color Emoji")};
    const QFont base = QGuiApplication::font();
    QStringList fallback = base.families();
    if (fallback.isEmpty() && !base.family().isEmpty())
        fallback.append(base.family());
    for (const QString &family : fallback) {
        if (!families.contains(family))
            families.append(family);
    }
    return families;
}

QFont sizedFont(QFont font, double points)
{
    // Points of the phone's screen are pixels at the desktop's standard
    // 96 dpi; given as a point size, the text follows the desktop's font
    // setting (its font dpi) as every other application's does.
    font.setPointSizeF(std::max(1.0, points) * 72.0 / 96.0);
    return font;
}

QFont systemFont(double points, QFont::Weight weight)
{
    QFont font = QGuiApplication::font();
    font.setFamilies(componentFontFamilies());
    font = sizedFont(font, points);
    font.setWeight(weight);
    return font;
}

QFont boldSystemFont(double points)
{
    return systemFont(points, QFont::Bold);
}

} // namespace ZantoPlatform
