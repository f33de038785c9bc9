/*
 * Builds a rounded-rectangle outline with its own radius for each corner. The walk starts on the
 * left edge below the top-left corner and goes clockwise, with straight edges joining the corners.
 */
#include "Widgets/ZantoCornerRadius.h"

CornerRadius CornerRadiusMake(double topLeft, double topRight, double bottomLeft, double bottomRight)
{
    return CornerRadius{topLeft, topRight, bottomLeft, bottomRight};
}

QPainterPath RzPathCreateWithRoundedRect(const QRectF &rect, const CornerRadius &radius)
{
    // Each corner is a quarter circle turning clockwise on screen (Qt's
    // angles run counter-clockwise, hence the negative sweeps).
    auto corner = [](QPainterPath &path, const QPointF &centre, double r, double startDeg) {
        if (r <= 0) {
            // A radius of zero or less leaves a sharp corner: the centre is then the corner point
            // itself, reached by a straight line.
            path.lineTo(centre);
            return;
        }
        // Example: top-left with r 8 on a rect at (0,0) arcs inside the square (0,0,16,16) from
        // 180° to 90°, ending at (8,0).
        path.arcTo(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), startDeg, -90);
    };
    const double minX = rect.left(), minY = rect.top(), maxX = rect.right(), maxY = rect.bottom();
    QPainterPath path;
    // Starting where the top-left arc begins keeps the first arcTo from adding an extra segment.
    path.moveTo(minX, minY + radius.topLeft);
    corner(path, QPointF(minX + radius.topLeft, minY + radius.topLeft), radius.topLeft, 180);
    corner(path, QPointF(maxX - radius.topRight, minY + radius.topRight), radius.topRight, 90);
    corner(path, QPointF(maxX - radius.bottomRight, maxY - radius.bottomRight), radius.bottomRight, 0);
    corner(path, QPointF(minX + radius.bottomLeft, maxY - radius.bottomLeft), radius.bottomLeft, 270);
    // closeSubpath adds the left edge back to the starting point.
    path.closeSubpath();
    return path;
}
