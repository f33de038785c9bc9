#include "Platform/UIKit/Font.h"

#include <QtGui/QGuiApplication>

#include <cmath>

namespace ZantoPlatform {

QFont systemFont(double points, QFont::Weight weight)
{
    QFont font = QGuiApplication::font();
    font.setPixelSize(std::max(1, int(std::lround(points))));
    font.setWeight(weight);
    return font;
}

QFont boldSystemFont(double points)
{
    return systemFont(points, QFont::Bold);
}

} // namespace ZantoPlatform
