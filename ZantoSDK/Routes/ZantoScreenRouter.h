/*
 * Declares the concrete router, where every ZantoScreenRoutes request is an override. Most calls
 * build and return a Screen from the given ids, names or chat row. The mention picker also takes
 * the selection limit, the list already selected, and two callbacks for completion and closing.
 */
#pragma once

#include "Widgets/ZantoScreenRoutes.h"

// The screens' routes to one another, answered with the screens themselves:
// this layer sees every screen folder.
class ZantoScreenRouter final : public ZantoScreenRoutes
{
public:
    Screen chatSettingsScreen(const ChatSettings &chat) override;
    Screen mentionPickerScreen(const QString &groupId, qint64 maxSelectNum, const QStringList &selectedList,
                                        SelectComplete selectComplete, Close close) override;
    Screen historyScreen(const QString &tagCode, const QString &groupId, const QString &toQevUserId,
                         const QString &toQevUserNickname) override;
    Screen logsScreen() override;
    Screen chatScreen(const ZantoChatListData &row, qint64 customBackType) override;
    Screen singleChatScreen(const QString &toQevUserId, const QString &toNickName, const QString &logoUrl) override;
    // These four do not return a new screen: they act on an existing controller `from`, or test
    // one.
    void openUserInfo(ViewController *from, const UserInfo &user) override;
    bool isChatScreen(const ViewController *screen) const override;
    bool backToChatScreen(ViewController *from, bool animated) override;
    bool openChatAtMessage(ViewController *from, const QString &chatId, const QString &msgId) override;
};
