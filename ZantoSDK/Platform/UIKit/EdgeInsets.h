/*
 * Plain insets with conversions to Qt's rectangle adjustment and margins; the two equality
 * operators compare each side exactly.
 */
#pragma once

#include <QtCore/QMarginsF>
#include <QtCore/QRectF>

namespace ZantoPlatform {

// Insets in the order the screens write them: top, left, bottom, right.
struct EdgeInsets
{
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;

    constexpr EdgeInsets() = default;
    constexpr EdgeInsets(double t, double l, double b, double r) : top(t), left(l), bottom(b), right(r) {}

    bool isZero() const { return top == 0 && left == 0 && bottom == 0 && right == 0; }
    // Positive insets shrink the rect: a 100x100 rect at 0,0 with insets 10, 20, 30, 40 becomes x
    // 20 to 60 and y 10 to 70.
    QRectF inset(const QRectF &rect) const { return rect.adjusted(left, top, -right, -bottom); }
    // QMarginsF takes left, top, right, bottom, so the fields are reordered for it.
    QMarginsF toMargins() const { return QMarginsF(left, top, right, bottom); }

    friend bool operator==(const EdgeInsets &a, const EdgeInsets &b)
    {
        return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
    }
    friend bool operator!=(const EdgeInsets &a, const EdgeInsets &b) { return !(a == b); }
};

} // namespace ZantoPlatform
