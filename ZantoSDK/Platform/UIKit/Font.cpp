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

QFont systemFont(double points, QFont::Weight weight)
{
    QFont font = QGuiApplication::font();
    font.setFamilies(componentFontFamilies());
    font.setPixelSize(std::max(1, int(std::lround(points))));
    font.setWeight(weight);
    return font;
}

QFont boldSystemFont(double points)
{
    return systemFont(points, QFont::Bold);
}

} // namespace ZantoPlatform
