#pragma once

#include "ChatList/ZantoChatListCellData.h"
#include "Widgets/ZantoEmbeddedPage.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UIKit/TableViewDataSource.h"
#include "Platform/UIKit/TableViewDelegate.h"
#include "Widgets/ZantoBaseViewController.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>

namespace ZantoPlatform {
class TableView;
}
class QTimer;
class ZantoSocketServer;

// The conversations of one session (type 5) of the logged-in user, pinned
// first: open, pin, mute or remove them. Keeps the session's unread total
// (the unread counts of the conversations that are not muted) in the store.
//
// Embedded in a host screen (showPageView) it stops observing the first time
// it disappears and is refreshed afterwards only through refreshData().
//
// Change notices without an object (one per received message) are coalesced:
// at most one reload every 80 ms, its store read on a worker thread.
// refreshData(), the first load and a cleared list read at once.
//
// After the host's logout (ZantoUserLogoutNotification) the list shows no
// row until a login: the user who left is not on screen.
class ZantoChatListViewController : public ZantoBaseViewController,
                                    public ZantoEmbeddedPage,
                                    public ZantoPlatform::TableViewDataSource,
                                    public ZantoPlatform::TableViewDelegate
{
    Q_OBJECT
public:
    // Row menu codes.
    enum MenuCode : qint64 { Pin = 100, Unpin = 101, Remove = 102, Mute = 103, Unmute = 104, Dissolved = 105 };

    ZantoChatListViewController();
    ~ZantoChatListViewController() override;

    bool showPageView() const { return m_showPageView; }
    void setShowPageView(bool showPageView) { m_showPageView = showPageView; }
    double viewHeight() const { return m_viewHeight; }
    void setViewHeight(double viewHeight) { m_viewHeight = viewHeight; }
    QString sessionTitle() const { return m_sessionTitle; }
    void setSessionTitle(const QString &sessionTitle) { m_sessionTitle = sessionTitle; }
    qint64 sessionType() const override { return m_sessionType; }
    void setSessionType(qint64 sessionType) { m_sessionType = sessionType; }

    void showNavigationBar(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void baseBackButtonClick(QObject *sender) override;
    void viewDidLoad() override;

    void registerNotification();
    void unRegisterNotification();
    bool isObserving() const { return m_observer != 0; }
    void onReceiveChatListChangedNotification(const ZantoPlatform::Notification &notification);
    // -1 when absent.
    qint64 getCellDataIndexByChatId(const QString &chatId) const;
    void reloadAtIndex(qint64 index);
    void loadLocalData(bool clear);
    void refreshData() override;
    // Writes the session's unread total from the stored rows.
    void updateSessionNum();
    void clearSessionLastMsg();
    void menuDidSelectBlock(qint64 code, const QString &chatId);
    void deleteRow(qint64 index);
    void setMsgTopToServer(const ZantoChatListCellDataPtr &cellData, bool top);
    void setMsgSilentToServer(const ZantoChatListCellDataPtr &cellData, bool silent);
    void groupDestory(qint64 index);

    // TableViewDataSource / TableViewDelegate
    int numberOfRows(ZantoPlatform::TableView *tableView, int section) override;
    ZantoPlatform::TableViewCell *cellForRow(ZantoPlatform::TableView *tableView,
                                             const ZantoPlatform::IndexPath &indexPath) override;
    double heightForRow(ZantoPlatform::TableView *tableView, const ZantoPlatform::IndexPath &indexPath) override;
    void didSelectRow(ZantoPlatform::TableView *tableView, const ZantoPlatform::IndexPath &indexPath) override;

    // Inspection.
    const ZantoChatListCellDataList &resultList() const { return m_resultList; }
    qint64 totalNewMsgNum() const { return m_totalNewMsgNum; }
    double totalHeight() const { return m_totalHeight; }
    ZantoPlatform::TableView *chatListTableView() const;
    // How many times rows read from the store were shown.
    int loadCount() const { return m_loadCount; }
    bool isReadingInBackground() const { return m_backgroundLoad; }

protected:
    void dealloc() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The conversation of the list's current row while the list has the
    // focus; empty otherwise.
    QString focusedChatId() const;
    void keepFocusOn(const QString &chatId);
    void initSubviews();
    // Reloads on a change notice without an object: several in one pass of
    // the event loop read the store once.
    void scheduleReload();
    void loadInBackground();
    // Every local edit drops the worker's read in flight and reads again.
    void dropReadsInFlight();
    void applyRows(const ZantoChatListDataList &rows, bool clear);
    // The rows of nobody: after a logout, until the next login.
    void showNoUser();
    ZantoSocketServer *socketServer() const;

    bool m_showPageView = false;
    double m_viewHeight = 0;
    QString m_sessionTitle;
    qint64 m_sessionType = 5;

    ZantoChatListCellDataList m_resultList;
    qint64 m_totalNewMsgNum = 0;
    double m_totalHeight = 0;
    QPointer<ZantoPlatform::TableView> m_chatListTableView;
    ZantoPlatform::NotificationCenter::Token m_observer = 0;
    ZantoPlatform::NotificationCenter::Token m_logoutObserver = 0; // for the list's whole life
    QTimer *m_reloadTimer = nullptr;
    int m_loadCount = 0;
    qint64 m_lastReloadMs = -1000000; // on ZantoDateUtil::monotonicMs()
    quint64 m_loadGeneration = 0;      // the newest load; older background reads are dropped
    bool m_backgroundLoad = false;
    bool m_reloadAgain = false;
};
