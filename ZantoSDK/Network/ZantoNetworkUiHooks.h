#pragma once

#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <functional>

// What the platform API calls need from layers above them: the text toast,
// the loading overlay while a screen waits, and the session's role-name
// table. The widget layer and the session service register the handlers;
// without them the calls go on silently (tests record them instead).
class ZantoNetworkUiHooks
{
public:
    using Toast = std::function<void(const QString &text)>;
    using Overlay = std::function<void()>;
    using RoleNames = std::function<void(const QVariantMap &roleIdToName)>;

    static void setToastHandler(Toast handler);
    static void setLoadingHandlers(Overlay show, Overlay hide);
    static void setGroupRoleNamesHandler(RoleNames handler);

    static void toast(const QString &text);
    static void showLoading();
    static void hideLoading();
    static void addGroupRoleNames(const QVariantMap &roleIdToName);

    // Drops every handler (tests).
    static void reset();
};
