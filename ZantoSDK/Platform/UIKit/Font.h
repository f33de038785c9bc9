#pragma once

#include <QtCore/QStringList>
#include <QtGui/QFont>

namespace ZantoPlatform {

// The component's font families, in the order glyphs are looked up.
QStringList componentFontFamilies();
// "System font of N points": screens give sizes in points, which are logical
// pixels here (a point size would scale with the monitor's DPI).
QFont systemFont(double points, QFont::Weight weight = QFont::Normal);
QFont boldSystemFont(double points);

} // namespace ZantoPlatform
