#pragma once

#include <QtCore/QString>
#include <QtGui/QImage>

// The composing bar's icons: the bundle's image of that name, or, while the
// bundle has none, the same icon drawn here so the bar is never blank.
class ZantoInputIcons
{
public:
    static QImage image(const QString &name);
    // The drawn stand-in (null for a name this class does not know).
    static QImage drawn(const QString &name);
};
