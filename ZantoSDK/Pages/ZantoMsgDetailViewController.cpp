/*
 * Shows a paged list of assistant notices read from the local message store, optionally filtered
 * by a tag picked from a drop-down menu. viewDidLoad sets the list height, registers the
 * observers, builds the table and the empty view, loads page 0, refreshes the unread count and
 * adds the filter button. initData builds m_resultList, either from scratch or by appending the
 * next page, and refresh shows the table or the empty view to match. refreshData runs both and
 * also refreshes the unread count; the assistant-notice and logout observers call it. Tapping a
 * row passes its outParam to the host, opens a trade detail page or a notice link, or shows a
 * toast. When m_showPageView is set, the page is embedded: it takes its height from the host and
 * shows pages through the socket server.
 */
#include "Pages/ZantoMsgDetailViewController.h"

#include "Core/ZantoLog.h"
#include "Core/ZantoParamConfig.h"
#include "Core/ZantoStringUtil.h"
#include "Databases/ZantoMessageDataMng.h"
#include "Databases/ZantoSessionDataMng.h"
#include "Databases/ZantoTagDataMng.h"
#include "Engine/ZantoEngineNotifications.h"
#include "Engine/ZantoSocketServer.h"
#include "Engine/ZantoSocketServerDelegate.h"
#include "Network/ZantoHttpLogRedactor.h"
#include "Network/ZantoHttpUtil.h"
#include "Pages/ZantoBaseWebViewController.h"
#include "Pages/ZantoBridgeBody.h"
#include "Pages/ZantoMsgDetailTableViewCell.h"
#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/BundleImage.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/Font.h"
#include "Platform/UIKit/Label.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/UserWindows.h"
#include "Widgets/ZantoColorRGB.h"
#include "Widgets/ZantoRefreshUtil.h"
#include "Widgets/ZantoStyleUtil.h"
#include "Widgets/ZantoToast.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtGui/QFontMetricsF>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::IndexPath;
using ZantoPlatform::TableView;
using ZantoPlatform::TableViewCell;

namespace {

// Exactly the union of payCodes and noActionCodes. When a notice has several tags,
// getTagCodeByList picks the first tag found in this list.
const QStringList &clickCodes()
{
    static const QStringList codes{u"msgNotice"_s, u"remindNotice"_s, u"examInfo"_s, u"qjsp"_s,
                                   u"xytz"_s,      u"hfcz"_s,         u"hffc"_s,     u"scyjf"_s,
                                   u"zqxyzf"_s,    u"payReport"_s,    u"compositionDetail"_s};
    return codes;
}

// A notice whose chosen tag is in this list is shown on the payment card, and tapping it opens the
// trade detail page.
const QStringList &payCodes()
{
    static const QStringList codes{u"hfcz"_s, u"hffc"_s, u"scyjf"_s, u"zqxyzf"_s, u"payReport"_s};
    return codes;
}

// Tapping a notice with one of these tags does nothing, unless its body carries "outParam", which
// didSelectRow checks first.
const QStringList &noActionCodes()
{
    static const QStringList codes{u"msgNotice"_s,         u"remindNotice"_s, u"xytz"_s,
                                   u"compositionDetail"_s, u"examInfo"_s,     u"qjsp"_s};
    return codes;
}

QColor background()
{
    return zanto_colorWithString(u"#f3f5f8"_s);
}

// The host receives "outParam" as text: a text as it is, anything else as
// compact JSON.
QString outParamText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 17);
    if (value.isBool())
        return value.toBool() ? u"true"_s : u"false"_s;
    return QString();
}

// Examples: " YES ", "true" and "1" are true; "0", "no" and "abc" are false, because toLongLong
// returns 0 when it fails. Null, objects and arrays are false.
bool truthy(const QJsonValue &value)
{
    if (value.isBool())
        return value.toBool();
    if (value.isDouble())
        return value.toDouble() != 0;
    if (value.isString()) {
        const QString text = value.toString().trimmed().toLower();
        return text == u"true"_s || text == u"yes"_s || text.toLongLong() != 0;
    }
    return false;
}

// The dimmed area under the filter menu: a tap closes the menu.
class MenuMask : public QWidget
{
public:
    MenuMask(QWidget *parent, std::function<void()> tapped) : QWidget(parent), m_tapped(std::move(tapped)) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QColor color = zanto_colorWithString(u"#7f7f7f"_s);
        color.setAlphaF(0.4);
        p.fillRect(rect(), color);
    }
    // Only the release of a press calls the callback. hideQuickMenu, which that callback reaches,
    // deletes the mask later because the mask is still running this handler.
    void mouseReleaseEvent(QMouseEvent *) override
    {
        if (m_tapped)
            m_tapped();
    }

private:
    std::function<void()> m_tapped;
};

// The filter panel's background picture, stretched by its caps (top 10,
// left 5, bottom 5, right 5): the corners and the arrow keep their size.
class CapImageView : public QWidget
{
public:
    CapImageView(const QImage &image, QWidget *parent) : QWidget(parent), m_image(image)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    // Nine-slice drawing. sw and sh are the image's size in logical points, and src scales each
    // source rectangle back to pixels through dpr. For example, a 150×60 picture drawn at 150×135
    // keeps its 10-point top and 5-point side and bottom caps, and its 45-point middle row is
    // stretched to 120.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const double dpr = m_image.devicePixelRatio() > 0 ? m_image.devicePixelRatio() : 1.0;
        const double sw = m_image.width() / dpr;
        const double sh = m_image.height() / dpr;
        const double t = 10, l = 5, b = 5, r = 5;
        const QRectF to(rect());
        // When the caps are as large as the image or the target, the whole image is simply
        // stretched over the target.
        if (l + r >= sw || t + b >= sh || l + r >= to.width() || t + b >= to.height()) {
            p.drawImage(to, m_image);
            return;
        }
        const auto src = [dpr](double x, double y, double w, double h) {
            return QRectF(x * dpr, y * dpr, w * dpr, h * dpr);
        };
        const double mw = to.width() - l - r;
        const double mh = to.height() - t - b;
        const double cw = sw - l - r;
        const double ch = sh - t - b;
        p.drawImage(QRectF(0, 0, l, t), m_image, src(0, 0, l, t));
        p.drawImage(QRectF(l, 0, mw, t), m_image, src(l, 0, cw, t));
        p.drawImage(QRectF(l + mw, 0, r, t), m_image, src(sw - r, 0, r, t));
        p.drawImage(QRectF(0, t, l, mh), m_image, src(0, t, l, ch));
        p.drawImage(QRectF(l, t, mw, mh), m_image, src(l, t, cw, ch));
        p.drawImage(QRectF(l + mw, t, r, mh), m_image, src(sw - r, t, r, ch));
        p.drawImage(QRectF(0, t + mh, l, b), m_image, src(0, sh - b, l, b));
        p.drawImage(QRectF(l, t + mh, mw, b), m_image, src(l, sh - b, cw, b));
        p.drawImage(QRectF(l + mw, t + mh, r, b), m_image, src(sw - r, sh - b, r, b));
    }

private:
    QImage m_image;
};

} // namespace

ZantoMsgDetailViewController::ZantoMsgDetailViewController() = default;

ZantoMsgDetailViewController::~ZantoMsgDetailViewController() = default;

// The mask and the panel are children of the window and not of this view, so they are closed here;
// otherwise they would stay on screen after the page.
void ZantoMsgDetailViewController::dealloc()
{
    unRegisterNotification();
    hideQuickMenu();
    ZantoBaseViewController::dealloc();
}

ZantoSocketServer *ZantoMsgDetailViewController::socketServer() const
{
    return ZantoSocketServer::sharedSocketServer();
}

void ZantoMsgDetailViewController::showNavigationBar(bool animated)
{
    // When the page is embedded and the socket server keeps the navigation bar hidden, a request
    // to show the bar hides it instead.
    if (m_showPageView && socketServer()->navigationBarHidden()) {
        hideNavigationBar(animated);
        return;
    }
    ZantoBaseViewController::showNavigationBar(animated);
}

void ZantoMsgDetailViewController::baseBackButtonClick(QObject *sender)
{
    // A presented page is dismissed through the socket server; it is not popped.
    if (isPresent()) {
        socketServer()->dismissViewController(this, true);
        return;
    }
    ZantoBaseViewController::baseBackButtonClick(sender);
}

void ZantoMsgDetailViewController::viewDidLoad()
{
    ZantoBaseViewController::viewDidLoad();
    setTitle(m_msgTypeTitle);
    QWidget *root = view();
    root->setAutoFillBackground(true);
    QPalette pal = root->palette();
    pal.setColor(QPalette::Window, background());
    root->setPalette(pal);

    m_resultList.clear();
    const ZantoPlatform::Application *app = ZantoPlatform::Application::shared();
    // An embedded page uses the height its host gave; any other page uses the screen height minus
    // the status bar and a further 44.
    m_totalHeight = m_showPageView ? m_viewHeight : app->mainScreenSize().height() - app->statusBarHeight() - 44;
    registerNotification();
    // For the page's whole life, embedded or not: a logout leaves none of
    // the user's notices on screen.
    QPointer<ZantoMsgDetailViewController> self(this);
    // This observer is not stored in m_observer, so unRegisterNotification leaves it in place.
    // After a logout, initData finds loggedOut() and the list comes back empty.
    ZantoPlatform::NotificationCenter::defaultCenter().addObserver(
        QString(ZantoUserLogoutNotification), this,
        [self](const ZantoPlatform::Notification &) {
            if (self)
                self->refreshData();
        },
        ZantoPlatform::NotificationCenter::Delivery::OwnerThread);
    // The table has to exist before initData, because initData resets its refresh footer.
    initSubviews();
    initData(false);
    refresh();
    refreshUnreadNum();
    initRightButton();
}

void ZantoMsgDetailViewController::viewDidDisappear(bool animated)
{
    // A page in a navigation stack only stops observing when it is popped, so pushing a detail
    // page on top keeps the list up to date.
    ZantoBaseViewController::viewDidDisappear(animated);
    // An embedded list is in no stack: its first disappearance ends its
    // observing; the host refreshes it through refreshData() afterwards.
    if (m_showPageView || isPopControler())
        unRegisterNotification();
}

void ZantoMsgDetailViewController::registerNotification()
{
    // Registering again while an observer is held does nothing, so the assistant observer is never
    // added twice.
    if (m_observer)
        return;
    QPointer<ZantoMsgDetailViewController> self(this);
    m_observer = ZantoPlatform::NotificationCenter::defaultCenter().addObserver(
        QString(ZantoReceiveAssistantNotification), this,
        [self](const ZantoPlatform::Notification &) {
            if (self)
                self->refreshData();
        },
        ZantoPlatform::NotificationCenter::Delivery::OwnerThread);
}

void ZantoMsgDetailViewController::unRegisterNotification()
{
    if (!m_observer)
        return;
    ZantoPlatform::NotificationCenter::defaultCenter().removeObserver(m_observer);
    // Resetting the token to 0 lets registerNotification add the observer again.
    m_observer = 0;
}

void ZantoMsgDetailViewController::initSubviews()
{
    const double width = ZantoPlatform::Application::shared()->mainScreenSize().width();
    m_emptyView = new ZantoPromptView(m_totalHeight, view());

    auto *table = new TableView(view());
    table->setAccessibleName(u"消息"_s);
    table->setGeometry(QRectF(0, 0, width, m_totalHeight).toRect());
    ZantoStyleUtil::setTableViewStyle(table);
    table->setBackgroundColor(background());
    table->setSeparatorStyle(TableView::SeparatorStyle::None);
    table->setDelegate(this);
    table->setDataSource(this);
    m_tableView = table;
    QPointer<ZantoMsgDetailViewController> self(this);
    // Pulling up the footer loads the next page.
    ZantoRefreshUtil::addRefreshFooter(table, this, [self] {
        if (self)
            self->loadMoreData();
    });
    // An embedded page follows the size its host gives it.
    view()->installEventFilter(this);
}

bool ZantoMsgDetailViewController::eventFilter(QObject *watched, QEvent *event)
{
    // Only an embedded page follows resizes, and only to a height above 0. The event is then
    // passed on to the base class as usual.
    if (watched == viewIfLoaded() && event->type() == QEvent::Resize && m_tableView) {
        const QSize size = viewIfLoaded()->size();
        if (size.height() > 0 && m_showPageView) {
            m_totalHeight = size.height();
            m_tableView->setGeometry(0, 0, size.width(), size.height());
            if (m_emptyView)
                ZantoStyleUtil::setViewHeight(m_emptyView, size.height());
        }
    }
    return ZantoBaseViewController::eventFilter(watched, event);
}

void ZantoMsgDetailViewController::loadMoreData()
{
    initData(true);
    refresh();
}

void ZantoMsgDetailViewController::initData(bool more)
{
    TableView *table = m_tableView;
    // Loading more moves to the next 0-based page and stops the footer spinner. A reload starts
    // again at page 0 with an empty list and a visible footer that no longer reports "no more
    // data".
    if (more) {
        ++m_pageNum;
        if (table)
            ZantoRefreshUtil::setFooterEndRefreshing(table);
    } else {
        m_pageNum = 0;
        m_resultList.clear();
        if (table) {
            ZantoRefreshUtil::setFooterHidden(false, table);
            ZantoRefreshUtil::setFooterResetNoMoreData(table);
        }
    }
    ZantoMessageDataMng *store = ZantoMessageDataMng::shareMessageDataMng();
    // The "全部" item has an empty code. After trimming it is blank, so it reads every notice of
    // m_channelId without a tag filter.
    const bool filtered = m_currentTagCode && !m_currentTagCode->trimmed().isEmpty();
    // After a logout, nobody's notices until the next login.
    const std::optional<ZantoMsgDetailDataList> rows
        = socketServer()->loggedOut() ? std::nullopt
        : filtered                    ? store->getMyTagAssistants(*m_currentTagCode, kPageSize, m_pageNum)
                                      : store->getMyAllAssistants(m_channelId, kPageSize, m_pageNum);
    // A page shorter than kPageSize, including a failed read (nullopt) or an empty page, marks the
    // end of the list, and the footer is hidden. A full page keeps the footer, so one more pull
    // may bring an empty page.
    const qsizetype count = rows ? rows->size() : 0;
    if (count < kPageSize && table) {
        ZantoRefreshUtil::setFooterEndRefreshing(table);
        ZantoRefreshUtil::setFooterHidden(true, table);
    }
    if (count == 0)
        return;
    // Null entries are skipped. Each row has its tag, its card kind and its heights settled here,
    // once, before the table asks for it.
    for (const ZantoMsgDetailDataPtr &notice : *rows) {
        if (!notice)
            continue;
        auto cell = std::make_shared<ZantoMsgDetailCellData>();
        cell->data = notice;
        cell->tagCode = getTagCodeByList(notice->tagList);
        cell->isPay = isPayTagCode(cell->tagCode);
        cell->cellHeight();
        m_resultList.append(cell);
    }
}

void ZantoMsgDetailViewController::refresh()
{
    // An empty list hides the table and shows the empty view, without reloading the table.
    const bool hasRows = !m_resultList.isEmpty();
    if (m_emptyView)
        m_emptyView->setHidden(hasRows);
    if (m_tableView) {
        m_tableView->setHidden(!hasRows);
        if (hasRows)
            m_tableView->reloadData();
    }
}

void ZantoMsgDetailViewController::refreshData()
{
    initData(false);
    refresh();
    refreshUnreadNum();
}

void ZantoMsgDetailViewController::refreshUnreadNum()
{
    // Nothing happens for session type 0 or after a logout. The session-changed notice is posted
    // only when the session store reports that the count changed.
    if (m_sessionType == 0 || socketServer()->loggedOut())
        return;
    const QString me = socketServer()->qevUserId();
    const QString sessionId = ZantoSessionDataMng::getSessionId(me, m_sessionType);
    if (ZantoSessionDataMng::sharedSessionDataMng()->modifySessionMsgNum(me, sessionId, 0, true))
        ZantoPlatform::NotificationCenter::defaultCenter().post(QString(ZantoIndexSessionChangedNotification),
                                                                sessionId);
}

// tagList is JSON array text. For example, ["a","hfcz"] gives "hfcz", the first click code, and
// ["a","b"] gives "a". A blank text, invalid JSON, a value that is not an array, or an empty array
// gives a null QString, which counts as "no tag". Entries that are not strings are converted as
// well, so 5 becomes "5".
QString ZantoMsgDetailViewController::getTagCodeByList(const QString &tagList)
{
    if (tagList.trimmed().isEmpty())
        return QString();
    const QJsonDocument doc = QJsonDocument::fromJson(tagList.toUtf8());
    if (!doc.isArray() || doc.array().isEmpty())
        return QString();
    QStringList codes;
    for (const QJsonValue &value : doc.array())
        codes.append(value.isString() ? value.toString() : outParamText(value));
    for (const QString &code : std::as_const(codes)) {
        if (isClickTagCode(code))
            return code;
    }
    return codes.first();
}

bool ZantoMsgDetailViewController::isClickTagCode(const QString &tagCode)
{
    // A null code never matches, even if one of the lists held an empty entry.
    return !tagCode.isNull() && clickCodes().contains(tagCode);
}

bool ZantoMsgDetailViewController::isPayTagCode(const QString &tagCode)
{
    return !tagCode.isNull() && payCodes().contains(tagCode);
}

bool ZantoMsgDetailViewController::hasFilterButton() const
{
    // Only sessions of type 3 or 4 get the filter button.
    return m_sessionType == 3 || m_sessionType == 4;
}

void ZantoMsgDetailViewController::initRightButton()
{
    if (!hasFilterButton())
        return;
    ZantoStyleUtil::addBarButton(this, QString(), u"icon_shaixuan"_s, [this](QObject *) { showQuickMenu(); }, 1);
}

QList<std::pair<QString, QString>> ZantoMsgDetailViewController::getMenus()
{
    // The tags are read once and cached. A failed read caches an empty list, which leaves only
    // "全部" in the menu.
    if (!m_tagList)
        m_tagList
            = ZantoTagDataMng::shareTagDataMng()->getMyAllTagsByChannelId(m_channelId).value_or(ZantoTagDataList());
    // Menu indexes match the panel's item indexes, and tapMenuItem relies on that when it calls
    // getMenus again and gets the same cached list.
    QList<std::pair<QString, QString>> menus{{u"全部"_s, u""_s}};
    for (const ZantoTagData &tag : std::as_const(*m_tagList))
        menus.append({tag.tagValue, tag.tagCode});
    return menus;
}

void ZantoMsgDetailViewController::showQuickMenu()
{
    // While a menu is open, a second tap on the filter button does nothing.
    if (m_maskView)
        return;
    QWidget *window = ZantoPlatform::Application::shared()->keyWindow();
    if (!window)
        window = view()->window();
    const QList<std::pair<QString, QString>> menus = getMenus();
    QPointer<ZantoMsgDetailViewController> self(this);
    auto *mask = new MenuMask(window, [self] {
        if (self)
            self->hideQuickMenu();
    });
    mask->setProperty("tag", 10000);
    mask->setGeometry(window->rect());
    mask->show();
    m_maskView = mask;
    ZantoPlatform::UserWindows::track(mask, [self] {
        if (self)
            self->hideQuickMenu();
    });

    const ZantoPlatform::Application *app = ZantoPlatform::Application::shared();
    const double width = app->mainScreenSize().width();
    auto* panel = new QWidget(window);
    // Each item is 40 points tall, with a 10-point margin at the top (the image's top cap) and 5
    // at the bottom. With 3 items the panel is 135 points tall and its items start at 10, 50 and
    // 90. The panel sits 8 points from the right edge, just below the status bar plus 44.
    panel->setGeometry(
        QRectF(width - 8 - 150, app->statusBarHeight() + 44 + 3, 150, 40.0 * menus.size() + 15).toRect());
    const QImage bg = ZantoPlatform::BundleImage::named(u"bg_index_pop"_s);
    if (bg.isNull()) {
        panel->setAutoFillBackground(true);
        QPalette pal = panel->palette();
        pal.setColor(QPalette::Window, Qt::white);
        panel->setPalette(pal);
    } else {
        auto *bgView = new CapImageView(bg, panel);
        bgView->setGeometry(panel->rect());
        bgView->lower();
    }
    for (int i = 0; i < menus.size(); ++i) {
        auto *item = new ZantoPlatform::Button(panel);
        item->setGeometry(QRectF(0, 10 + 40.0 * i, 150, 40).toRect());
        // 1×1 images in the two colours serve as the button's normal and pressed backgrounds.
        QImage normal(1, 1, QImage::Format_RGB32);
        normal.fill(zanto_colorWithString(u"#ffffff"_s));
        QImage highlighted(1, 1, QImage::Format_RGB32);
        highlighted.fill(zanto_colorWithString(u"#dff0fb"_s));
        item->setBackgroundImage(normal, ZantoPlatform::Button::Normal);
        item->setBackgroundImage(highlighted, ZantoPlatform::Button::Highlighted);
        auto *title = new ZantoPlatform::Label(item);
        title->setGeometry(QRectF(22, 13, 113, 15).toRect());
        title->setTextFormat(Qt::PlainText);
        title->setFont(ZantoPlatform::systemFont(14));
        title->setTextColor(zanto_colorWithString(u"#333333"_s));
        // A tag name longer than the item ends in an ellipsis.
        title->setText(QFontMetricsF(title->font()).elidedText(menus.at(i).first, Qt::ElideRight, title->width()));
        title->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Separators go between items only; the last item gets none.
        if (i + 1 < menus.size())
            ZantoStyleUtil::drawLine(item, QRectF(15, 39.5, 120, 0.5), zanto_colorWithString(u"#dddddd"_s));
        connect(item, &ZantoPlatform::Button::touchUpInside, this, [this, i] { tapMenuItem(i); });
    }
    panel->show();
    panel->raise();
    m_panelView = panel;
}

void ZantoMsgDetailViewController::hideQuickMenu()
{
    if (m_maskView)
        m_maskView->deleteLater();
    if (m_panelView)
        m_panelView->deleteLater();
    m_maskView = nullptr;
    m_panelView = nullptr;
}

void ZantoMsgDetailViewController::tapMenuItem(int index)
{
    const QList<std::pair<QString, QString>> menus = getMenus();
    // An index outside the menu only closes it. Picking the tag already in use closes the menu
    // without reloading.
    if (index >= 0 && index < menus.size()) {
        const QString code = menus.at(index).second;
        // A filter never chosen (null) differs from "全部" ("").
        if (!m_currentTagCode || *m_currentTagCode != code || m_currentTagCode->isNull() != code.isNull()) {
            m_currentTagCode = code;
            initData(false);
            refresh();
        }
    }
    hideQuickMenu();
}

QString ZantoMsgDetailViewController::payDetailUrl(const QString &tradeNo)
{
    const ZantoParamConfig *config = ZantoHttpUtil::sharedHttpUtil()->paramConfig();
    // Without a parameter config, the domain part is empty. tradeNo is added only when it is not
    // null. The parameters come from getRequestParams for this URL and are encoded into the full
    // URL.
    const QString url = u"%1/wxpay/tradeDetail.htm"_s.arg(config ? config->wxPublicDomain : QString());
    QVariantMap params;
    if (!tradeNo.isNull())
        params.insert(u"tradeNo"_s, tradeNo);
    const QVariantMap signedParams = ZantoHttpUtil::sharedHttpUtil()->getRequestParams(params, url, 3, true);
    return ZantoStringUtil::getEncodeURFullUrl(url, signedParams);
}

void ZantoMsgDetailViewController::gotoPayDetail(const QString &tradeNo)
{
    auto page = ViewController::make<ZantoBaseWebViewController>();
    page->setUrl(payDetailUrl(tradeNo));
    page->setHideRightButton(true);
    // The detail page is pushed onto this page's navigation if there is one; otherwise the socket
    // server presents it.
    if (ZantoPlatform::NavigationController *nav = navigationController()) {
        nav->pushViewController(page.release(), true);
        return;
    }
    // An embedded list whose host has no navigation: shown from the host.
    socketServer()->presentViewController(page.release());
}

void ZantoMsgDetailViewController::openWebPage(const QString &url, bool hideNavigationBar)
{
    // Anyone can send a notice (its kind comes from the sender's tags): its
    // link is the sender's choice, opened as a peer's link is, untrusted
    // wherever it leads, without headers, and in the links' web data.
    const QUrl address(ZantoBaseWebViewController::normalizedUrl(url.trimmed()));
    // Only addresses that ZantoBridgeBody::isWebUrl accepts are opened. Anything else is logged in
    // redacted form and dropped.
    if (!ZantoBridgeBody::isWebUrl(address)) {
        ZLOG_WARN(u"notice link is not a web address, not opened: %1"_s.arg(
            ZantoHttpLogRedactor::redactText(url)));
        return;
    }
    auto page = ViewController::make<ZantoBaseWebViewController>();
    page->setUrl(address.toString());
    page->setUntrusted(true);
    page->setHideNavigationBar(hideNavigationBar);
    page->setHideRightButton(true);
    // An embedded page always presents the web page through the socket server, even when a
    // navigation controller exists. A page that is not embedded and has no navigation only logs
    // the link.
    if (m_showPageView) {
        socketServer()->presentViewController(page.release());
        return;
    }
    if (ZantoPlatform::NavigationController *nav = navigationController())
        nav->pushViewController(page.release(), true);
    else
        ZLOG_WARN(u"no navigation to open the notice's page in"_s);
}

int ZantoMsgDetailViewController::numberOfRows(TableView *, int)
{
    return int(m_resultList.size());
}

TableViewCell *ZantoMsgDetailViewController::cellForRow(TableView *tableView, const IndexPath &indexPath)
{
    // Reused rows are refilled in full by setCellContent. A row index outside the list leaves the
    // row with whatever it already held.
    auto *cell = qobject_cast<ZantoMsgDetailTableViewCell *>(
        tableView->dequeueReusableCell(ZantoMsgDetailTableViewCell::kReuseIdentifier));
    if (!cell)
        cell = new ZantoMsgDetailTableViewCell(TableViewCell::Style::Default,
                                               ZantoMsgDetailTableViewCell::kReuseIdentifier,
                                               tableView); // the table adopts it
    if (indexPath.row >= 0 && indexPath.row < m_resultList.size())
        cell->setCellContent(m_resultList.at(indexPath.row));
    return cell;
}

double ZantoMsgDetailViewController::heightForRow(TableView *, const IndexPath &indexPath)
{
    if (indexPath.row < 0 || indexPath.row >= m_resultList.size())
        return 0;
    // The height comes from cellHeight(), computed in initData; nothing is measured here.
    return m_resultList.at(indexPath.row)->height;
}

void ZantoMsgDetailViewController::didSelectRow(TableView *tableView, const IndexPath &indexPath)
{
    tableView->deselectRow(indexPath, true);
    if (indexPath.row < 0 || indexPath.row >= m_resultList.size())
        return;
    const ZantoMsgDetailCellDataPtr cell = m_resultList.at(indexPath.row);
    // Only notices marked isClick react to a tap; the row is deselected in any case.
    if (!cell->data || !cell->data->isClick)
        return;
    const QJsonObject body = cell->data->extJson.value_or(QJsonObject());
    // "outParam" has priority over everything else: it goes to the host's listener, whatever the
    // tag, and it ends the tap even when no listener is set.
    if (body.contains(u"outParam"_s)) {
        if (ZantoSocketServerDelegate *delegate = socketServer()->hostListeners())
            delegate->messageContentClickCallback(outParamText(body.value(u"outParam"_s)));
        return;
    }
    // A blank tag, or one of noActionCodes, ends the tap here.
    if (cell->tagCode.trimmed().isEmpty() || noActionCodes().contains(cell->tagCode))
        return;
    if (cell->isPay) {
        const QJsonValue tradeNo = body.value(u"tradeNo"_s);
        // A missing or null tradeNo gives a null string, so the URL carries no tradeNo at all. A
        // number such as 123 becomes "123".
        gotoPayDetail(tradeNo.isUndefined() || tradeNo.isNull() ? QString() : outParamText(tradeNo));
        return;
    }
    const QJsonValue link = body.value(u"linkUrl"_s);
    if (link.isString() && !link.toString().isEmpty()) {
        // "hideNavigationBar" goes through truthy, so true, 1, "1" and "yes" all hide the bar.
        openWebPage(link.toString(), truthy(body.value(u"hideNavigationBar"_s)));
        return;
    }
    // Reached by a clickable notice that has neither a pay tag nor a non-empty string "linkUrl",
    // for example one whose only tag is "abc".
    ZantoToast::makeText(u"您的版本过低，请升级到最新版本。"_s);
}
