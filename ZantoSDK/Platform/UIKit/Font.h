#pragma once

#include <QtCore/QStringList>
#include <QtGui/QFont>

namespace ZantoPlatform {

// The component's font families, in the order glyphs are looked up.
QStringList componentFontFamilies();
// "System font of N points": screens give sizes in the phone's points, which
// are logical pixels at the desktop's standard font dpi (96); a larger font
// setting on the desktop makes the text larger in proportion.
QFont systemFont(double points, QFont::Weight weight = QFont::Normal);
// `font` at N of the phone's points, as systemFont sizes it.
QFont sizedFont(QFont font, double points);
QFont boldSystemFont(double points);

} // namespace ZantoPlatform
