#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtCore/QVariantMap>

#include <functional>
#include <memory>

class ZantoPageOpeners;

// The screens a tapped link opens. The engine checks and builds the links;
// the screen layer shows them. Every call comes on the GUI thread.
class ZantoLinkTapScreens
{
public:
    virtual ~ZantoLinkTapScreens() = default;

    // A choice sheet with one action button (index 0) and a cancel button
    // (index 1) in the key window; `done` runs once with the chosen index.
    virtual void showActionSheet(const QString &title, const QString &actionTitle, const QString &cancelTitle,
                                 std::function<void(qint64 buttonIndex)> done) = 0;
    // Writes a mail to the address of a "mailto:" URL, from `controller`
    // (null: the component's topmost screen). False when no mail account or
    // mail program can take it.
    virtual bool presentMailComposer(QObject *controller, const QUrl &mailto) = 0;
    virtual void showAlert(const QString &title, const QString &message, const QString &buttonTitle) = 0;
    // Places a call to a "tel:" URL.
    virtual void openPhoneUrl(const QUrl &tel) = 0;
    // Pushes the web page screen (right button hidden) onto the navigation of
    // `controller`, or of the component's topmost screen when it is null.
    virtual void pushWebPage(QObject *controller, const QUrl &url) = 0;
};

// What the session service needs from the layers above it: the local
// notification of a received message and the link-tap screens. Without a
// registered handler the event is logged and dropped.
class ZantoSessionUiHooks
{
public:
    using LocalNotificationPresenter
        = std::function<void(const QString &title, const QString &body, const QVariantMap &userInfo)>;

    static void setLocalNotificationPresenter(LocalNotificationPresenter presenter);
    // False when no presenter is registered.
    static bool presentLocalNotification(const QString &title, const QString &body, const QVariantMap &userInfo);

    static void setLinkTapScreens(std::shared_ptr<ZantoLinkTapScreens> screens);
    static std::shared_ptr<ZantoLinkTapScreens> linkTapScreens();

    // The screens the session service opens (ZantoPageOpeners.h).
    static void setPageOpeners(std::shared_ptr<ZantoPageOpeners> openers);
    static std::shared_ptr<ZantoPageOpeners> pageOpeners();

    // Drops every handler (tests).
    static void reset();
};
