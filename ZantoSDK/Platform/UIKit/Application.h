#pragma once

#include <ZantoSDK/ZantoGlobal.h>

#include <QtCore/QObject>
#include <QtCore/QSizeF>
#include <QtCore/QUrl>
#include <QtCore/QVariantMap>

#include <functional>
#include <memory>

class QWidget;

namespace ZantoPlatform {

// Process-wide application state the screens read and write: the status-bar
// style (kept as state only, there is no status bar on a desktop), the icon
// badge, the key window and the logical screen size derived from it, URL
// opening and local notifications. Created on first use as a child of the
// QApplication; GUI thread only.
class ZANTOSDK_EXPORT Application : public QObject
{
    Q_OBJECT
public:
    enum StatusBarStyle : int {
        StatusBarStyleDefault = 0,
        StatusBarStyleLightContent = 1,
        StatusBarStyleDarkContent = 3,
    };

    static Application *shared();

    int statusBarStyle() const;
    void setStatusBarStyle(int style, bool animated = false);
    bool isStatusBarHidden() const;
    void setStatusBarHidden(bool hidden);

    // Height of the status bar in points: 0 on a desktop, so "status bar + 44"
    // is the bar alone and the taller-than-40 (home indicator) branches stay
    // off.
    double statusBarHeight() const;

    // The platform version the screens compare against ("13.0"): every
    // version branch takes its modern path.
    QString systemVersion() const;

    qint64 applicationIconBadgeNumber() const;
    void setApplicationIconBadgeNumber(qint64 number);

    // The window the component draws into: the one made key last, else the
    // active window, else the first visible top-level widget.
    QWidget *keyWindow() const;
    void setKeyWindow(QWidget *window);

    // The "main screen" of the screens' frame arithmetic: the key window's
    // logical size, never the monitor's. 375 x 667 when no window exists.
    QSizeF mainScreenSize() const;
    static QSizeF defaultScreenSize() { return QSizeF(375, 667); }
    // Device pixels per point of the key window.
    double scale() const;

    // Opens a URL outside the component. The completion (optional) receives
    // whether it was handled, on the GUI thread, once. Callers decide which
    // schemes they allow; this only hands the URL on.
    void openURL(const QUrl &url, std::function<void(bool success)> completion = {});
    bool canOpenURL(const QUrl &url) const;

    // Shows a local notification: always logged, and a desktop notification
    // where a notification area exists.
    void presentLocalNotification(const QString &title, const QString &body, const QVariantMap &userInfo = {});

Q_SIGNALS:
    void statusBarStyleChanged(int style);
    void applicationIconBadgeNumberChanged(qint64 number);

private:
    explicit Application(QObject *parent);
    ~Application() override;

    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace ZantoPlatform
