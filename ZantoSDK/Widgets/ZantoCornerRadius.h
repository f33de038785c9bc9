#pragma once

#include <QtCore/QRectF>
#include <QtGui/QPainterPath>

// Four corner radii, in points.
struct CornerRadius
{
    double topLeft = 0;
    double topRight = 0;
    double bottomLeft = 0;
    double bottomRight = 0;
};

CornerRadius CornerRadiusMake(double topLeft, double topRight, double bottomLeft, double bottomRight);

// The closed outline of `rect` with each corner rounded by its own radius:
// top-left, top-right, bottom-right, bottom-left, joined by straight edges.
QPainterPath RzPathCreateWithRoundedRect(const QRectF &rect, const CornerRadius &radius);
