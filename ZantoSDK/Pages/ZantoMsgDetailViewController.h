#pragma once

#include "Widgets/ZantoEmbeddedPage.h"
#include "Core/ZantoChannelRecords.h"
#include "Pages/ZantoMsgDetailCellData.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UIKit/TableView.h"
#include "Platform/UIKit/TableViewDataSource.h"
#include "Platform/UIKit/TableViewDelegate.h"
#include "Widgets/ZantoBaseViewController.h"
#include "Widgets/ZantoPromptView.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QStringList>

#include <optional>

class ZantoSocketServer;

// The notices of one channel, newest first, ten at a time from the store;
// narrowed to one tag of the channel (session types 3 and 4). Opening and
// every refresh clear the unread count of the channel's session. A tap on a
// clickable notice goes to the host, a payment page or a web page.
//
// Embedded in a host screen (showPageView) it stops observing the first time
// it disappears and is refreshed afterwards only through refreshData().
class ZantoMsgDetailViewController : public ZantoBaseViewController,
                                     public ZantoEmbeddedPage,
                                     public ZantoPlatform::TableViewDataSource,
                                     public ZantoPlatform::TableViewDelegate
{
    Q_OBJECT
public:
    static constexpr int kPageSize = 10;

    ZantoMsgDetailViewController();
    ~ZantoMsgDetailViewController() override;

    bool showPageView() const { return m_showPageView; }
    void setShowPageView(bool showPageView) { m_showPageView = showPageView; }
    double viewHeight() const { return m_viewHeight; }
    void setViewHeight(double viewHeight) { m_viewHeight = viewHeight; }
    QString msgTypeTitle() const { return m_msgTypeTitle; }
    void setMsgTypeTitle(const QString &title) { m_msgTypeTitle = title; }
    qint64 channelId() const { return m_channelId; }
    void setChannelId(qint64 channelId) { m_channelId = channelId; }
    qint64 sessionType() const override { return m_sessionType; }
    void setSessionType(qint64 sessionType) { m_sessionType = sessionType; }

    void showNavigationBar(bool animated) override;
    void baseBackButtonClick(QObject *sender) override;
    void viewDidLoad() override;
    void viewDidDisappear(bool animated) override;

    void registerNotification();
    void unRegisterNotification();
    bool isObserving() const { return m_observer != 0; }
    void loadMoreData();
    void initData(bool more);
    void refresh();
    void refreshData() override;
    void refreshUnreadNum();

    // The display tag of a notice's tag list (JSON array text): the first
    // clickable code, else the first code; null when there is none.
    static QString getTagCodeByList(const QString &tagList);
    static bool isClickTagCode(const QString &tagCode);
    static bool isPayTagCode(const QString &tagCode);

    // The filter menu (session types 3 and 4).
    bool hasFilterButton() const;
    void showQuickMenu();
    void hideQuickMenu();
    bool isQuickMenuOpen() const { return m_maskView != nullptr; }
    // Menu items: {"全部", ""} then the channel's tags.
    QList<std::pair<QString, QString>> getMenus();
    void tapMenuItem(int index);
    std::optional<QString> currentTagCode() const { return m_currentTagCode; }

    // The payment detail page's address for a trade number.
    static QString payDetailUrl(const QString &tradeNo);
    void gotoPayDetail(const QString &tradeNo);

    // TableViewDataSource / TableViewDelegate
    int numberOfRows(ZantoPlatform::TableView *tableView, int section) override;
    ZantoPlatform::TableViewCell *cellForRow(ZantoPlatform::TableView *tableView,
                                             const ZantoPlatform::IndexPath &indexPath) override;
    double heightForRow(ZantoPlatform::TableView *tableView, const ZantoPlatform::IndexPath &indexPath) override;
    void didSelectRow(ZantoPlatform::TableView *tableView, const ZantoPlatform::IndexPath &indexPath) override;

    // Inspection.
    const QList<ZantoMsgDetailCellDataPtr> &resultList() const { return m_resultList; }
    int pageNum() const { return m_pageNum; }
    double totalHeight() const { return m_totalHeight; }
    ZantoPlatform::TableView *tableView() const { return m_tableView; }
    ZantoPromptView *emptyView() const { return m_emptyView; }
    QWidget *quickMenuPanel() const { return m_panelView; }

protected:
    void dealloc() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void initSubviews();
    void initRightButton();
    void openWebPage(const QString &url, bool hideNavigationBar);
    ZantoSocketServer *socketServer() const;

    bool m_showPageView = false;
    double m_viewHeight = 0;
    QString m_msgTypeTitle;
    qint64 m_channelId = 0;
    qint64 m_sessionType = 0;

    QList<ZantoMsgDetailCellDataPtr> m_resultList;
    int m_pageNum = 0;
    double m_totalHeight = 0;
    std::optional<QString> m_currentTagCode;
    std::optional<ZantoTagDataList> m_tagList;
    QPointer<ZantoPromptView> m_emptyView;
    QPointer<ZantoPlatform::TableView> m_tableView;
    QPointer<QWidget> m_maskView;
    QPointer<QWidget> m_panelView;
    ZantoPlatform::NotificationCenter::Token m_observer = 0;
};
