#pragma once

#include "ChatList/Members/ZantoGroupMemberCellData.h"
#include "Core/ZantoChannelRecords.h"
#include "Core/ZantoGroupAuthConfig.h"
#include "Network/ZantoHttpRequestUtil.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UIKit/BarButtonItem.h"
#include "Platform/UIKit/Switch.h"
#include "Platform/UIKit/TableView.h"
#include "Platform/UIKit/TableViewDataSource.h"
#include "Platform/UIKit/TableViewDelegate.h"
#include "Widgets/ZantoBaseViewController.h"
#include "Widgets/ZantoPromptView.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantList>

#include <functional>
#include <optional>

namespace ZantoPlatform {
class Button;
}
class ZantoSocketServer;

// The members of one group: listed, picked, or changed (administrators,
// muting, removal, a new owner), and the @-mention picker of the
// conversation screen. The opener picks the mode with fromType and
// isSelectUser (and the other properties) before the screen is shown; the
// mode is kept in buttonTag:
//   100 add administrators (picker)   101 administrators
//   102 mute members (picker)         103 muted members, mute-all switch
//   104 new owner                     106 remove members (picker)
//   108 @ picker, many                109 @ picker, one ("多选" turns it into 108)
//   110 member list
// The group operations ask the platform, which checks the user's rights;
// a refused operation shows the platform's message and changes nothing.
class ZantoChatMemberViewController : public ZantoBaseViewController,
                                      public ZantoPlatform::TableViewDataSource,
                                      public ZantoPlatform::TableViewDelegate
{
    Q_OBJECT
public:
    using SelectCompleteBlock = std::function<void(const QVariantList &members)>;
    // Called once when the screen closes: whether selectCompleteBlock ran.
    using CloseBlock = std::function<void(bool completed)>;

    // Section keys.
    static inline const QString atAllKey = QStringLiteral(" ");
    static inline const QString managerKey = QStringLiteral("群");
    static inline const QString listedKey = QStringLiteral("");

    ZantoChatMemberViewController();
    ~ZantoChatMemberViewController() override;

    // 0 members, 1 administrators, 2 muting, 3 new owner, 4 @-mention.
    qint64 fromType() const { return m_fromType; }
    void setFromType(qint64 fromType) { m_fromType = fromType; }
    QString groupId() const { return m_groupId; }
    void setGroupId(const QString &groupId) { m_groupId = groupId; }
    // The current user owns the group.
    bool isSelfAdmin() const { return m_isSelfAdmin; }
    void setIsSelfAdmin(bool isSelfAdmin) { m_isSelfAdmin = isSelfAdmin; }
    // Multiple choice with radio marks and a confirm button.
    bool isSelectUser() const { return m_isSelectUser; }
    void setIsSelectUser(bool isSelectUser) { m_isSelectUser = isSelectUser; }
    // List only the members of selectedList.
    bool onlyShowSelecteUser() const { return m_onlyShowSelecteUser; }
    void setOnlyShowSelecteUser(bool only) { m_onlyShowSelecteUser = only; }
    // Members of selectedList stay in the list (else they are left out).
    bool canReselecteUser() const { return m_canReselecteUser; }
    void setCanReselecteUser(bool can) { m_canReselecteUser = can; }
    // Below 1: no limit.
    qint64 maxSelectNum() const { return m_maxSelectNum; }
    void setMaxSelectNum(qint64 maxSelectNum) { m_maxSelectNum = maxSelectNum; }
    // Platform user ids chosen before; in modes 102 and 103 the muted ids of
    // the group's mute state (empty while it is unknown).
    QStringList selectedList() const;
    void setSelectedList(const QStringList &selectedList) { m_selectedList = selectedList; }
    // Gets one {"userId", "realName", "headImgUrl"} per picked member.
    SelectCompleteBlock selectCompleteBlock() const { return m_selectCompleteBlock; }
    void setSelectCompleteBlock(SelectCompleteBlock block) { m_selectCompleteBlock = std::move(block); }
    ZantoGroupAuthConfig groupAuthConfig() const { return m_groupAuthConfig; }
    void setGroupAuthConfig(const ZantoGroupAuthConfig &config) { m_groupAuthConfig = config; }
    void setCloseBlock(CloseBlock block) { m_closeBlock = std::move(block); }

    void viewDidLoad() override;
    void viewDidDisappear(bool animated) override;
    // The list and its footer follow the view's size on every resize.
    void viewDidLayoutSubviews() override;

    // --- set-up
    void initData();
    void initNavBar();
    QString getButtonImage() const;
    void initRightNavBarWithTtitle(const QString &title);
    void initRightNavBarWithImage(const QString &image);
    void initRightNavBar(const QString &title, const QString &buttonImage);
    void initRightNavBarWithNum();
    void changeCompleteNum();
    void initSubviews();
    void addTableFooter();
    void contentViewClick(qint64 tag);
    void switchViewClick(ZantoPlatform::Switch *switchView);

    // --- loading and sections
    void loadLocalData();
    void refreshData(const std::optional<ZantoGroupMemberDataList> &members);
    void getManageGroupForbiddenInfo(const ZantoGroupMemberDataList &members, const ZantoQEVUserDict &userDataDict);
    void groupMemberDataPackage(const ZantoGroupMemberDataList &members, const ZantoQEVUserDict &userDataDict);
    void addCellData(ZantoGroupMemberCellDataList &list, bool isMe, const ZantoGroupMemberCellDataPtr &cellData);
    void refresh();

    // --- choosing
    void completeButtonClick();
    void setSelectComplete();
    void setSingleSelectComplete(const ZantoGroupMemberCellDataPtr &row);
    void moreAction();
    void addGroupMember();
    void gototRemoveGroupMember();
    bool isOverMaxNum();
    void showMaxNumAlert();
    bool isMySelf(const ZantoGroupMemberCellDataPtr &row) const;
    void gotoUserInfo(const ZantoGroupMemberCellDataPtr &row);
    void backToChatPage(bool animated);
    void backToChatSettingPage(bool animated);
    void backToPreviousPage(bool animated);

    // --- notifications
    void registerNotification();
    void unRegisterNotification();
    void onGroupMemberChanged(const ZantoPlatform::Notification &notification);
    void onReceiveGroupForbidden(const ZantoPlatform::Notification &notification);
    void onGroupAuthChanged(const ZantoPlatform::Notification &notification);

    // --- group operations (ZantoChatMemberViewController+Operations.cpp)
    void setAllowGroupChatToServer(ZantoPlatform::Switch *switchView);
    void addGroupManager();
    void addGroupAllowChat();
    void removeGroupMember();
    void deleteButtonBlcok(ZantoPlatform::Button *button);
    void deleteButton(const QString &memberId, const QString &nickName);
    void setGroupManager(const QVariantList &adminIds, const QString &notice, bool isManager);
    void setGroupMemberChat(const QStringList &userIds, const QString &notice, bool isForbid);
    void deleteButtonSuccess(const QString &memberId, qint64 memberRoleId);
    void postForbiddenNotification(const QString &notice, const QVariant &msgId, const QVariant &sendTime,
                                   bool reload);
    void transferGroup(const ZantoGroupMemberCellDataPtr &row);
    void transferGroupAdmin(const QVariantMap &pair);
    void refreshTransferGroup(const QVariantMap &merged);
    // The names of a notice: up to five joined by ",", a blank for a missing
    // one; `suffix` gets "等N人" from six on.
    static QString memberNameList(const QStringList &nickNames, QString *suffix);

    // --- table
    int numberOfSections(ZantoPlatform::TableView *tableView) override;
    int numberOfRows(ZantoPlatform::TableView *tableView, int section) override;
    ZantoPlatform::TableViewCell *cellForRow(ZantoPlatform::TableView *tableView,
                                             const ZantoPlatform::IndexPath &indexPath) override;
    QStringList sectionIndexTitles(ZantoPlatform::TableView *tableView) override;
    int sectionForSectionIndexTitle(ZantoPlatform::TableView *tableView, const QString &title, int index) override;
    double heightForRow(ZantoPlatform::TableView *tableView, const ZantoPlatform::IndexPath &indexPath) override;
    double heightForHeader(ZantoPlatform::TableView *tableView, int section) override;
    QWidget *viewForHeader(ZantoPlatform::TableView *tableView, int section) override;
    void didSelectRow(ZantoPlatform::TableView *tableView, const ZantoPlatform::IndexPath &indexPath) override;

    // --- inspection
    qint64 buttonTag() const { return m_buttonTag; }
    const QStringList &indexTitles() const { return m_indexTitles; }
    ZantoGroupMemberCellDataList rowsOf(const QString &key) const { return m_resultMap.value(key); }
    // Chosen member ids, in the order they were chosen.
    const QStringList &innerSelectIds() const { return m_selectOrder; }
    ZantoPlatform::TableView *chatMemberTableView() const { return m_chatMemberTableView; }
    ZantoPromptView *emptyDataView() const { return m_emptyDataView; }
    ZantoPlatform::BarButtonItem *barButtonItem() const { return m_barButtonItem; }
    ZantoPlatform::Switch *allowSwitchView() const { return m_allowSwitchView; }
    ZantoHttpRequesItemPtr innerGroupForbiddenItem() const { return m_innerGroupForbiddenItem; }
    ZantoGroupDataPtr groupItem() const { return m_groupItem; }
    bool showAtAll() const { return m_showAtAll; }
    bool action() const { return m_action; }
    // How many times the sections were rebuilt.
    int packageCount() const { return m_packageCount; }

protected:
    void dealloc() override;

private:
    struct SelectEntry
    {
        QString title; // section key
        ZantoGroupMemberCellDataPtr cellData;
    };

    void toggleSelection(const QString &sectionKey, const ZantoGroupMemberCellDataPtr &row);
    void clearSelection();
    ZantoGroupMemberCellDataPtr rowAt(const ZantoPlatform::IndexPath &indexPath) const;
    QString headerText(const QString &key) const;
    ZantoSocketServer *socketServer() const;
    QString ownId() const;

    qint64 m_fromType = 0;
    QString m_groupId;
    bool m_isSelfAdmin = false;
    bool m_isSelectUser = false;
    bool m_onlyShowSelecteUser = false;
    bool m_canReselecteUser = false;
    qint64 m_maxSelectNum = 0;
    QStringList m_selectedList;
    SelectCompleteBlock m_selectCompleteBlock;
    ZantoGroupAuthConfig m_groupAuthConfig;
    CloseBlock m_closeBlock;
    bool m_completed = false;
    // When a row last acted (a pick, a transfer question, a profile).
    QElapsedTimer m_lastRowAction;

    QPointer<ZantoPromptView> m_emptyDataView;
    QPointer<ZantoPlatform::TableView> m_chatMemberTableView;
    QPointer<ZantoPlatform::BarButtonItem> m_barButtonItem;
    QStringList m_indexTitles;
    QHash<QString, ZantoGroupMemberCellDataList> m_resultMap;
    QHash<QString, SelectEntry> m_innerSelectDict;
    QStringList m_selectOrder;
    ZantoGroupDataPtr m_groupItem;
    QPointer<ZantoPlatform::Switch> m_allowSwitchView;
    QString m_rightButtonName;
    qint64 m_buttonTag = 0;
    bool m_action = false;
    QString m_actionLabelText;
    QString m_actionButtonText;
    bool m_showSelf = false;
    bool m_showAdmin = false;
    bool m_showManager = true;
    bool m_showNormal = true;
    bool m_showAtAll = false;
    bool m_showIndexTitle = true;
    ZantoHttpRequesItemPtr m_innerGroupForbiddenItem;
    QList<ZantoPlatform::NotificationCenter::Token> m_observers;
    int m_packageCount = 0;
};
