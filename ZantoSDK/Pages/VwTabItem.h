#pragma once

#include <QtCore/QString>
#include <QtGui/QColor>

// One tab of VwScrollableTabBar: a title and, for the classic styles, the
// button's background and title colours (invalid = none).
struct VwTabItem
{
    VwTabItem() = default;
    VwTabItem(const QString &title, const QColor &color, const QColor &textColor)
        : title(title)
        , textColor(textColor)
        , color(color)
    {
    }

    QString title;
    QColor textColor;
    QColor color;
};
