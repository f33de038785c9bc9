#pragma once

#include "Core/ZantoGroupRecords.h"
#include "Pages/ZantoAddressData.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/ScrollView.h"
#include "Widgets/ZantoBaseViewController.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QRectF>
#include <QtCore/QVariantMap>

#include <functional>
#include <optional>

class ZantoSocketServer;

// A platform user's profile: avatar and name, the user's address-book
// entries from the platform, and "发消息" when a single chat with the user is
// allowed. Whether the component shows it at all is a runtime parameter: by
// default the host is asked instead (inner action 3).
//
// Openers set groupId (null outside a group), qevUserId, name and headIcon and
// hand the screen to jumpToQEVUserInfoController().
class ZantoQEVUserInfoViewController : public ZantoBaseViewController
{
    Q_OBJECT
public:
    // allowed, and the reason (only logged).
    using PermissionBlock = std::function<void(bool allowed, const QString &reason)>;

    ZantoQEVUserInfoViewController();
    ~ZantoQEVUserInfoViewController() override;

    // Pushes `profile` on the origin's navigation when the runtime
    // parameters' addGroupMemberType is not 0; otherwise asks the host
    // (inner action 3) with the users mapped to host ids and, in a group,
    // both role ids. Adopts `profile` on every path.
    static void jumpToQEVUserInfoController(ZantoPlatform::ViewController *origin,
                                            ZantoQEVUserInfoViewController *profile);

    // Test seam: the runtime parameter's value instead of the session
    // service's (nullopt: the session service's again).
    static void setAddGroupMemberTypeForTesting(std::optional<qint64> type);

    QString groupId() const { return m_groupId; }
    void setGroupId(const QString &groupId) { m_groupId = groupId; }
    QString qevUserId() const { return m_qevUserId; }
    void setQevUserId(const QString &qevUserId) { m_qevUserId = qevUserId; }
    QString name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    QString headIcon() const { return m_headIcon; }
    void setHeadIcon(const QString &headIcon) { m_headIcon = headIcon; }

    // The role table: role id as text -> the role ids this role may chat
    // with one to one. The session service's table unless one is set here.
    void setSingleChatRoleDict(const std::optional<QVariantMap> &table) { m_roleTable = table; }
    QVariantMap singleChatRoleDict() const;

    void viewDidLoad() override;
    void initData();
    void loadAddressUserInfo();
    void initSubview();
    void initBottomView();
    QWidget *addInfoViewFrame(const QRectF &frame, const QString &title, const QString &value, const QString &tag);
    void canSingleChat(PermissionBlock block);
    // The group's members (nullopt: the fetch failed) decide the permission.
    void canSingleChat(const std::optional<ZantoGroupMemberDataList> &members, const PermissionBlock &block);
    void chatButtonClick();

    // Inspection.
    const QList<ZantoAddressData> &addressArray() const { return m_addressArray; }
    ZantoPlatform::ScrollView *scrollView() const { return m_scrollView; }
    QWidget *topView() const { return m_topView; }
    ZantoPlatform::Button *chatButton() const { return m_chatButton; }
    double offsetY() const { return m_offsetY; }
    // True once the page was built (after the address-book reply).
    bool isPageBuilt() const { return m_pageBuilt; }
    // The permission's last answer (nullopt before it came).
    std::optional<bool> singleChatAllowed() const { return m_allowed; }
    QString singleChatReason() const { return m_reason; }

private:
    ZantoSocketServer *socketServer() const;

    QString m_groupId;
    QString m_qevUserId;
    QString m_name;
    QString m_headIcon;

    QPointer<ZantoPlatform::ScrollView> m_scrollView;
    QPointer<QWidget> m_topView;
    QPointer<ZantoPlatform::Button> m_chatButton;
    QPointer<QWidget> m_bottomView;
    double m_offsetY = 0;
    QList<ZantoAddressData> m_addressArray;
    std::optional<QVariantMap> m_roleTable;
    bool m_pageBuilt = false;
    std::optional<bool> m_allowed;
    QString m_reason;
};
