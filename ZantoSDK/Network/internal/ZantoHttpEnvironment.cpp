/*
 * Thin static wrappers that gather device and installation values from the SDK settings, the
 * device utilities, QSysInfo and the Qt application objects. Each call reads the value afresh;
 * nothing is cached in this file.
 */
#include "Network/internal/ZantoHttpEnvironment.h"

#include "Core/ZantoCommonUtil.h"
#include "Core/ZantoDeviceUtil.h"
#include "Core/ZantoSDKSettings.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QSysInfo>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>

using namespace Qt::Literals::StringLiterals;

QString ZantoHttpEnvironment::signKey()
{
    return ZantoSDKSettings::signKey();
}

QString ZantoHttpEnvironment::deviceModel()
{
    return ZantoDeviceUtil::zanto_platformString();
}

QString ZantoHttpEnvironment::osVersion()
{
    return QSysInfo::productVersion();
}

QString ZantoHttpEnvironment::deviceId()
{
    return ZantoCommonUtil::getIDFV();
}

QString ZantoHttpEnvironment::componentVersion()
{
    return ZantoDeviceUtil::zanto_appShortVersion();
}

QString ZantoHttpEnvironment::applicationVersion(const QString &fallback)
{
    // An empty Qt application version returns the caller's fallback instead.
    const QString v = QCoreApplication::applicationVersion();
    return v.isEmpty() ? fallback : v;
}

double ZantoHttpEnvironment::screenScale()
{
    // Without a QGuiApplication there is no screen to ask, so the scale is 1.0; the same holds
    // when there is no primary screen.
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!app)
        return 1.0;
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}
