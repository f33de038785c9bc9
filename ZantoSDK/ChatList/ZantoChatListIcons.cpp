/*
 * Returns the conversation list's small icons. A bundle image is used when one exists under the
 * name; otherwise the icon is drawn with QPainter. Drawn images stay in a static cache keyed by
 * name and scale, so each name is painted at most once per scale. An unknown name is cached as a
 * null image.
 */
#include "ChatList/ZantoChatListIcons.h"

#include "Platform/UIKit/BundleImage.h"
#include "Platform/UIKit/Application.h"

#include <QtCore/QHash>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

using namespace Qt::Literals::StringLiterals;

namespace {

QImage canvas(double side, double scale)
{
    // Sizes the buffer in pixels and sets the device pixel ratio, so the drawing code can work in
    // points. A 9-point icon at scale 2 becomes 18 by 18 pixels.
    QImage image(QSize(qRound(side * scale), qRound(side * scale)), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(scale);
    return image;
}

QImage draw(const QString &name, double scale)
{
    if (name == u"icon_chatlist_top"_s) {
        // A corner flag in the row's top right.
        QImage image = canvas(8, scale);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath flag;
        // The triangle fills the half of the square above the diagonal from the top-left to the
        // bottom-right corner.
        flag.moveTo(0, 0);
        flag.lineTo(8, 0);
        flag.lineTo(8, 8);
        flag.closeSubpath();
        p.fillPath(flag, QColor(0x20, 0xab, 0xfe));
        return image;
    }
    if (name == u"icon_redball"_s) {
        QImage image = canvas(9, scale);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xf4, 0x3b, 0x30));
        p.drawEllipse(QRectF(0, 0, 9, 9));
        return image;
    }
    // Every remaining name, known or not, starts from a 12-point canvas.
    QImage image = canvas(12, scale);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    if (name == u"icon_silent"_s) {
        // A bell, struck through.
        const QColor grey(0xbb, 0xbb, 0xbb);
        QPainterPath bell;
        bell.moveTo(2.5, 9);
        bell.cubicTo(3.5, 7.5, 3, 2.5, 6, 2.5);
        bell.cubicTo(9, 2.5, 8.5, 7.5, 9.5, 9);
        bell.closeSubpath();
        p.fillPath(bell, grey);
        p.setPen(Qt::NoPen);
        p.setBrush(grey);
        // A small disk under the bell's rim serves as its clapper.
        p.drawEllipse(QRectF(5, 9.3, 2, 2));
        p.setPen(QPen(grey, 1.1, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(1.5, 1.5), QPointF(10.5, 10.5));
        return image;
    }
    if (name == u"icon_list_failure"_s) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xf4, 0x3b, 0x30));
        p.drawEllipse(QRectF(0, 0, 12, 12));
        p.setPen(QPen(Qt::white, 1.4, Qt::SolidLine, Qt::RoundCap));
        // A white exclamation mark: a stroke from y 3 to 7 and a dot below it.
        p.drawLine(QPointF(6, 3), QPointF(6, 7));
        p.drawPoint(QPointF(6, 9.2));
        return image;
    }
    if (name == u"icon_list_ing"_s) {
        // A clock face.
        const QColor grey(0xaa, 0xaa, 0xaa);
        p.setPen(QPen(grey, 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(0.8, 0.8, 10.4, 10.4));
        p.setPen(QPen(grey, 1.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(6, 6), QPointF(6, 3));
        p.drawLine(QPointF(6, 6), QPointF(8.3, 7.2));
        return image;
    }
    return QImage();
}

} // namespace

QImage ZantoChatListIcons::named(const QString &name)
{
    if (ZantoPlatform::BundleImage::exists(name))
        return ZantoPlatform::BundleImage::named(name);
    // Any scale above 1.5 is drawn at 2 and anything else at 1, so each name has at most two drawn
    // sizes. The key for icon_redball at scale 2 reads "icon_redball2".
    const double scale = ZantoPlatform::Application::shared()->scale() > 1.5 ? 2 : 1;
    static QHash<QString, QImage> drawn;
    const QString key = name + QString::number(scale);
    auto it = drawn.constFind(key);
    if (it == drawn.constEnd())
        it = drawn.insert(key, draw(name, scale));
    return *it;
}
