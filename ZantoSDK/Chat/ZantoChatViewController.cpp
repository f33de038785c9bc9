/*
 * Runs one conversation screen from loading to leaving. On load it works out the chat id and
 * sender name from the opening properties, builds the table, input box, mark bar, new-message
 * badge and "@" button, registers for engine notices, and loads the first page (or the page around
 * a message it was opened at). The event filter installed at the end of initSubviews sends every
 * resize of the root view to layoutViews, which places all the parts. The title follows network
 * and socket state, with a spinner drawn by a local widget while the session logs in. Leaving goes
 * back to the topmost chat list in the stack, makes one through a registered creator, or dismisses
 * or pops the screen, and the notification observers are removed on the way out.
 */
#include "Chat/ZantoChatViewController.h"

#include "Chat/Input/ZantoInputBoxView.h"
#include "Chat/ZantoChatTitleView.h"
#include "Platform/UIKit/Font.h"
#include "Messages/Text/ZantoTextView.h"
#include "Core/ZantoCommonUtil.h"
#include "Core/ZantoEnableConfig.h"
#include "Core/ZantoLog.h"
#include "Core/ZantoRuntimeState.h"
#include "Core/ZantoValueCoerce.h"
#include "Databases/ZantoChatListDataMng.h"
#include "Engine/ZantoEngineNotifications.h"
#include "Engine/ZantoSocketServer.h"
#include "Engine/ZantoSoundUtil.h"
#include "Network/ZantoFileUpload.h"
#include "Network/ZantoHttpRequestUtil.h"
#include "Network/ZantoNetworkNotifications.h"
#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/BarButtonItem.h"
#include "Platform/UIKit/BundleImage.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/EditMenu.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/NavigationItem.h"
#include "Platform/UIKit/TableView.h"
#include "Platform/UIKit/TapGestureRecognizer.h"
#include "Widgets/ZantoColorRGB.h"
#include "Widgets/ZantoCommonUtilUI.h"
#include "Widgets/ZantoRefreshUtil.h"
#include "Widgets/ZantoScreenRoutes.h"
#include "Widgets/ZantoStyleUtil.h"

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QWidget>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::NotificationCenter;
using ZantoPlatform::ViewController;

namespace {

// Screens of the list layer are recognised by class name: this layer sits
// below it.
const char kChatListClass[] = "ZantoChatListViewController";

// A function-local static shared by every screen and built on first use. setChatListCreator
// replaces it, and leaveChat calls it only when it has been set.
std::function<ViewController *(ZantoChatViewController *)> &chatListCreator()
{
    static std::function<ViewController *(ZantoChatViewController *)> creator;
    return creator;
}

// A small turning wheel beside the title while the session logs in.
class TitleActivityView : public QWidget
{
public:
    // The widget starts hidden. Each 80 ms tick moves m_step through 0..11 and repaints, so the
    // wheel turns once every 12 ticks (about 960 ms).
    explicit TitleActivityView(QWidget *parent) : QWidget(parent)
    {
        m_timer.setInterval(80);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_step = (m_step + 1) % 12;
            update();
        });
        hide();
    }
    void startAnimating()
    {
        show();
        m_timer.start();
    }
    void stopAnimating()
    {
        m_timer.stop();
        hide();
    }
    bool isAnimating() const { return m_timer.isActive(); }

protected:
    // Draws twelve spokes 30 degrees apart around the centre. With m_step 3, spoke 3 gets alpha
    // 0.2 (faintest) and spoke 2 gets 0.2 + 0.8*11/12 ≈ 0.93 (brightest), so the bright spot moves
    // one spoke per tick.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(width() / 2.0, height() / 2.0);
        const double r = qMin(width(), height()) / 2.0;
        for (int i = 0; i < 12; ++i) {
            QColor c(0x80, 0x80, 0x80);
            c.setAlphaF(0.2 + 0.8 * double((i + 12 - m_step) % 12) / 12.0);
            p.setPen(QPen(c, 2, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(0, r * 0.45), QPointF(0, r * 0.9));
            p.rotate(30);
        }
    }

private:
    QTimer m_timer;
    int m_step = 0;
};

} // namespace

void ZantoChatViewController::setChatListCreator(std::function<ViewController *(ZantoChatViewController *)> creator)
{
    chatListCreator() = std::move(creator);
}

ZantoChatViewController::ZantoChatViewController() = default;

ZantoChatViewController::~ZantoChatViewController() = default;

// Detaches the input box (delegate and event filter) before the base class tears down, so the box
// no longer calls back into this screen. The edit menu is hidden without animation.
void ZantoChatViewController::dealloc()
{
    ZantoPlatform::EditMenu::shared()->hideMenu(false);
    unRegisterNotification();
    if (m_inputBoxView) {
        m_inputBoxView->setDelegate(nullptr);
        m_inputBoxView->removeEventFilter(this);
    }
    ZantoBaseViewController::dealloc();
}

ZantoSocketServer *ZantoChatViewController::socketServer() const
{
    return ZantoSocketServer::sharedSocketServer();
}

QString ZantoChatViewController::ownId() const
{
    return ZantoRuntimeState::qevUserId();
}

// The order matters: the flags and chat id must exist before the title, the observers and the
// subviews use them, and restoreDraft needs the box that initSubviews makes.
void ZantoChatViewController::viewDidLoad()
{
    ZantoBaseViewController::viewDidLoad();
    QWidget *root = view();
    root->setAutoFillBackground(true);
    QPalette pal = root->palette();
    pal.setColor(QPalette::Window, zanto_colorWithString(u"#f3f5f8"_s));
    root->setPalette(pal);

    m_msgDataList.clear();
    m_resultList.clear();
    m_atMessageIds.clear();
    m_newMsgArray.clear();

    m_fileUpload = new ZantoFileUpload(this);
    m_currentSocketState = -1;

    ZantoPlatform::Application *app = ZantoPlatform::Application::shared();
    // A status bar taller than 40 gives a 90 px bottom bar; otherwise the bar is 56 px.
    m_bottomViewHeight = app->statusBarHeight() > 40 ? 90 : 56;
    // "singleChat" sets m_isNotQEV and "groupChat" sets m_isQEVGroup; any other tag, such as
    // "qevSingleChat", leaves both false.
    m_isNotQEV = m_tagCode == u"singleChat"_s;
    m_isQEVGroup = m_tagCode == u"groupChat"_s;
    // Group chats are keyed by group id, one-to-one chats by the peer's id and user type.
    m_chatId = m_isQEVGroup ? ZantoChatListDataMng::getChatListId(ownId(), m_fromUserType, m_groupId)
                            : ZantoChatListDataMng::getChatListId(ownId(), m_fromUserType, m_toQevUserId,
                                                                  m_toUserType);
    m_sendName = m_isQEVGroup ? m_toNickName : socketServer()->nickName();

    setNavigationItemTitle();
    registerNotification();
    initSubviews();
    updateChatNum(false);
    // The open-at id is taken with std::exchange, so it is used only once. If the message cannot
    // be loaded, the newest page is loaded instead.
    restoreDraft();
    // Opened at a message found elsewhere (a search): the page around it.
    if (m_openAtMsgId.isEmpty() || !loadAroundMessage(std::exchange(m_openAtMsgId, QString())))
        loadLocalData(true, true, QString());

    ZantoPlatform::BarButtonItem *item = ZantoStyleUtil::addBarButton(
        this, QString(), u"icon_navigation_more"_s, [this](QObject *sender) { setButtonClick(sender); }, 1);
    // addBarButton may return null; then m_rightBarButton stays null and the show/hide logic does
    // nothing.
    m_rightBarButton = item ? item->customView() : nullptr;
    // The button stays hidden until the rights allow it; eventFilter hides it again if it appears
    // earlier.
    setSettingsButtonShown(false);

    if (m_isQEVGroup)
        loadGroupAuthConfig(false);
    else
        configSigleChatAuth();

    // Only a "qevSingleChat" opened without a nickname asks for the peer's name.
    if (m_toNickName.isEmpty() && m_tagCode == u"qevSingleChat"_s && !m_toQevUserId.isEmpty()) {
        // The QPointer drops the answer if the screen closed meanwhile; an answer that lacks the
        // peer is ignored.
        const QPointer<ZantoChatViewController> self(this);
        const QString peer = m_toQevUserId;
        ZantoHttpRequestUtil::sharedHttpRequestUtil()->getQEVUserList(
            {peer}, false, [self, peer](const ZantoQEVUserDict &users) {
                if (!self || !users.contains(peer))
                    return;
                self->m_toNickName = users.value(peer).nickName;
                self->setNavigationItemTitle();
            });
    }
}

// setStopPlay is reset to false in viewWillDisappear, so the engine's alert comes back once the
// screen is covered or gone.
void ZantoChatViewController::viewWillAppear(bool animated)
{
    ZantoBaseViewController::viewWillAppear(animated);
    // While the conversation shows, its own chat sound replaces the
    // engine's general alert.
    ZantoSoundUtil::sharedInstance()->setStopPlay(true);
}

// Only emoji or panel content is intercepted. Any other state, or a missing box, falls through to
// the base back handling. Returning true marks the key as used.
bool ZantoChatViewController::backKeyPressed()
{
    ZantoInputBoxView *box = m_inputBoxView;
    const int shown = box ? box->inputContentType() : ZantoInputBoxView::ContentIdle;
    if (shown != ZantoInputBoxView::ContentEmoji && shown != ZantoInputBoxView::ContentPanel)
        return ZantoBaseViewController::backKeyPressed();
    // The panel's own button again: back to typing, the focus in the text
    // view.
    if (shown == ZantoInputBoxView::ContentEmoji)
        box->emotionButtonClick();
    else
        box->insertButtonClick();
    return true;
}

// A dissolved-group alert that arrived while the screen was hidden is shown here. std::exchange
// clears it, so it is shown once.
void ZantoChatViewController::viewDidAppear(bool animated)
{
    ZantoBaseViewController::viewDidAppear(animated);
    finishShowMessage(m_showingMsgId);
    if (m_groupDestoryWaiting)
        presentGroupDestoryAlert(*std::exchange(m_groupDestoryWaiting, std::nullopt));
    focusInputWhenShown();
}

// Acts only while the flag is set, the screen has fully appeared and the box is visible. The flag
// is cleared before the focus check, so a user who chose another control is not overridden later.
void ZantoChatViewController::focusInputWhenShown()
{
    if (!m_focusInputOnAppear || appearanceState() != AppearanceState::Appeared || !m_inputBoxView
        || !m_inputBoxView->isVisible())
        return;
    m_focusInputOnAppear = false;
    QWidget *box = m_inputBoxView->msgTextView();
    QWidget *focus = QApplication::focusWidget();
    // Only focus on another control inside this screen blocks the move. Focus outside it, or no
    // focus at all, lets the text view take it.
    if (focus && focus != box && view()->isAncestorOf(focus))
        return;
    box->setFocus(Qt::OtherFocusReason);
}

void ZantoChatViewController::viewWillDisappear(bool animated)
{
    ZantoBaseViewController::viewWillDisappear(animated);
    // Drag-back, a dismissal or a screen pushed on top: the row menu goes,
    // what the box holds stays as the conversation's draft.
    ZantoPlatform::EditMenu::shared()->hideMenu(false);
    saveDraft(true);
    ZantoSoundUtil::sharedInstance()->setStopPlay(false);
}

// Voice playback always stops. The input box is destroyed and the observers removed only when the
// screen is being popped; a screen pushed on top leaves both in place.
void ZantoChatViewController::viewDidDisappear(bool animated)
{
    ZantoBaseViewController::viewDidDisappear(animated);
    stopPlay(true);
    if (!isPopControler())
        return;
    if (m_inputBoxView) {
        m_inputBoxView->removeEventFilter(this);
        m_inputBoxView->destroyView();
        m_inputBoxView = nullptr;
    }
    unRegisterNotification();
}

// Example: bottom bar 56 and a box grown to 120 gives panel 120, lift 64 and table height h − 120
// − quote height. A hidden box with the mark bar shown gives panel 56; with neither the panel is
// 0.
void ZantoChatViewController::layoutViews()
{
    QWidget *root = viewIfLoaded();
    if (!root)
        return;
    const double w = root->width();
    const double h = root->height();
    // Before the first show the view may have zero size; layout waits for a real size.
    if (w <= 0 || h <= 0)
        return;
    const double panel = m_inputBoxView && !m_inputBoxView->isHidden()
                             ? qMax(m_bottomViewHeight, m_inputBoxHeight > 0 ? m_inputBoxHeight : m_bottomViewHeight)
                             : (m_markWordView && !m_markWordView->isHidden() ? m_bottomViewHeight : 0);
    const double lift = qMax(0.0, panel - m_bottomViewHeight);
    const double tableHeight = h - panel - m_quoteViewHeight;
    if (m_chatTableView) {
        const QRect frame = QRectF(0, 0, w, qMax(0.0, tableHeight)).toRect();
        const bool changed = frame != m_chatTableView->geometry();
        const bool widthChanged = frame.width() != m_chatTableView->width();
        // A scroll still running towards the newest row counts as there:
        // its target was worked out for the old height.
        const bool atBottom = m_scrollingToBottom
                              || m_chatTableView->contentOffset().y() + m_chatTableView->height()
                                     >= m_chatTableView->contentSize().height() - 20;
        m_chatTableView->setGeometry(frame);
        // A row relayout is needed only when the width changed and there are rows; height-only
        // changes keep the row layouts.
        if (widthChanged && !m_resultList.isEmpty() && !m_rowsResizePending) {
            // Once for a run of resizes (a window dragged wider).
            m_rowsResizePending = true;
            QTimer::singleShot(0, this, [this] {
                m_rowsResizePending = false;
                resizeRows();
            });
        }
        // Opened at the first unread message: it stays at the top, also
        // above a panel raised by a draft of several lines. Else a raised
        // panel, or one that appeared under the newest message, keeps that
        // message in sight.
        if (changed && !keepDividerAtTop() && (lift > 0 || (atBottom && frame.height() > 0))
            && m_resultList.size() >= 2)
            m_chatTableView->scrollToRow(ZantoPlatform::IndexPath{0, int(m_resultList.size()) - 1},
                                         ZantoPlatform::TableView::ScrollPosition::Bottom, false);
    }
    if (m_inputBoxView)
        m_inputBoxView->setGeometry(QRectF(0, h - panel, w, panel).toRect());
    if (m_markWordView)
        m_markWordView->setGeometry(QRectF(0, h - m_bottomViewHeight, w, m_bottomViewHeight).toRect());
    if (m_markWordLabel)
        m_markWordLabel->setGeometry(QRectF(10, 8, w - 20, 40).toRect());
    if (m_newMsgImageView)
        m_newMsgImageView->setGeometry(QRectF(w - 15 - 32.5, tableHeight - 15 - 34, 32.5, 34).toRect());
    // A hidden "@" button is parked just past the right edge at x = w; a shown one sits at w −
    // 77.5, flush with the edge.
    if (m_atButton && m_atButton->isHidden())
        m_atButton->setGeometry(QRectF(w, 15, 77.5, 36).toRect());
    else if (m_atButton)
        m_atButton->setGeometry(QRectF(w - 77.5, 15, 77.5, 36).toRect());
    placeQuoteView();
}

// The filter watches the root view (resize → layout) and the settings button (a show before the
// rights allow it is undone).
bool ZantoChatViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == viewIfLoaded() && event->type() == QEvent::Resize)
        layoutViews();
    if (watched == m_rightBarButton && event->type() == QEvent::Show && !m_settingsButtonShown) {
        // Rights that arrive before the hide runs may have shown it meanwhile.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_rightBarButton && !m_settingsButtonShown)
                    m_rightBarButton->hide();
            },
            Qt::QueuedConnection);
    }
    return ZantoBaseViewController::eventFilter(watched, event);
}

void ZantoChatViewController::initSubviews()
{
    QWidget *root = view();
    const QSizeF screen = ZantoPlatform::Application::shared()->mainScreenSize();
    // A first guess of the content height (screen minus status bar and a 44 px bar); layoutViews
    // at the end replaces it with the real size.
    const double content = screen.height() - (ZantoPlatform::Application::shared()->statusBarHeight() + 44);

    auto *table = new ZantoPlatform::TableView(root);
    table->setAccessibleName(u"聊天记录"_s);
    table->setGeometry(QRectF(0, 0, screen.width(), content - m_bottomViewHeight).toRect());
    ZantoStyleUtil::setTableViewStyle(table);
    table->setBackgroundColor(zanto_colorWithString(u"#f3f5f8"_s));
    table->setSeparatorStyle(ZantoPlatform::TableView::SeparatorStyle::None);
    table->setDataSource(this);
    table->setDelegate(this);
    m_chatTableView = table;
    const QPointer<ZantoChatViewController> self(this);
    // The refresh header keeps only a QPointer, so a pull after the screen is gone does nothing.
    ZantoRefreshUtil::addRefreshHeader(table, ZantoRefreshUtil::initHeaderTargetController(this, [self] {
                                           if (self)
                                               self->refreshNewData();
                                       }));

    m_inputBoxView = ZantoInputBoxView::sharedInputBoxView(this, root, 1);
    m_inputBoxView->setDelegate(this);
    if (ZantoTextView *textView = m_inputBoxView->msgTextView())
        textView->setIsNeedAt(m_isQEVGroup);
    // Hidden until the rights decide whether the user may send.
    m_inputBoxView->hide();

    auto *mark = new QWidget(root);
    mark->setAutoFillBackground(true);
    QPalette markPal = mark->palette();
    markPal.setColor(QPalette::Window, Qt::white);
    mark->setPalette(markPal);
    mark->hide();
    auto *markLabel = new QLabel(mark);
    markLabel->setTextFormat(Qt::PlainText);
    markLabel->setAlignment(Qt::AlignCenter);
    markLabel->setStyleSheet(u"QLabel { background: #F0F2F5; color: #cccccc; border-radius: 20px; font-size: 15px; }"_s);
    m_markWordView = mark;
    m_markWordLabel = markLabel;

    auto *badge = new ZantoChatNewMsgBadge(root);
    badge->hide();
    badge->tapBlock = [this] { newMsgBadgeTap(); };
    m_newMsgImageView = badge;
    // A tap on the list, rows or the empty space under them, ends editing
    // (closes the keyboard, emoji or attachment panel).
    auto *listTap = new ZantoPlatform::TapGestureRecognizer(table);
    connect(listTap, &ZantoPlatform::TapGestureRecognizer::tapped, this, [this] { inputViewResignActive(); });
    // A user drag cancels the pending scroll to the bottom, so layoutViews stops treating the list
    // as at the bottom, and it also closes the input.
    connect(table, &ZantoPlatform::ScrollView::willBeginDragging, this, [this] {
        m_scrollingToBottom = false;
        inputViewResignActive();
    });

    auto *at = new ZantoPlatform::Button(root);
    at->setTitle(u"@我的"_s);
    at->setTitleColor(zanto_colorWithString(u"#20abfe"_s));
    at->setImage(ZantoPlatform::BundleImage::named(u"icon_chat_msg_at"_s));
    at->setTitleEdgeInsets({0, 2.5, 0, -2.5});
    at->setImageEdgeInsets({0, -2.5, 0, 2.5});
    at->setBackgroundColor(Qt::white);
    at->setCornerRadius(18);
    at->setBorder(0.5, zanto_colorWithString(u"#E8E8E8"_s));
    at->setFont(ZantoPlatform::sizedFont(at->font(), 13));
    at->hide();
    connect(at, &ZantoPlatform::Button::touchUpInside, this, [this] { atButtonClick(); });
    m_atButton = at;

    // Installed last, so no resize reaches layoutViews before every part exists; the direct call
    // then places them once.
    root->installEventFilter(this);
    layoutViews();
}

// A null title selects the peer's nickname in the overload below.
void ZantoChatViewController::setNavigationItemTitle()
{
    setNavigationItemTitle(QString());
}

// title.isNull() is tested, not isEmpty(): an empty but non-null title is shown as it is. A
// disabled network replaces any title.
void ZantoChatViewController::setNavigationItemTitle(const QString &title)
{
    QString text;
    if (!socketServer()->networkEnabled())
        text = u"网络未连接"_s;
    else
        text = title.isNull() ? m_toNickName : title;
    m_shownTitle = text;
    // The text title is cleared, so only the custom title view shows.
    navigationItem()->setTitle(QString());
    navigationItem()->setTitleView(createTitleView(text));
}

// A new title view is made on each call and the stored pointers move to it. The spinner starts
// only when the network and the socket are enabled and the session is not logged in.
QWidget *ZantoChatViewController::createTitleView(const QString &title)
{
    auto *activity = new TitleActivityView(nullptr);
    activity->resize(19, 19);
    auto *silent = new QLabel;
    silent->setPixmap(QPixmap::fromImage(ZantoPlatform::BundleImage::named(u"icon_silent"_s)));
    silent->setScaledContents(true);
    silent->resize(12, 12);
    // Sized by the bar: centred between its items and elided, at any width.
    auto *titleView = new ZantoChatTitleView(title, activity, silent);

    ZantoSocketServer *server = socketServer();
    if (server->networkEnabled() && server->enableSocket() && !server->logined())
        activity->startAnimating();
    m_titleView = titleView;
    m_titleLabel = titleView->label();
    m_activityView = activity;
    m_silentView = silent;
    setSilentData();
    return titleView;
}

void ZantoChatViewController::setSilentData()
{
    if (m_silentView)
        m_silentView->setVisible(socketServer()->isChatSilent(m_chatId));
}

// Group settings get the group id and its rights; one-to-one settings get the peer's id, name and
// logo.
void ZantoChatViewController::setButtonClick(QObject *sender)
{
    Q_UNUSED(sender);
    ZantoScreenRoutes *routes = ZantoScreenRoutes::shared();
    if (!routes) {
        ZLOG_WARN(u"no screen routes: the conversation's settings are not opened"_s);
        return;
    }
    ZantoScreenRoutes::ChatSettings chat;
    chat.tagCode = m_tagCode;
    if (m_isQEVGroup) {
        chat.groupId = m_groupId;
        chat.groupAuthConfig = m_groupAuthConfig;
    } else {
        chat.toQevUserId = m_toQevUserId;
        chat.toNickName = m_toNickName;
        chat.logoUrl = m_logoUrl;
    }
    chat.chatId = m_chatId;
    chat.isGroup = m_isQEVGroup;
    auto settings = routes->chatSettingsScreen(chat);
    ZantoPlatform::NavigationController *nav = navigationController();
    if (!nav) {
        ZLOG_WARN(u"the conversation is in no navigation: its settings are not opened"_s);
        return;
    }
    // release() hands ownership of the new screen to the navigation controller.
    nav->pushViewController(settings.release(), true);
}

// A non-empty token list means the observers are already registered, so a second call adds none.
void ZantoChatViewController::registerNotification()
{
    if (!m_observers.isEmpty())
        return;
    NotificationCenter &center = NotificationCenter::defaultCenter();
    // Binds each notice name to a member handler through a member pointer and keeps the token for
    // unRegisterNotification.
    const auto add = [this, &center](QLatin1StringView name, void (ZantoChatViewController::*handler)(
                                                                  const ZantoPlatform::Notification &)) {
        m_observers.append(center.addObserver(name, this, [this, handler](const ZantoPlatform::Notification &n) {
            (this->*handler)(n);
        }));
    };
    add(ZantoChatChangedNotification, &ZantoChatViewController::onReceiveChatChangedNotification);
    add(ZantoDidEnterBackgroundNotification, &ZantoChatViewController::didEnterBackgroundNotification);
    add(ZantoUserQuitNotification, &ZantoChatViewController::onReceiveUserQuitNotification);
    add(ZantoConnectionLostNotification, &ZantoChatViewController::onReceiveConnectionLostNotification);
    add(ZantoSocketStateChangeNotification, &ZantoChatViewController::onReceiveSocketStateChangeNotification);
    add(ZantoNetworkChangedNotification, &ZantoChatViewController::onReceiveNetworkChangedNotification);
    add(ZantoGroupInfoChangedNotification, &ZantoChatViewController::onReceiveGroupInfoChangedNotification);
}

// Called from dealloc, viewDidDisappear and leaveChat. A later call finds the list empty and
// removes nothing.
void ZantoChatViewController::unRegisterNotification()
{
    NotificationCenter &center = NotificationCenter::defaultCenter();
    for (NotificationCenter::Token token : std::as_const(m_observers))
        center.removeObserver(token);
    m_observers.clear();
}

// The draft is saved without announcing it to the list.
void ZantoChatViewController::didEnterBackgroundNotification(const ZantoPlatform::Notification &)
{
    stopPlay(true);
    saveDraft(false);
}

void ZantoChatViewController::onReceiveUserQuitNotification(const ZantoPlatform::Notification &)
{
    // The user's conversation closes whole: a list made now would show the
    // user's conversations after the user left.
    goBackToChatBefore(false);
}

void ZantoChatViewController::onReceiveConnectionLostNotification(const ZantoPlatform::Notification &)
{
    // Shown as while connecting: the socket client reconnects by itself.
    showSocketState(0);
}

void ZantoChatViewController::onReceiveSocketStateChangeNotification(const ZantoPlatform::Notification &notification)
{
    showSocketState(ZantoValueCoerce::toInteger(notification.object));
}

// Only states 1 and 0 change the title; any other value is just recorded. The static_cast holds
// because m_activityView is only ever set to a TitleActivityView in createTitleView.
void ZantoChatViewController::showSocketState(qint64 state)
{
    m_currentSocketState = state;
    if (m_currentSocketState == 1) {
        setNavigationItemTitle(m_toNickName);
        if (auto *a = static_cast<TitleActivityView *>(m_activityView.data()))
            a->stopAnimating();
    } else if (m_currentSocketState == 0) {
        setNavigationItemTitle(u"连接中"_s);
        if (auto *a = static_cast<TitleActivityView *>(m_activityView.data()))
            a->startAnimating();
    }
}

// With the network off, the spinner is stopped only if it was showing "connecting". With the
// network back, the title is rebuilt unless the screen is connecting; the rebuild may restart the
// spinner in createTitleView.
void ZantoChatViewController::onReceiveNetworkChangedNotification(const ZantoPlatform::Notification &)
{
    if (!socketServer()->networkEnabled()) {
        setNavigationItemTitle();
        if (m_currentSocketState == 0) {
            if (auto *a = static_cast<TitleActivityView *>(m_activityView.data()))
                a->stopAnimating();
        }
    } else if (m_currentSocketState != 0) {
        setNavigationItemTitle();
    }
}

void ZantoChatViewController::inputViewResignActive()
{
    if (m_inputBoxView)
        m_inputBoxView->resignActiveResponder();
}

void ZantoChatViewController::doBackButtonClickSel(QObject *sender)
{
    baseBackButtonClick(sender);
}

// A null sender means a non-animated leave; a back always allows a new list to be made.
void ZantoChatViewController::baseBackButtonClick(QObject *sender)
{
    leaveChat(sender != nullptr, true);
}

void ZantoChatViewController::leaveChat(bool animated, bool mayOpenList)
{
    // A row's menu must not outlive the screen it acts on.
    ZantoPlatform::EditMenu::shared()->hideMenu(animated);
    unRegisterNotification();
    ZantoPlatform::NavigationController *nav = navigationController();
    // Custom back type 1, or load type 2, skips the search for a list and goes straight to dismiss
    // or pop.
    if (m_customBackType != 1 && socketServer()->pramaConfig().loadType != 2 && nav) {
        // The topmost list: the one the user came from.
        const QList<ViewController *> stack = nav->viewControllers();
        for (auto it = stack.crbegin(); it != stack.crend(); ++it) {
            ViewController *vc = *it;
            // A list is matched by its exact class name, and only among ZantoBaseViewController
            // screens other than this one.
            if (vc != this && vc->metaObject()->inherits(&ZantoBaseViewController::staticMetaObject)
                && qstrcmp(vc->metaObject()->className(), kChatListClass) == 0) {
                nav->popToViewController(vc, animated);
                return;
            }
        }
        // A new list is made only when none is in the stack, a creator is registered and the
        // caller allows it. A null result falls through to dismiss or pop.
        if (mayOpenList && chatListCreator()) {
            if (ViewController *list = chatListCreator()(this)) {
                nav->pushViewController(list, animated);
                return;
            }
        }
    }
    // A presented screen is dismissed through the socket server; otherwise it is popped from its
    // stack.
    if (isPresent()) {
        socketServer()->dismissViewController(this, animated);
        return;
    }
    if (nav)
        nav->popViewController(animated);
}

// First pops, without animation, to the topmost chat screen in the stack, so screens pushed above
// it go first, then leaves without animation.
void ZantoChatViewController::goBackToChatBefore(bool mayOpenList)
{
    ZantoPlatform::NavigationController *nav = navigationController();
    if (nav) {
        const QList<ViewController *> stack = nav->viewControllers();
        for (auto it = stack.crbegin(); it != stack.crend(); ++it) {
            if (qobject_cast<ZantoChatViewController *>(*it)) {
                if (*it != nav->topViewController())
                    nav->popToViewController(*it, false);
                break;
            }
        }
    }
    leaveChat(false, mayOpenList);
}

void ZantoChatViewController::backToChatListPage(bool animated)
{
    ZantoPlatform::NavigationController *nav = navigationController();
    if (nav) {
        const QList<ViewController *> stack = nav->viewControllers();
        for (auto it = stack.crbegin(); it != stack.crend(); ++it) {
            // Matched by class name alone, unlike leaveChat, which also checks the base class.
            if (qstrcmp((*it)->metaObject()->className(), kChatListClass) == 0) {
                nav->popToViewController(*it, animated);
                return;
            }
        }
        // Pushed on a stack that nothing presented: dismissing would leave
        // the screen where it is, so it goes back to the screen under it.
        const qsizetype index = stack.indexOf(this);
        if (!presentingViewController() && index > 0) {
            nav->popToViewController(stack.at(index - 1), animated);
            return;
        }
    }
    socketServer()->dismissViewController(this, animated);
}

// ------------------------------------------------------ @-mention picker

void ZantoChatViewController::inputBoxViewWithAtUser(const QString &)
{
    // Without a text view, a navigation controller or the routes, no picker opens and the typed
    // "@" is given back as if nothing was picked.
    ZantoTextView *textView = m_inputBoxView ? m_inputBoxView->msgTextView() : nullptr;
    ZantoPlatform::NavigationController *nav = navigationController();
    ZantoScreenRoutes *routes = ZantoScreenRoutes::shared();
    if (!textView || !nav || !routes) {
        dealSelectUsers(std::nullopt);
        return;
    }
    const QPointer<ZantoChatViewController> self(this);
    auto picker = routes->mentionPickerScreen(
        m_groupId, textView->maxAtNum(), textView->atUserList(),
        [self](const QVariantList &users) {
            if (self)
                self->dealSelectUsers(users.isEmpty() ? std::nullopt : std::optional<QVariantList>(users));
        },
        // Left without a pick: the typed "@" comes back.
        [self](bool completed) {
            if (self && !completed)
                self->dealSelectUsers(std::nullopt);
        });
    // Set before the push so focusInputWhenShown puts focus back in the box when the picker pops.
    m_focusInputOnAppear = true;
    nav->pushViewController(picker.release(), true);
}

// nullopt passes through unchanged. Each picked user is converted with QVariant::toMap, so a value
// that is not a map becomes an empty map.
void ZantoChatViewController::dealSelectUsers(const std::optional<QVariantList> &users)
{
    ZantoTextView *textView = m_inputBoxView ? m_inputBoxView->msgTextView() : nullptr;
    if (!textView)
        return;
    std::optional<QList<QVariantMap>> picked;
    if (users) {
        picked.emplace();
        for (const QVariant &user : *users)
            picked->append(user.toMap());
    }
    // A choice over the mention limit is dropped without a message.
    if (textView->addAtNames(picked))
        m_inputBoxView->adjustInputContentText();
}
