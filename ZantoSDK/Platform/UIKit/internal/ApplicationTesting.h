#pragma once

#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtCore/QVariantMap>

#include <functional>

namespace ZantoPlatform {

// What tests change of the shared Application: the status bar's height (to
// reach the taller-bar branches), where URLs and local notifications go, and
// the start-up state. Not installed: a host has no use for these.
class ApplicationTesting
{
public:
    // Answers true when it handled the URL.
    using UrlOpener = std::function<bool(const QUrl &url)>;
    using LocalNotificationSink
        = std::function<void(const QString &title, const QString &body, const QVariantMap &userInfo)>;

    static void setStatusBarHeight(double height);
    // Empty restores the desktop opener.
    static void setUrlOpener(UrlOpener opener);
    // Empty restores the desktop notification.
    static void setLocalNotificationSink(LocalNotificationSink sink);
    // Back to the start-up state.
    static void reset();
};

} // namespace ZantoPlatform
