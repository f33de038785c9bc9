#pragma once

#include "ChatList/Settings/ZantoMemberViewDelegate.h"
#include "ChatList/ZantoChatSwitches.h"
#include "Core/ZantoGroupAuthConfig.h"
#include "Core/ZantoGroupRecords.h"
#include "Network/ZantoHttpRequestUtil.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UIKit/ImageView.h"
#include "Platform/UIKit/Label.h"
#include "Platform/UIKit/ScrollView.h"
#include "ChatList/Settings/ZantoMemberView.h"
#include "Widgets/ZantoBaseViewController.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

namespace ZantoPlatform {
class Switch;
} // namespace ZantoPlatform
class QWidget;
class ZantoSocketServer;

// The settings of one conversation, opened from the conversation screen.
// A group shows its header, members, name, notice, administration entry,
// pin and mute switches, the optional log entry and quit / dismiss, each by
// the user's rights in the group; a one-to-one chat shows the peer, the
// optional start-a-group entry and the two switches.
//
// Every rebuild recreates the rows from the current group record, rights
// and settings; the values and switch states are filled in afterwards.
class ZantoChatSettingViewController : public ZantoBaseViewController, public ZantoMemberViewDelegate
{
    Q_OBJECT
public:
    // Row, switch and button tags.
    enum Tag : int {
        MemberRow = 101,
        NameRow = 102,
        NoticeRow = 103,
        ManagerRow = 104,
        HistoryRow = 106,
        SearchRow = 107,
        LogRow = 199,
        TopSwitch = 201,
        SilentSwitch = 202,
        ExitButton = 301,
        DestroyButton = 302,
        UserRow = 401,
        CreateGroupRow = 402,
    };

    ZantoChatSettingViewController();
    ~ZantoChatSettingViewController() override;

    // ---- inputs, set before the view loads
    QString tagCode() const { return m_tagCode; }
    void setTagCode(const QString &tagCode) { m_tagCode = tagCode; }
    QString chatId() const { return m_chatId; }
    void setChatId(const QString &chatId) { m_chatId = chatId; }
    bool isGroup() const { return m_isGroup; }
    void setIsGroup(bool isGroup) { m_isGroup = isGroup; }
    QString groupId() const { return m_groupId; }
    void setGroupId(const QString &groupId) { m_groupId = groupId; }
    ZantoGroupAuthConfig groupAuthConfig() const { return m_groupAuthConfig; }
    void setGroupAuthConfig(const ZantoGroupAuthConfig &config) { m_groupAuthConfig = config; }
    QString toQevUserId() const { return m_toQevUserId; }
    void setToQevUserId(const QString &id) { m_toQevUserId = id; }
    QString toQevUserNickname() const { return m_toQevUserNickname; }
    void setToQevUserNickname(const QString &name) { m_toQevUserNickname = name; }
    QString toQevUserLogo() const { return m_toQevUserLogo; }
    void setToQevUserLogo(const QString &logo) { m_toQevUserLogo = logo; }

    // ---- lifecycle
    void setNavigationBarStyle() override;
    void viewDidDisappear(bool animated) override;
    void viewDidLoad() override;
    void baseBackButtonClick(QObject *sender) override;
    Q_INVOKABLE void doBackButtonClickSel(QObject *sender);

    // ---- building
    void initData();
    void initSubViews();
    void initScrollView();
    void initHeadViews();
    // Flips the log row on or off (two-finger triple tap on the header).
    void headViewTap();
    void initContentViews(bool rebuild);
    void loadLocalData();
    void getGroupInfoToServer();
    void getGroupMemberInfToServer();
    void refreshSingleChatInfo();
    void refreshGroupInfo();

    // ---- actions
    void contentViewClick(int tag);
    void switchViewClick(ZantoPlatform::Switch *sender);
    ZantoChatSwitches::Target switchTarget() const;
    void setMsgTopToServer(bool top);
    void setMsgSilentToServer(bool silent);
    void updateSessionNum(bool muted);
    void buttonClick(int tag);
    // The owner picks a new owner before leaving.
    void transferGroup();
    void exitGroupToServer();
    void destoryGroupToServer();
    void backToChatListPage(bool animated);

    // What the name and notice editor hands back (`result` is the server's
    // answer with "msgId" and "sendTime").
    void groupNameChanged(const QString &name, const QVariantMap &result);
    void groupNoticeChanged(const QString &notice, const QVariantMap &result);

    // ---- member strip
    ZantoMemberViewCellDataList getUserAction() const;
    void refreshGroupmember(const ZantoGroupMemberDataList &members);
    void packListImageData(const ZantoQEVUserDict &users, qint64 coutNum, const ZantoGroupMemberDataList &memberList);
    void memberViewSelectItemItem(const ZantoMemberViewCellDataPtr &item) override;

    // ---- notifications
    void registerNotification();
    void unRegisterNotification();
    void onReceiveGroupInfoChangedNotification(const ZantoPlatform::Notification &notification);
    void onReceiveGroupAuthChangedNotification(const ZantoPlatform::Notification &notification);
    void onReceiveGroupMemberChangedNotification(const ZantoPlatform::Notification &notification);

    // ---- inspection
    bool isSelfAdmin() const { return m_isSelfAdmin; }
    bool showLogController() const { return m_showLogController; }
    ZantoGroupDataPtr groupItem() const { return m_groupItem; }
    // The row, switch or button with that tag (null when not shown).
    QWidget *itemView(int tag) const;
    ZantoPlatform::Label *valueLabel(int tag) const;
    // Whether a value row shows its arrow.
    bool rowHasArrow(int tag) const;
    ZantoPlatform::Switch *switchView(int tag) const;
    ZantoMemberView *memberView() const { return m_memberView; }
    QWidget *headView() const { return m_headView; }
    ZantoPlatform::Label *headNameLabel() const { return m_nameLabel; }
    ZantoPlatform::ScrollView *scrollView() const { return m_scrollView; }
    QWidget *contentView() const { return m_contentView; }
    // How many times the rows were built.
    int buildCount() const { return m_buildCount; }

protected:
    void dealloc() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ZantoSocketServer *socketServer() const;
    QString ownId() const;
    // The width the page is laid out for: the view's own once it has one.
    double pageWidth() const;
    // Puts every built row, line, the header and the strip at `width`.
    void layoutForWidth(double width);
    // The strip's items for its current column count; `needLoading` shows
    // the overlay while the members' records are read.
    void fillMemberStrip(bool needLoading);
    ZantoPlatform::Label *getLeftLable(QWidget *view, const QString &title);
    QWidget *getRightView(QWidget *view, const QRectF &frame, int tag, bool showMore);
    ZantoPlatform::Label *addContentItem(int tag, const QString &title, const QString &content, bool showMore,
                                         const QString &contentColorStr = QString());
    QWidget *addContentItem(int tag, const QString &title, const QString &imageViewStr, bool isUserActivity,
                            bool isToQevUserInfo);
    ZantoPlatform::Switch *addSwitchItemView(int tag, const QString &title, bool on);
    void addLineItem();
    void addLineItem(double inset);
    QWidget *addButtonItem(const QString &title, int tag);
    void makeTappable(QWidget *row, int tag);
    // Counts the header taps that make the log gesture.
    bool headerTapEvent(QEvent *event);
    void pushScreen(ZantoPlatform::ViewController *screen);
    void startGroupChat();
    void addGroupMember();
    // Quit (`quit`) or dismiss on the platform through `path`; on success
    // the local traces go, a refusal shows the platform's text.
    void leaveGroupOnServer(const QString &path, const QVariantMap &params, bool quit);
    // After a quit or dismiss: the local traces of the conversation go.
    void leaveGroupLocally(bool quit);

    // inputs
    QString m_tagCode;
    QString m_chatId;
    bool m_isGroup = false;
    QString m_groupId;
    ZantoGroupAuthConfig m_groupAuthConfig;
    QString m_toQevUserId;
    QString m_toQevUserNickname;
    QString m_toQevUserLogo;

    // state
    ZantoGroupDataPtr m_groupItem;
    bool m_isSelfAdmin = false;
    bool m_showLogController = false;
    double m_contentViewsOffsetY = 0;
    ZantoMemberViewCellDataList m_listImageDataArray;
    qint64 m_shownMemberNum = -1; // counted by the last member request
    int m_buildCount = 0;
    int m_headerTaps = 0;
    qint64 m_lastHeaderTapMs = 0;
    QList<ZantoPlatform::NotificationCenter::Token> m_observers;

    // views
    QPointer<ZantoPlatform::ScrollView> m_scrollView;
    QPointer<QWidget> m_headView;
    QPointer<ZantoPlatform::ImageView> m_headImageView;
    QPointer<ZantoPlatform::Label> m_nameLabel;
    QPointer<QWidget> m_contentView;
    QPointer<ZantoMemberView> m_memberView;
    QHash<int, QPointer<QWidget>> m_items;
    QHash<int, QPointer<ZantoPlatform::Label>> m_valueLabels;
    QHash<int, bool> m_arrows;

    // What a row holds that depends on the page's width.
    struct RowParts
    {
        QPointer<QWidget> row;
        QPointer<QWidget> right;
        QPointer<QWidget> arrow;
        QPointer<ZantoPlatform::Label> title;
        QPointer<ZantoPlatform::Label> value;
        QPointer<ZantoPlatform::Switch> sw;
    };
    struct LineParts
    {
        QPointer<QWidget> line;
        double inset = 0;
    };
    QList<RowParts> m_rows;
    QList<LineParts> m_lines;
    QPointer<QWidget> m_memberBand;
    double m_layoutWidth = 0;
    ZantoGroupMemberDataList m_groupMembers; // of the last member request
    int m_stripColumns = 0;
    quint64 m_stripGeneration = 0;
};
