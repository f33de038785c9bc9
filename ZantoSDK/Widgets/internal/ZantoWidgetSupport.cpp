#include "Widgets/internal/ZantoWidgetSupport.h"

#include "Core/ZantoParamConfig.h"
#include "Core/ZantoStringUtil.h"
#include "Engine/ZantoSocketServer.h"
#include "Widgets/ZantoColorRGB.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UIKit/BundleImage.h"
#include "Platform/UIKit/Application.h"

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
    const QString flat = slash >= 0 && name.left(slash).endsWith(u".bundle"_s) ? name.mid(slash + 1) : name;
    return ZantoPlatform::BundleImage::named(flat);
}

QList<QImage> zantoWidgetLoadingFrames()
{
    static const QList<QImage> frames = [] {
        QList<QImage> list;
        for (int i = 1; i <= 8; ++i) {
            const QImage frame = zantoWidgetBundleImage(u"loding_%1"_s.arg(i));
            if (!frame.isNull())
                list.append(frame);
        }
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
