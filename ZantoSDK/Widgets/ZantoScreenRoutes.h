#pragma once

#include "Core/ZantoGroupAuthConfig.h"
#include "Platform/UIKit/ViewController.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantList>

#include <functional>
#include <memory>

struct ZantoChatListData;

// How a screen opens a screen of another screen folder: it asks for what it
// means ("the member picker of this group"), never for the other screen's
// class. The router above the screens registers the one implementation;
// until it does, shared() is null and nothing opens. Calls come on the GUI
// thread. Screens answered here are new: the caller pushes or presents them.
class ZantoScreenRoutes
{
public:
    using ViewController = ZantoPlatform::ViewController;
    using Screen = ViewController::Ptr<ViewController>;

    // The conversation whose settings open.
    struct ChatSettings {
        QString tagCode;
        QString chatId;
        bool isGroup = false;
        QString groupId;
        ZantoGroupAuthConfig groupAuthConfig;
        QString toQevUserId;
        QString toNickName;
        QString logoUrl;
    };
    // The user whose profile opens.
    struct UserInfo {
        QString groupId;
        QString qevUserId;
        QString name;
        QString headIcon;
    };
    using SelectComplete = std::function<void(const QVariantList &members)>;
    using Close = std::function<void(bool completed)>;

    virtual ~ZantoScreenRoutes() = default;

    virtual Screen chatSettingsScreen(const ChatSettings &chat) = 0;
    // The members of a group to @-mention: `selectComplete` gets the pick,
    // `close` runs when the picker closes (completed: a pick was made).
    virtual Screen mentionPickerScreen(const QString &groupId, qint64 maxSelectNum, const QStringList &selectedList,
                                       SelectComplete selectComplete, Close close) = 0;
    // The conversation as the platform's servers keep it.
    virtual Screen historyScreen(const QString &tagCode, const QString &groupId, const QString &toQevUserId,
                                 const QString &toQevUserNickname) = 0;
    // Every log file of the component.
    virtual Screen logsScreen() = 0;
    // The conversation of a list row.
    virtual Screen chatScreen(const ZantoChatListData &row, qint64 customBackType) = 0;
    virtual Screen singleChatScreen(const QString &toQevUserId, const QString &toNickName, const QString &logoUrl) = 0;

    // Shows a user's profile from `from`.
    virtual void openUserInfo(ViewController *from, const UserInfo &user) = 0;
    virtual bool isChatScreen(const ViewController *screen) const = 0;
    // Back to the nearest conversation on `from`'s stack; false without one.
    virtual bool backToChatScreen(ViewController *from, bool animated) = 0;
    // The conversation `chatId` at its message `msgId`: the one on `from`'s
    // stack when it is there (the screens above it go), else a new one
    // pushed; false when neither can show it.
    virtual bool openChatAtMessage(ViewController *from, const QString &chatId, const QString &msgId) = 0;

    static void setShared(std::shared_ptr<ZantoScreenRoutes> routes);
    static ZantoScreenRoutes *shared();
};
