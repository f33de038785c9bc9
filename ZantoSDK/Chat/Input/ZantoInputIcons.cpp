/*
 * Resolves the input bar's icon names to images: a bundled image of that name wins, and otherwise
 * the name is parsed and the icon is painted with QPainter. drawn() strips a trailing "_sel" to
 * choose the highlighted look. It then sends names after the "icon_chat_" prefix to the circled
 * bar icons and names after "btn_msg_insert_" to the round panel tiles; any other name gives a
 * null image. Each result, null ones included, is kept in a function-level cache keyed by the full
 * name, so a name is painted at most once per process.
 */
#include "Chat/Input/ZantoInputIcons.h"

#include "Platform/UIKit/BundleImage.h"

#include <QtCore/QHash>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

using namespace Qt::Literals::StringLiterals;

namespace {

// Device pixel ratio for every canvas: sizes below are in points and the pixel buffer is twice as
// large, e.g. a 30-point bar icon is a 60x60-pixel image.
constexpr double scale = 2;

// A transparent premultiplied ARGB buffer of w*scale by h*scale pixels with its ratio set, so
// painting on it works in point units; fractional pixel sizes are truncated by the int conversion.
QImage canvas(double w, double h)
{
    QImage image(int(w * scale), int(h * scale), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(scale);
    return image;
}

// Round caps and joins keep the short strokes of these small glyphs from ending square; the
// default width is 1.6 points.
QPen strokePen(const QColor &color, double width = 1.6)
{
    QPen pen(color, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// Bar icons: a 30-point circle outline with a glyph.
QImage barIcon(const QString &glyph, bool selected)
{
    QImage image = canvas(30, 30);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Selection changes only the stroke colour; the shapes are the same in both looks.
    const QColor color = selected ? QColor(0x20, 0xab, 0xfe) : QColor(0x5a, 0x5a, 0x5a);
    p.setPen(strokePen(color));
    p.setBrush(Qt::NoBrush);
    // The outline sits 2 points in from each edge of the 30-point canvas, so the 1.6-point stroke
    // is not clipped.
    p.drawEllipse(QRectF(2, 2, 26, 26));
    // glyph has the prefix and "_sel" already removed, e.g. "icon_chat_face_sel" arrives here as
    // "face"; an unknown glyph leaves only the circle.
    if (glyph == u"speaking") {
        // Sound waves.
        p.drawArc(QRectF(9, 11, 8, 8), -45 * 16, 90 * 16);
        // Arc angles are in 1/16 degree: each wave starts at -45 degrees and spans 90, so it faces
        // right, and the three rects grow from 8 to 20 points.
        p.drawArc(QRectF(7, 8, 14, 14), -45 * 16, 90 * 16);
        p.drawArc(QRectF(5, 5, 20, 20), -45 * 16, 90 * 16);
        // The dot is the only filled shape here, so the brush is set just for it after the
        // outlined arcs.
        p.setBrush(color);
        p.drawEllipse(QRectF(10.5, 13.5, 3, 3));
    } else if (glyph == u"input") {
        // A keyboard.
        p.drawRoundedRect(QRectF(8, 10, 14, 10), 1.5, 1.5);
        p.setBrush(color);
        // Keys are filled with no pen, so each 1.4-point square keeps its size instead of growing
        // by the stroke width.
        p.setPen(Qt::NoPen);
        // Two rows of four keys: column c at x = 9.8 + 3c, row r at y = 11.8 + 2.8r; the last key
        // ends at 9.8 + 9 + 1.4 = 20.2, inside the 8..22 outline.
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 4; ++c)
                p.drawRect(QRectF(9.8 + c * 3, 11.8 + r * 2.8, 1.4, 1.4));
        // The space bar sits under both key rows, which end at y = 16.
        p.drawRect(QRectF(11.5, 17.4, 7, 1.2));
    } else if (glyph == u"face") {
        p.drawEllipse(QRectF(11, 11, 2, 2));
        p.drawEllipse(QRectF(17, 11, 2, 2));
        // A negative span runs clockwise from -20 degrees to -160, so the arc follows the lower
        // half of its rect as a smile.
        p.drawArc(QRectF(9.5, 10, 11, 10), -20 * 16, -140 * 16);
    } else if (glyph == u"add") {
        p.drawLine(QPointF(15, 9), QPointF(15, 21));
        p.drawLine(QPointF(9, 15), QPointF(21, 15));
    }
    return image;
}

// Attachment panel items: a 51-point rounded tile with a glyph.
QImage panelIcon(const QString &glyph, bool selected)
{
    QImage image = canvas(51, 51);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Selection changes only the disc's grey; the glyph colour is fixed.
    p.setBrush(selected ? QColor(0xe6, 0xe6, 0xe6) : QColor(0xf4, 0xf4, 0xf4));
    p.drawEllipse(QRectF(1, 1, 49, 49));
    const QColor color(0x6a, 0x6a, 0x6a);
    p.setPen(strokePen(color, 1.8));
    p.setBrush(Qt::NoBrush);
    if (glyph == u"album") {
        p.drawRoundedRect(QRectF(13, 15, 25, 21), 2, 2);
        QPainterPath hill;
        hill.moveTo(14, 33);
        hill.lineTo(21, 25);
        hill.lineTo(26, 30);
        hill.lineTo(30, 27);
        hill.lineTo(37, 33);
        // The hill is an open path; with NoBrush it is stroked only, not closed or filled.
        p.drawPath(hill);
        p.drawEllipse(QRectF(29, 18.5, 4, 4));
    } else if (glyph == u"shot") {
        p.drawRoundedRect(QRectF(12, 18, 27, 18), 3, 3);
        p.drawRect(QRectF(20, 15, 11, 3));
        p.drawEllipse(QRectF(20.5, 21.5, 10, 10));
    } else if (glyph == u"doc") {
        QPainterPath sheet;
        sheet.moveTo(17, 13);
        sheet.lineTo(29, 13);
        sheet.lineTo(35, 19);
        sheet.lineTo(35, 38);
        sheet.lineTo(17, 38);
        sheet.closeSubpath();
        p.drawPath(sheet);
        // These two lines and the outline's cut corner from (29,13) to (35,19) form the folded
        // corner.
        p.drawLine(QPointF(29, 13), QPointF(29, 19));
        p.drawLine(QPointF(29, 19), QPointF(35, 19));
        p.drawLine(QPointF(21, 26), QPointF(31, 26));
        p.drawLine(QPointF(21, 31), QPointF(31, 31));
    }
    return image;
}

} // namespace

QImage ZantoInputIcons::image(const QString &name)
{
    // A null image from the bundle is what selects the painted icon.
    const QImage bundled = ZantoPlatform::BundleImage::named(name);
    return bundled.isNull() ? drawn(name) : bundled;
}

QImage ZantoInputIcons::drawn(const QString &name)
{
    // The cache is never cleared; it also keeps null images for unknown names, so a miss is not
    // recomputed.
    static QHash<QString, QImage> cache;
    if (const auto it = cache.constFind(name); it != cache.constEnd())
        return *it;
    // A trailing "_sel" (4 characters) is chopped before the prefix checks, e.g.
    // "btn_msg_insert_doc_sel" becomes base "btn_msg_insert_doc", so panelIcon gets "doc" with
    // selected true.
    const bool selected = name.endsWith(u"_sel"_s);
    const QString base = selected ? name.chopped(4) : name;
    QImage image;
    if (base.startsWith(u"icon_chat_"_s))
        image = barIcon(base.mid(10), selected);
    else if (base.startsWith(u"btn_msg_insert_"_s))
        image = panelIcon(base.mid(15), selected);
    // The key is the full name, so "x" and "x_sel" are cached separately.
    cache.insert(name, image);
    return image;
}
