#include "ChatList/ZantoChatListViewController.h"

#include "ChatList/ZantoChatListTableViewCell.h"
#include "ChatList/ZantoChatSwitches.h"
#include "Core/ZantoCommonUtil.h"
#include "Core/ZantoDateUtil.h"
#include "Core/ZantoDisplayText.h"
#include "Core/ZantoLog.h"
#include "Core/ZantoParamConfig.h"
#include "Core/ZantoValueCoerce.h"
#include "Databases/ZantoChatDraftDataMng.h"
#include "Databases/ZantoChatListDataMng.h"
#include "Databases/ZantoSessionDataMng.h"
#include "Engine/ZantoEngineNotifications.h"
#include "Engine/ZantoSocketServer.h"
#include "Network/ZantoHttpUtil.h"
#include "Network/ZantoNetworkNotifications.h"
#include "Platform/UIKit/AlertController.h"
#include "Platform/UIKit/BundleImage.h"
#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/TableView.h"
#include "Widgets/ZantoColorRGB.h"
#include "Widgets/ZantoScreenRoutes.h"
#include "Widgets/ZantoStyleUtil.h"
#include "Widgets/ZantoToast.h"

#include <QtCore/QDateTime>
#include <QtCore/QEvent>
#include <QtCore/QThreadPool>
#include <QtCore/QTimer>
#include <QtCore/QCoreApplication>
#include <QtWidgets/QWidget>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::IndexPath;
using ZantoPlatform::TableView;
using ZantoPlatform::TableViewCell;

namespace {

const QString kCellIdentifier = u"ChatListTableViewCell"_s;
// A burst of change notices reloads at most this often.
constexpr int kReloadIntervalMs = 80;

QColor background()
{
    return zanto_colorWithString(u"#f3f5f8"_s);
}

ZantoChatSwitches::Target switchTarget(const ZantoChatListCellData &cell)
{
    const ZantoChatListData &d = *cell.data;
    return {ZantoSocketServer::sharedSocketServer()->qevUserId(), d.chatId,
            cell.isQEVGroup ? d.groupId : d.toQevUserId, cell.isQEVGroup};
}

} // namespace

ZantoChatListViewController::ZantoChatListViewController()
{
    m_reloadTimer = new QTimer(this);
    m_reloadTimer->setSingleShot(true);
    connect(m_reloadTimer, &QTimer::timeout, this, [this] { loadInBackground(); });
}

ZantoChatListViewController::~ZantoChatListViewController() = default;

void ZantoChatListViewController::dealloc()
{
    unRegisterNotification();
    if (m_logoutObserver) {
        ZantoPlatform::NotificationCenter::defaultCenter().removeObserver(m_logoutObserver);
        m_logoutObserver = 0;
    }
    m_reloadTimer->stop();
    ZantoBaseViewController::dealloc();
}

ZantoPlatform::TableView *ZantoChatListViewController::chatListTableView() const
{
    return m_chatListTableView;
}

ZantoSocketServer *ZantoChatListViewController::socketServer() const
{
    return ZantoSocketServer::sharedSocketServer();
}

void ZantoChatListViewController::showNavigationBar(bool animated)
{
    if (m_showPageView && socketServer()->navigationBarHidden()) {
        hideNavigationBar(animated);
        return;
    }
    ZantoBaseViewController::showNavigationBar(animated);
}

void ZantoChatListViewController::viewDidDisappear(bool animated)
{
    ZantoBaseViewController::viewDidDisappear(animated);
    // An embedded list is in no stack: its first disappearance ends its
    // observing; the host refreshes it through refreshData() afterwards.
    if (m_showPageView || isPopControler())
        unRegisterNotification();
}

void ZantoChatListViewController::baseBackButtonClick(QObject *sender)
{
    if (isPresent()) {
        socketServer()->dismissViewController(this, true);
        return;
    }
    ZantoBaseViewController::baseBackButtonClick(sender);
}

void ZantoChatListViewController::viewDidLoad()
{
    ZantoBaseViewController::viewDidLoad();
    setTitle(m_sessionTitle);
    QWidget *root = view();
    root->setAutoFillBackground(true);
    QPalette pal = root->palette();
    pal.setColor(QPalette::Window, background());
    root->setPalette(pal);

    const QSizeF screen = ZantoPlatform::Application::shared()->mainScreenSize();
    m_totalHeight = m_showPageView ? m_viewHeight
                                   : screen.height() - (ZantoPlatform::Application::shared()->statusBarHeight() + 44);
    initSubviews();
    loadLocalData(false);
    if (!socketServer()->loggedOut())
        updateSessionNum();
    registerNotification();
    // Also while embedded and no longer observing changes: a logout must
    // not leave the user's conversations on the host's screen.
    m_logoutObserver = ZantoPlatform::NotificationCenter::defaultCenter().addObserver(
        ZantoUserLogoutNotification, this, [this](const ZantoPlatform::Notification &) { showNoUser(); });
}

void ZantoChatListViewController::initSubviews()
{
    const QSizeF screen = ZantoPlatform::Application::shared()->mainScreenSize();
    auto *table = new TableView(view());
    table->setAccessibleName(u"会话列表"_s);
    table->setGeometry(QRectF(0, 0, screen.width(), m_totalHeight).toRect());
    ZantoStyleUtil::setTableViewStyle(table);
    table->setBackgroundColor(background());
    table->setSeparatorStyle(TableView::SeparatorStyle::None);
    table->setDelegate(this);
    table->setDataSource(this);
    m_chatListTableView = table;
    // The table follows the page's size (a host sets the embedded height).
    view()->installEventFilter(this);
}

bool ZantoChatListViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == viewIfLoaded() && event->type() == QEvent::Resize && m_chatListTableView) {
        const QSize size = viewIfLoaded()->size();
        if (size.height() > 0) {
            m_totalHeight = size.height();
            m_chatListTableView->setGeometry(0, 0, size.width(), size.height());
        }
    }
    return ZantoBaseViewController::eventFilter(watched, event);
}

void ZantoChatListViewController::registerNotification()
{
    if (m_observer)
        return;
    m_observer = ZantoPlatform::NotificationCenter::defaultCenter().addObserver(
        ZantoChatListChangedNotification, this,
        [this](const ZantoPlatform::Notification &notification) { onReceiveChatListChangedNotification(notification); });
}

void ZantoChatListViewController::unRegisterNotification()
{
    if (!m_observer)
        return;
    ZantoPlatform::NotificationCenter::defaultCenter().removeObserver(m_observer);
    m_observer = 0;
}

void ZantoChatListViewController::onReceiveChatListChangedNotification(const ZantoPlatform::Notification &notification)
{
    if (!notification.object.isValid() || notification.object.isNull()) {
        scheduleReload();
        return;
    }
    if (notification.object.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap info = notification.object.toMap();
    const qint64 noticeType = ZantoValueCoerce::toInteger(info.value(u"noticeType"_s));
    if (noticeType == 2) {
        m_reloadTimer->stop();
        loadLocalData(true);
        return;
    }
    if (noticeType != 1)
        return;
    const qint64 index = getCellDataIndexByChatId(ZantoValueCoerce::toText(info.value(u"chatId"_s)));
    if (index < 0)
        return;
    const ZantoChatListCellDataPtr &cell = m_resultList.at(index);
    // The poster wrote the session's total; keep ours in step so that a
    // later write does not bring the cleared count back.
    if (!cell->silent)
        m_totalNewMsgNum = qMax<qint64>(0, m_totalNewMsgNum - cell->data->newMsgNum);
    cell->data->newMsgNum = 0;
    dropReadsInFlight();
    reloadAtIndex(index);
}

void ZantoChatListViewController::dropReadsInFlight()
{
    // A read on the worker may have been taken before this edit: applying it
    // would bring the edited row (and its unread count) back.
    if (!m_backgroundLoad)
        return;
    ++m_loadGeneration;
    m_reloadAgain = true;
}

void ZantoChatListViewController::scheduleReload()
{
    if (m_reloadTimer->isActive())
        return;
    const qint64 since = ZantoDateUtil::monotonicMs() - m_lastReloadMs;
    m_reloadTimer->start(since >= kReloadIntervalMs ? 0 : int(kReloadIntervalMs - since));
}

qint64 ZantoChatListViewController::getCellDataIndexByChatId(const QString &chatId) const
{
    for (qsizetype i = 0; i < m_resultList.size(); ++i) {
        if (m_resultList.at(i)->data->chatId == chatId)
            return i;
    }
    return -1;
}

void ZantoChatListViewController::reloadAtIndex(qint64 index)
{
    if (!m_chatListTableView || index < 0 || index >= m_resultList.size())
        return;
    m_chatListTableView->reloadRows({IndexPath{0, int(index)}});
}

void ZantoChatListViewController::loadLocalData(bool clear)
{
    m_reloadTimer->stop();
    ++m_loadGeneration; // a read still running in the background is outdated
    ZantoSocketServer *server = socketServer();
    if (server->loggedOut()) {
        showNoUser();
        return;
    }
    const QString uid = server->qevUserId();
    ZLOG_DEBUG(u"socketServer.qevUserId = %1,_sessionType = %2"_s.arg(uid, QString::number(m_sessionType)));
    applyRows(ZantoChatListDataMng::sharedChatListDataMng()->getAllChatLists(uid, m_sessionType).value_or(
                  ZantoChatListDataList()),
              clear);
}

void ZantoChatListViewController::loadInBackground()
{
    if (m_backgroundLoad) {
        // Read again once the running read is in: it may have missed this change.
        m_reloadAgain = true;
        return;
    }
    if (socketServer()->loggedOut()) {
        showNoUser();
        return;
    }
    m_backgroundLoad = true;
    m_reloadAgain = false;
    const quint64 generation = ++m_loadGeneration;
    const QString uid = socketServer()->qevUserId();
    const qint64 sessionType = m_sessionType;
    ZLOG_DEBUG(u"socketServer.qevUserId = %1,_sessionType = %2"_s.arg(uid, QString::number(sessionType)));
    const QPointer<ZantoChatListViewController> guard(this);
    // Reading 2,000 rows takes the GUI thread too long during a burst of
    // received messages: the store read runs on a worker, the rows are
    // applied on the GUI thread. The store serialises its connection.
    ZantoChatListDataMng *store = ZantoChatListDataMng::sharedChatListDataMng();
    QThreadPool::globalInstance()->start([store, uid, sessionType, guard, generation] {
        ZantoChatListDataList rows = store->getAllChatLists(uid, sessionType).value_or(ZantoChatListDataList());
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, generation, rows = std::move(rows)] {
                if (!guard)
                    return;
                guard->m_backgroundLoad = false;
                if (generation == guard->m_loadGeneration)
                    guard->applyRows(rows, false);
                if (guard->m_reloadAgain) {
                    guard->m_reloadAgain = false;
                    guard->scheduleReload();
                }
            },
            Qt::QueuedConnection);
    });
}

void ZantoChatListViewController::applyRows(const ZantoChatListDataList &rows, bool clear)
{
    ++m_loadCount;
    m_totalNewMsgNum = 0;
    ZantoSocketServer *server = socketServer();
    ZantoChatListCellDataList list;
    if (rows.isEmpty()) {
        if (clear)
            clearSessionLastMsg();
        // Only the count: the rows of other users stay out of the log.
        if (zantoLogEnabled()) {
            const qsizetype all
                = ZantoChatListDataMng::sharedChatListDataMng()->getAllChatLists().value_or(ZantoChatListDataList()).size();
            ZLOG_DEBUG(u"chatList.count = %1"_s.arg(all));
        }
    } else {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // One small read for every row's draft.
        const QHash<QString, QString> drafts =
            ZantoChatDraftDataMng::sharedChatDraftDataMng()->getAllDrafts(server->qevUserId());
        list.reserve(rows.size());
        for (const ZantoChatListDataPtr &record : rows) {
            // A message "sending" for half a minute has failed (shown only).
            if (record->lastMsgStatus == 0 && record->lastMsgTime.isValid()
                && qAbs(now.secsTo(record->lastMsgTime)) >= 31)
                record->lastMsgStatus = 2;
            if (!record->lastMsg.isNull()) {
                // Held and shown as a row's worth, whatever a peer sent.
                record->lastMsg = ZantoDisplayText::cut(record->lastMsg);
                record->lastMsg.remove(u'\n');
                record->lastMsg.remove(u'\r');
            }
            auto cell = std::make_shared<ZantoChatListCellData>();
            cell->data = record;
            cell->isQEVGroup = record->tagCode == u"groupChat"_s;
            cell->silent = server->isChatSilent(record->chatId);
            cell->top = server->isChatTop(record->chatId);
            if (const auto draft = drafts.constFind(record->chatId); draft != drafts.cend())
                cell->draft = ZantoDisplayText::cut(ZantoChatDraftDataMng::displayText(*draft));
            if (!cell->silent)
                m_totalNewMsgNum += record->newMsgNum;
            list.append(std::move(cell));
        }
    }
    const QString focused = focusedChatId();
    m_resultList = std::move(list);
    m_lastReloadMs = ZantoDateUtil::monotonicMs();
    if (m_chatListTableView)
        m_chatListTableView->reloadData();
    keepFocusOn(focused);
}

QString ZantoChatListViewController::focusedChatId() const
{
    if (!m_chatListTableView || !m_chatListTableView->hasFocus())
        return QString();
    const std::optional<IndexPath> current = m_chatListTableView->currentIndexPath();
    if (!current || current->row < 0 || current->row >= m_resultList.size())
        return QString();
    return m_resultList.at(current->row)->data->chatId;
}

// A keyboard user stays on the conversation they were on when a message or
// a pin reorders the rows.
void ZantoChatListViewController::keepFocusOn(const QString &chatId)
{
    if (chatId.isEmpty() || !m_chatListTableView || !m_chatListTableView->hasFocus())
        return;
    const qint64 index = getCellDataIndexByChatId(chatId);
    if (index >= 0)
        m_chatListTableView->setCurrentIndexPath(IndexPath{0, int(index)});
}

void ZantoChatListViewController::showNoUser()
{
    // Nothing is written: the stored rows stay the user's for the next login.
    m_reloadTimer->stop();
    ++m_loadGeneration; // a read in flight belongs to the user who left
    m_resultList.clear();
    m_totalNewMsgNum = 0;
    if (m_chatListTableView)
        m_chatListTableView->reloadData();
}

void ZantoChatListViewController::refreshData()
{
    loadLocalData(false);
}

void ZantoChatListViewController::updateSessionNum()
{
    const QString uid = socketServer()->qevUserId();
    const QString sessionId = ZantoSessionDataMng::getSessionId(uid, m_sessionType);
    // Summed by the store from its own rows in the write's transaction: an
    // increment the engine stored after our rows were read is kept.
    const ZantoSocketServer *server = socketServer();
    if (ZantoSessionDataMng::sharedSessionDataMng()->modifySessionMsgNumToChatListSum(
            uid, sessionId, m_sessionType, [server](const QString &chatId) { return !server->isChatSilent(chatId); },
            &m_totalNewMsgNum))
        ZantoCommonUtil::postNotificationName(ZantoIndexSessionChangedNotification, sessionId);
}

void ZantoChatListViewController::clearSessionLastMsg()
{
    const QString uid = socketServer()->qevUserId();
    const QString sessionId = ZantoSessionDataMng::getSessionId(uid, m_sessionType);
    if (ZantoSessionDataMng::sharedSessionDataMng()->modifySessionLastMsg(uid, sessionId, QString(), QDateTime(), 0,
                                                                         QDateTime()))
        ZantoCommonUtil::postNotificationName(ZantoIndexSessionChangedNotification, sessionId);
}

void ZantoChatListViewController::menuDidSelectBlock(qint64 code, const QString &chatId)
{
    const qint64 index = getCellDataIndexByChatId(chatId);
    if (index < 0)
        return;
    const ZantoChatListCellDataPtr cell = m_resultList.at(index);
    switch (code) {
    case Pin:
        setMsgTopToServer(cell, true);
        break;
    case Unpin:
        setMsgTopToServer(cell, false);
        break;
    case Remove:
        deleteRow(index);
        break;
    case Mute:
        setMsgSilentToServer(cell, true);
        break;
    case Unmute:
        setMsgSilentToServer(cell, false);
        break;
    case Dissolved:
        groupDestory(index);
        break;
    default:
        break;
    }
}

void ZantoChatListViewController::deleteRow(qint64 index)
{
    if (index < 0 || index >= m_resultList.size())
        return;
    const ZantoChatListCellDataPtr cell = m_resultList.at(index);
    ZantoChatListDataMng::sharedChatListDataMng()->removeChatList(cell->data->qevUserId, cell->data->chatId);
    dropReadsInFlight();
    m_resultList.removeAt(index);
    if (m_chatListTableView)
        m_chatListTableView->reloadData();
    // The store's rows, not ours: a conversation the engine added since our
    // read keeps its count, and the session its preview.
    if (m_resultList.isEmpty()
        && ZantoChatListDataMng::sharedChatListDataMng()
               ->getAllChatLists(socketServer()->qevUserId(), m_sessionType)
               .value_or(ZantoChatListDataList())
               .isEmpty()) {
        m_totalNewMsgNum = 0;
        clearSessionLastMsg();
        return;
    }
    updateSessionNum();
}

void ZantoChatListViewController::setMsgTopToServer(const ZantoChatListCellDataPtr &cellData, bool top)
{
    if (!cellData || !cellData->data)
        return;
    ZantoChatSwitches::setTop(switchTarget(*cellData), top, [](bool success, const QDateTime &, const QVariantMap &result) {
        if (!success)
            ZantoToast::makeText(ZantoValueCoerce::toText(result.value(u"message"_s)));
    });
}

void ZantoChatListViewController::setMsgSilentToServer(const ZantoChatListCellDataPtr &cellData, bool silent)
{
    if (!cellData || !cellData->data)
        return;
    const QString chatId = cellData->data->chatId;
    const QPointer<ZantoChatListViewController> guard(this);
    ZantoChatSwitches::setSilent(
        switchTarget(*cellData), silent, [guard, chatId](bool success, bool changed, const QVariantMap &result) {
            if (!success) {
                ZantoToast::makeText(ZantoValueCoerce::toText(result.value(u"message"_s)));
                return;
            }
            if (!guard || !changed)
                return;
            const qint64 index = guard->getCellDataIndexByChatId(chatId);
            const qint64 unread = index >= 0 ? guard->m_resultList.at(index)->data->newMsgNum : 0;
            guard->dropReadsInFlight();
            if (unread >= 1)
                guard->updateSessionNum();
        });
}

void ZantoChatListViewController::groupDestory(qint64 index)
{
    if (index < 0 || index >= m_resultList.size())
        return;
    // Resolved again on the answer: the rows may have reloaded meanwhile.
    const QString chatId = m_resultList.at(index)->data->chatId;
    auto *alert = ZantoPlatform::AlertController::alert(this, u"该群已解散"_s, QString());
    const QPointer<ZantoChatListViewController> guard(this);
    alert->addAction(u"我知道了"_s, ZantoPlatform::AlertAction::Style::Default, [guard, chatId] {
        if (guard)
            guard->deleteRow(guard->getCellDataIndexByChatId(chatId));
    });
    alert->present();
}

int ZantoChatListViewController::numberOfRows(TableView *, int)
{
    return m_resultList.isEmpty() ? 1 : int(m_resultList.size());
}

TableViewCell *ZantoChatListViewController::cellForRow(TableView *tableView, const IndexPath &indexPath)
{
    if (m_resultList.isEmpty())
    {
        ZantoParamConfig config = socketServer()->pramaConfig();
        // Before the component is initialised the prompt has its defaults.
        if (config.emptyTitle.isEmpty() && config.emptyImage.isNull())
            config = ZantoParamConfig::startupConfig(
                config.qevOpenAPIDomain, ZantoPlatform::BundleImage::named(ZantoParamConfig::defaultEmptyImageName()));
        return ZantoStyleUtil::getEmptyTableCell(tableView, m_totalHeight, 15, config);
    }
    auto *cell = qobject_cast<ZantoChatListTableViewCell *>(tableView->dequeueReusableCell(kCellIdentifier));
    if (!cell) {
        cell = new ZantoChatListTableViewCell(kCellIdentifier, tableView); // the table adopts it
        const QPointer<ZantoChatListViewController> guard(this);
        cell->setMenuDidSelectBlock([guard](qint64 code, const QString &chatId) {
            if (guard)
                guard->menuDidSelectBlock(code, chatId);
        });
    }
    cell->resize(tableView->width(), int(ZantoChatListTableViewCell::rowHeight));
    const int row = indexPath.row;
    cell->setCellContent(m_resultList.at(row), row < m_resultList.size() - 1);
    return cell;
}

double ZantoChatListViewController::heightForRow(TableView *, const IndexPath &)
{
    return m_resultList.isEmpty() ? m_totalHeight : ZantoChatListTableViewCell::rowHeight;
}

void ZantoChatListViewController::didSelectRow(TableView *tableView, const IndexPath &indexPath)
{
    tableView->deselectRow(indexPath, true);
    const int row = indexPath.row;
    if (m_resultList.isEmpty() || row < 0 || row >= m_resultList.size())
        return;
    const ZantoChatListData &d = *m_resultList.at(row)->data;
    if (d.lastMsgStatus >= 11) {
        groupDestory(row);
        return;
    }
    ZantoScreenRoutes *routes = ZantoScreenRoutes::shared();
    if (!routes) {
        ZLOG_WARN(u"no screen routes: the conversation is not opened"_s);
        return;
    }
    auto chat = routes->chatScreen(d, m_showPageView ? 1 : 0);
    if (m_showPageView) {
        socketServer()->presentViewController(chat.release());
        return;
    }
    ZantoPlatform::NavigationController *nav = navigationController();
    if (!nav) {
        ZLOG_WARN(u"the list is in no navigation: the conversation is not opened"_s);
        return;
    }
    nav->pushViewController(chat.release(), true);
}
