/*
 * Thin forwards from the widget layer to the platform and engine services: colours, bundle images,
 * notifications, the key window and screen metrics. Two pieces keep state. The loading frames are
 * built on first use and kept for the life of the process. A test override of the parameter
 * configuration, once set, replaces the socket server's configuration until an empty optional is
 * set.
 */
#include "Widgets/internal/ZantoWidgetSupport.h"

#include "Core/ZantoParamConfig.h"
#include "Core/ZantoStringUtil.h"
#include "Engine/ZantoSocketServer.h"
#include "Widgets/ZantoColorRGB.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UIKit/BundleImage.h"
#include "Platform/UIKit/Application.h"

#include <QtGui/QPainter>
#include <QtWidgets/QWidget>

using namespace Qt::Literals::StringLiterals;

QColor zantoWidgetColorWithString(const QString &text)
{
    return zanto_colorWithString(text);
}

QImage zantoWidgetBundleImage(const QString &name)
{
    // Sub-bundle names ("QxPhotoBrowser.bundle/save_icon.png") live flat in
    // the component's resources. Absent images are normal here (a missing
    // animation frame is skipped), so nothing is logged.
    const qsizetype slash = name.lastIndexOf(u'/');
    // Only a path whose folder ends in ".bundle" is flattened.
    // "QxPhotoBrowser.bundle/save_icon.png" becomes "save_icon.png", while "icons/a.png" is looked
    // up as it stands.
    const QString flat = slash >= 0 && name.left(slash).endsWith(u".bundle"_s) ? name.mid(slash + 1) : name;
    return ZantoPlatform::BundleImage::named(flat);
}

namespace {

// Eight frames of a spoked spinner, for when the bundle has no loading
// frames: the overlay and the refresh header still show activity.
QList<QImage> drawnSpinnerFrames()
{
    constexpr int kSpokes = 8;
    constexpr qreal kScale = 2.0;
    constexpr int kSide = 37;
    QList<QImage> frames;
    for (int f = 0; f < kSpokes; ++f) {
        // A 37-unit side drawn at scale 2 gives a 74-pixel image. The pixel ratio set after
        // painting makes it draw 37 logical units wide.
        QImage image(int(kSide * kScale), int(kSide * kScale), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(kScale, kScale);
        // The origin moves to the centre so each spoke's rotation turns about the middle of the
        // image.
        p.translate(kSide / 2.0, kSide / 2.0);
        for (int i = 0; i < kSpokes; ++i) {
            // The head spoke is opaque, the ones behind it fade.
            const int age = (f - i + kSpokes) % kSpokes;
            QColor colour(0x99, 0x99, 0x99);
            colour.setAlphaF(float(1.0 - 0.8 * age / (kSpokes - 1)));
            p.save();
            p.rotate(360.0 * i / kSpokes);
            p.setPen(QPen(colour, 3.5, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(0, -8), QPointF(0, -15));
            p.restore();
        }
        // Painting is finished before the ratio is set and the image is copied into the list.
        p.end();
        image.setDevicePixelRatio(kScale);
        frames.append(image);
    }
    return frames;
}

} // namespace

QList<QImage> zantoWidgetLoadingFrames()
{
    // The static is initialised once, so the bundle is searched only on the first call. Images
    // added to the bundle later are not seen.
    static const QList<QImage> frames = [] {
        QList<QImage> list;
        for (int i = 1; i <= 8; ++i) {
            const QImage frame = zantoWidgetBundleImage(u"loding_%1"_s.arg(i));
            if (!frame.isNull())
                list.append(frame);
        }
        // The drawn spinner is used only when not one bundle frame exists. A partial set plays
        // with its gaps skipped and is never mixed with drawn frames.
        if (list.isEmpty())
            list = drawnSpinnerFrames();
        return list;
    }();
    return frames;
}

void zantoWidgetPostNotification(const QString &name, const QVariant &object)
{
    ZantoPlatform::NotificationCenter::defaultCenter().post(name, object);
}

bool zantoWidgetIsBlank(const QString &text)
{
    return text.isNull() || ZantoStringUtil::trim(text).isEmpty();
}

namespace {

std::optional<ZantoParamConfig> &paramConfigOverride()
{
    static std::optional<ZantoParamConfig> config;
    return config;
}

} // namespace

ZantoParamConfig zantoWidgetParamConfig()
{
    // Once a test has set an override, the socket server is not asked at all.
    if (paramConfigOverride())
        return *paramConfigOverride();
    return ZantoSocketServer::sharedSocketServer()->pramaConfig();
}

void zantoWidgetSetParamConfigForTesting(const std::optional<ZantoParamConfig> &config)
{
    paramConfigOverride() = config;
}

QWidget *zantoWidgetTopWindow()
{
    return ZantoPlatform::Application::shared()->keyWindow();
}

QSizeF zantoWidgetMainScreenSize()
{
    return ZantoPlatform::Application::shared()->mainScreenSize();
}

double zantoWidgetStatusBarHeight()
{
    return ZantoPlatform::Application::shared()->statusBarHeight();
}
