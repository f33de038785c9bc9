#pragma once

#include "Core/ZantoGroupAuthConfig.h"
#include "Widgets/ZantoBaseViewController.h"

#include <QtCore/QString>

class QLabel;
class QWidget;
namespace ZantoPlatform {
class ScrollView;
struct Notification;
}

// The "群管理" menu of a group: the administrators list, the muting settings
// and the owner transfer, each only when the user's rights allow it. Each
// entry opens the member screen in the matching mode. The entries are built
// once from the rights the opener gave; when any of the three rights changes
// while the menu is shown, it closes itself.
class ZantoGroupManagerViewController : public ZantoBaseViewController
{
    Q_OBJECT
public:
    enum EntryTag : qint64 { ManagerEntry = 101, ChatAllowEntry = 102, TransferEntry = 103 };

    ZantoGroupManagerViewController();
    ~ZantoGroupManagerViewController() override;

    QString groupId() const { return m_groupId; }
    void setGroupId(const QString &groupId) { m_groupId = groupId; }
    const ZantoGroupAuthConfig &groupAuthConfig() const { return m_groupAuthConfig; }
    void setGroupAuthConfig(const ZantoGroupAuthConfig &config) { m_groupAuthConfig = config; }

    ZantoPlatform::ScrollView *groupScrollView() const { return m_groupScrollView; }
    QWidget *contentView() const { return m_contentView; }
    double contentViewsOffsetY() const { return m_contentViewsOffsetY; }
    // The entry row of a tag, or nullptr when it is not shown.
    QWidget *entryView(qint64 tag) const;

    void viewDidLoad() override;
    void viewDidDisappear(bool animated) override;
    // The entries follow the view's width on every resize.
    void viewDidLayoutSubviews() override;

    void initSubViews();
    void initScrollView();
    void initContentViews();
    QLabel *addContentItem(qint64 tag, const QString &title, const QString &content, bool showMore,
                           const QString &contentColorStr);
    QLabel *getLeftLable(const QRectF &frame, const QString &title);
    QWidget *getRightView(const QRectF &frame, qint64 tag, bool showMore);
    void addLineItem();
    void addLineItem(double left);
    void contentViewClick(qint64 tag);
    void onReceiveGroupAuthChangedNotification(const ZantoPlatform::Notification &notification);
    void registerNotification();
    void unRegisterNotification();
    void backToPreviousPage(bool animated);
    void layoutForWidth(double width);

protected:
    void dealloc() override;

private:
    QString m_groupId;
    ZantoGroupAuthConfig m_groupAuthConfig;
    ZantoPlatform::ScrollView *m_groupScrollView = nullptr;
    QWidget *m_contentView = nullptr;
    double m_contentViewsOffsetY = 0;
};
