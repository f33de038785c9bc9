/*
 * Builds a user's profile screen once a friend address-book request replies. initSubview lays out
 * a white header with avatar and name and one card per address-book entry inside a scroll view.
 * canSingleChat then decides whether the bottom bar with the chat button appears. Outside a group
 * permission is granted, for the own user it is refused, and otherwise both members' role ids must
 * pair up in the role table. jumpToQEVUserInfoController either pushes the screen or destroys it
 * and sends the host inner action 3. Async callbacks hold the screen through QPointer, so replies
 * that arrive after it is gone do nothing.
 */
#include "Pages/ZantoQEVUserInfoViewController.h"
#include "Pages/ZantoPlainToolTip.h"

#include "Core/ZantoDisplayText.h"
#include "Core/ZantoLog.h"
#include "Engine/ZantoSocketServer.h"
#include "Engine/ZantoSocketServerDelegate.h"
#include "Network/ZantoHttpRequestUtil.h"
#include "Network/ZantoHttpUtil.h"
#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/Font.h"
#include "Platform/UIKit/Label.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/ScrollView.h"
#include "Widgets/ZantoAvatarView.h"
#include "Widgets/ZantoColorRGB.h"
#include "Widgets/ZantoCommonUtilUI.h"
#include "Widgets/ZantoScreenRoutes.h"
#include "Widgets/ZantoStyleUtil.h"
#include "Widgets/ZantoToast.h"

#include <QtCore/QSet>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>

#include <cmath>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::Button;
using ZantoPlatform::Label;
using ZantoPlatform::ViewController;

namespace {

// The first card starts 10 below this header height.
constexpr double kHeaderHeight = 95;
constexpr double kCardHeight = 192;
// Each card advances the offset by 202 while being 192 tall, which leaves a 10-point gap; three
// rows of kRowHeight (3 × 64) fill a card exactly.
constexpr double kCardStep = 202;
constexpr double kRowHeight = 64;

QColor color(const QString &text)
{
    return zanto_colorWithString(text);
}

// Without autoFillBackground the palette colour would not be painted at all.
void fill(QWidget *view, const QColor &background)
{
    view->setAutoFillBackground(true);
    QPalette pal = view->palette();
    // A scroll area's viewport paints with Base.
    pal.setColor(QPalette::Window, background);
    pal.setColor(QPalette::Base, background);
    view->setPalette(pal);
}

// The text is passed through ZantoDisplayText::name, then cut to the frame width; the tooltip and
// accessible name keep the whole shown text.
Label *makeLabel(QWidget *parent, const QRectF &frame, double fontSize, const QString &textColor,
                 const QString &text)
{
    auto *label = new Label(text, parent);
    label->setGeometry(frame.toRect());
    label->setFont(ZantoPlatform::systemFont(fontSize));
    label->setTextColor(color(textColor));
    label->setBackgroundColor(QColor());
    label->setNumberOfLines(1);
    // One line cut at the tail, as a label does when the text is too long.
    const QString shown = ZantoDisplayText::name(text);
    label->setText(QFontMetricsF(label->font()).elidedText(shown, Qt::ElideRight, frame.width()));
    zantoSetPlainToolTip(label, shown);
    return label;
}

// The tag after a user's name: blue text in a thin rounded frame.
class TagLabel : public Label
{
public:
    using Label::Label;

protected:
    // The frame is drawn after the label's own painting, so it lies on top of the text background.
    // The 0.25 inset keeps the 0.5-wide pen inside the widget rect instead of half clipped.
    void paintEvent(QPaintEvent *event) override
    {
        Label::paintEvent(event);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(color(u"#20abfe"_s), 0.5));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 2, 2);
    }
};

// Width of a one-line text measured within `maxWidth` by 20, rounded up.
double textWidth(const QString &text, const QFont &font, double maxWidth)
{
    return std::ceil(ZantoStyleUtil::getTextSize(text, font, QSizeF(maxWidth, 20)).width());
}

// A nullopt role means that member was not found in the list.
struct Roles
{
    std::optional<qint64> own;
    std::optional<qint64> shown;
};

// Scans the members in order until both roles are known. `othersOnly`: the
// shown user's role is taken among the members other than the own one.
Roles scanRoles(const ZantoGroupMemberDataList &members, const QString &me, const QString &shown, bool othersOnly)
{
    // The first match wins for each role and null entries are skipped. When othersOnly is set and
    // me equals shown, shown is never filled; with othersOnly false both roles come from the same
    // member.
    Roles roles;
    for (const ZantoGroupMemberDataPtr &member : members) {
        if (!member)
            continue;
        if (!roles.own && member->memberId == me)
            roles.own = member->memberRoleId;
        if (!roles.shown && member->memberId == shown && !(othersOnly && member->memberId == me))
            roles.shown = member->memberRoleId;
        if (roles.own && roles.shown)
            break;
    }
    return roles;
}

// A function-local static, so a value set for testing lasts across calls until it is reset to
// nullopt.
std::optional<qint64> &addGroupMemberTypeOverride()
{
    static std::optional<qint64> type;
    return type;
}

void sendAction(const QVariantMap &action)
{
    // The delegate is looked up at send time, since this runs from replies that may come long
    // after the request.
    ZantoSocketServerDelegate *delegate = ZantoSocketServer::sharedSocketServer()->hostListeners();
    if (!delegate) {
        ZLOG_DEBUG(u"host delegate went away: inner action 3 dropped"_s);
        return;
    }
    delegate->innerActionClick(3, action);
}

} // namespace

ZantoQEVUserInfoViewController::ZantoQEVUserInfoViewController() = default;

ZantoQEVUserInfoViewController::~ZantoQEVUserInfoViewController() = default;

ZantoSocketServer *ZantoQEVUserInfoViewController::socketServer() const
{
    return ZantoSocketServer::sharedSocketServer();
}

void ZantoQEVUserInfoViewController::jumpToQEVUserInfoController(ViewController *origin,
                                                                 ZantoQEVUserInfoViewController *profile)
{
    // A null profile does nothing.
    if (!profile)
        return;
    ZantoSocketServer *server = ZantoSocketServer::sharedSocketServer();
    // The test override, when set, replaces pramaConfig's addGroupMemberType; any non-zero value
    // means the component pushes its own screen.
    if (addGroupMemberTypeOverride().value_or(server->pramaConfig().addGroupMemberType) != 0) {
        ZantoPlatform::NavigationController *nav = origin ? origin->navigationController() : nullptr;
        if (!nav) {
            ZLOG_WARN(u"no navigation to push the profile onto"_s);
            // The function adopts profile, so without a navigation the screen is destroyed rather
            // than left unowned.
            ViewController::destroy(profile);
            return;
        }
        nav->pushViewController(profile, true);
        return;
    }
    // The host shows the profile: the screen itself is not needed.
    const QString groupId = profile->groupId();
    // Both ids are copied before destroy(profile), after which profile must not be touched.
    const QString shown = profile->qevUserId();
    ViewController::destroy(profile);
    // With no host listener nothing is sent; the profile is already gone either way.
    if (!server->hostListeners())
        return;
    const QString me = server->qevUserId();
    const QVariantMap start{{u"toQevUserId"_s, shown}};
    // When me equals shown the set holds one id and both lookups below hit the same entry.
    server->getAppUserIdsByQevUserIds(
        QSet<QString>{me, shown},
        [groupId, shown, me, start](const std::optional<QMap<QString, ZantoQEVUserData>> &users) {
            QVariantMap action = start;
            // On a failed mapping, or a missing or empty appUserId, the key is left out;
            // toQevUserId is always present.
            if (users) {
                const auto own = users->constFind(me);
                if (own != users->cend() && !own->appUserId.isEmpty())
                    action.insert(u"appUserId"_s, own->appUserId);
                const auto other = users->constFind(shown);
                if (other != users->cend() && !other->appUserId.isEmpty())
                    action.insert(u"toAppUserId"_s, other->appUserId);
            }
            // Outside a group no member fetch is made and the action carries only user ids.
            if (groupId.isEmpty()) {
                sendAction(action);
                return;
            }
            ZantoHttpRequestUtil::sharedHttpRequestUtil()->getGroupMembers(
                groupId, true, [action, me, shown](const std::optional<ZantoGroupMemberDataList> &members) {
                    QVariantMap withRoles = action;
                    if (members) {
                        // othersOnly is false here, so viewing one's own profile still yields both
                        // role ids from the same member.
                        const Roles roles = scanRoles(*members, me, shown, false);
                        if (roles.own)
                            withRoles.insert(u"userRoleId"_s, *roles.own);
                        if (roles.shown)
                            withRoles.insert(u"toUserRoleId"_s, *roles.shown);
                    }
                    // A failed member fetch still sends the action, just without role ids.
                    sendAction(withRoles);
                });
        });
}

void ZantoQEVUserInfoViewController::setAddGroupMemberTypeForTesting(std::optional<qint64> type)
{
    addGroupMemberTypeOverride() = type;
}

QVariantMap ZantoQEVUserInfoViewController::singleChatRoleDict() const
{
    // A set table wins even when empty; only nullopt falls back to the session service's table.
    return m_roleTable ? *m_roleTable : socketServer()->singleChatRoleDict();
}

void ZantoQEVUserInfoViewController::viewDidLoad()
{
    ZantoBaseViewController::viewDidLoad();
    // The page itself is built only when the address-book reply arrives.
    fill(view(), color(u"#f3f5f8"_s));
    initData();
    loadAddressUserInfo();
}

void ZantoQEVUserInfoViewController::initData()
{
    m_offsetY = 0;
    m_addressArray.clear();
}

void ZantoQEVUserInfoViewController::loadAddressUserInfo()
{
    // The own id is read once and also handed to fromEntry for each entry.
    const QString me = socketServer()->qevUserId();
    const QPointer<ZantoQEVUserInfoViewController> self(this);
    ZantoHttpUtil::sharedHttpUtil()->postRequestQevOpen(
        u"/addressbook/getFriendAddressbook.htm"_s, {{u"userId"_s, me}, {u"friendUserId"_s, m_qevUserId}},
        [self, me](bool success, const QVariantMap &result) {
            if (!self)
                return;
            if (success) {
                const QVariant books = result.value(u"addressBooks"_s);
                // A missing key gives an invalid QVariant and an empty list silently; a present
                // non-list value is logged, and toList yields nothing for it.
                if (books.isValid() && books.typeId() != QMetaType::QVariantList)
                    ZLOG_WARN(u"addressBooks is no list: ignored"_s);
                for (const QVariant &entry : books.toList()) {
                    if (std::optional<ZantoAddressData> data = ZantoAddressData::fromEntry(entry, me))
                        self->m_addressArray.append(*data);
                    else
                        ZLOG_WARN(u"address-book entry is no object: dropped"_s);
                }
            } else {
                // On failure the server's message is toasted, and the page is still built with
                // only the header.
                ZantoToast::makeText(result.value(u"message"_s).toString());
            }
            // Reached on success and failure alike. The permission check runs after the layout, so
            // the bottom bar can resize the finished scroll view.
            self->initSubview();
            self->canSingleChat([self](bool allowed, const QString &reason) {
                // The reason is logged even when the screen is already gone.
                ZLOG_DEBUG(reason);
                if (!self)
                    return;
                self->m_allowed = allowed;
                self->m_reason = reason;
                if (allowed)
                    self->initBottomView();
            });
        });
}

void ZantoQEVUserInfoViewController::initSubview()
{
    const ZantoPlatform::Application *app = ZantoPlatform::Application::shared();
    // Sizes come from the main screen, not the view. The scroll view leaves out the status bar and
    // a 44 bar: for H 812 and S 44 it is 724 tall.
    const double W = app->mainScreenSize().width();
    const double H = app->mainScreenSize().height();
    const double S = app->statusBarHeight();

    auto *scroll = new ZantoPlatform::ScrollView(view());
    scroll->setGeometry(QRectF(0, 0, W, H - (S + 44)).toRect());
    ZantoStyleUtil::setScrollViewStyle(scroll);
    fill(scroll, color(u"#f3f5f8"_s));
    // Viewport and content view get the same colour, so no layer shows a different background.
    fill(scroll->viewport(), color(u"#f3f5f8"_s));
    fill(scroll->contentView(), color(u"#f3f5f8"_s));
    scroll->setShowsVerticalScrollIndicator(false);
    scroll->setShowsHorizontalScrollIndicator(false);
    scroll->show();
    m_scrollView = scroll;
    QWidget *content = scroll->contentView();

    auto *top = new QWidget(content);
    top->setGeometry(QRectF(0, 0, W, kHeaderHeight).toRect());
    fill(top, color(u"#ffffff"_s));
    m_topView = top;
    auto *avatar = new ZantoAvatarView(QRect(15, 35, 40, 40), top);
    avatar->setCornerRadius(20);
    avatar->setImageUrl(m_headIcon);
    avatar->setNameText(m_name);
    avatar->showAvatar();
    // The name starts at x 62, 7 right of the 40-wide avatar at 15. A width of W − 77 ends it 15
    // from the right edge.
    makeLabel(top, QRectF(62, 43, W - 77, 24), 18, u"#333333"_s, m_name);
    m_offsetY = kHeaderHeight + 10;

    for (const ZantoAddressData &entry : std::as_const(m_addressArray)) {
        auto *card = new QWidget(content);
        card->setGeometry(QRectF(0, m_offsetY, W, kCardHeight).toRect());
        fill(card, color(u"#ffffff"_s));
        // With two entries the cards sit at 105 and 307, and the offset ends at 509.
        m_offsetY += kCardStep;
        // The owned book supplies the department name, the user name and the user tag.
        const QVariantMap owned = entry.ownedBook();
        // Rows are built without a parent and moved into the card, so their frames are relative to
        // the card.
        addInfoViewFrame(QRectF(0, 0, W, kRowHeight), entry.addressTypeName, entry.itemName, QString())
            ->setParent(card);
        addInfoViewFrame(QRectF(0, kRowHeight, W, kRowHeight), u"部门"_s, owned.value(u"name"_s).toString(),
                         QString())
            ->setParent(card);
        addInfoViewFrame(QRectF(0, 2 * kRowHeight, W, kRowHeight), u"姓名"_s,
                         owned.value(u"userName"_s).toString(), owned.value(u"userTag"_s).toString())
            ->setParent(card);
        card->show();
    }
    // The content height is the final offset, which includes the 10 gap after the last card.
    ZantoStyleUtil::setContentSize(scroll, W, m_offsetY);
    m_pageBuilt = true;
    top->show();
}

QWidget *ZantoQEVUserInfoViewController::addInfoViewFrame(const QRectF &frame, const QString &title,
                                                          const QString &value, const QString &tag)
{
    const double W = ZantoPlatform::Application::shared()->mainScreenSize().width();
    auto *row = new QWidget();
    row->setGeometry(frame.toRect());
    makeLabel(row, QRectF(15, 15, W - 30, 13), 13, u"#999999"_s, title);
    const QFont valueFont = ZantoPlatform::systemFont(15);
    // The value label is only as wide as its measured text, so the tag sits right after it. For a
    // value width of 60 the tag starts at x 81 and is 4 wider than its text.
    const double valueWidth = textWidth(value, valueFont, W - 30);
    makeLabel(row, QRectF(15, 34, valueWidth, 15), 15, u"#333333"_s, value);
    // An empty tag adds no tag label.
    if (!tag.isEmpty()) {
        const QFont tagFont = ZantoPlatform::systemFont(11);
        const double tagWidth = textWidth(tag, tagFont, W - 30);
        auto *tagLabel = new TagLabel(tag, row);
        tagLabel->setGeometry(QRectF(15 + valueWidth + 6, 34, tagWidth + 4, 16).toRect());
        tagLabel->setFont(tagFont);
        tagLabel->setTextColor(color(u"#20abfe"_s));
        tagLabel->setBackgroundColor(QColor());
        tagLabel->setAlignment(Qt::AlignCenter);
        tagLabel->setNumberOfLines(1);
    }
    return row;
}

void ZantoQEVUserInfoViewController::initBottomView()
{
    // Guards against a second bar if the permission answer comes more than once.
    if (m_bottomView)
        return;
    const ZantoPlatform::Application *app = ZantoPlatform::Application::shared();
    const double W = app->mainScreenSize().width();
    const double H = app->mainScreenSize().height();
    const double S = app->statusBarHeight();
    // The bar is 89 tall when the status bar is over 40, else 55; the 44-high button sits 5.5 from
    // its top.
    const double b = S > 40 ? 89 : 55;
    if (m_scrollView) {
        // The scroll view shrinks by the bar height so the bar does not cover content. For H 812
        // and S 44 both the scroll height and the bar's y are 635.
        ZantoStyleUtil::setViewHeight(m_scrollView, H - (S + 44) - b);
        m_scrollView->setContentInset(ZantoPlatform::EdgeInsets(0, 0, 0, 0));
        m_scrollView->setScrollIndicatorInsets(ZantoPlatform::EdgeInsets(0, 0, 0, 0));
    }
    auto *bar = new QWidget(view());
    bar->setGeometry(QRectF(0, H - (S + 44) - b, W, b).toRect());
    fill(bar, color(u"#ffffff"_s));
    m_bottomView = bar;
    auto *button = new Button(bar);
    button->setGeometry(QRectF(15, 5.5, W - 30, 44).toRect());
    ZantoStyleUtil::setBlueButtonStyle({button});
    button->setCornerRadius(22);
    button->setClipsToBounds(true);
    button->setFont(ZantoPlatform::systemFont(18));
    button->setTitle(u"发消息"_s);
    button->setTitleColor(color(u"#ffffff"_s));
    const QPointer<ZantoQEVUserInfoViewController> self(this);
    connect(button, &Button::touchUpInside, this, [self] {
        if (self)
            self->chatButtonClick();
    });
    m_chatButton = button;
    bar->show();
    button->show();
}

void ZantoQEVUserInfoViewController::canSingleChat(PermissionBlock block)
{
    // A null block means no work and no request.
    if (!block)
        return;
    // An empty group id is granted at once without fetching members.
    if (m_groupId.isEmpty()) {
        block(true, u"非群聊哦"_s);
        return;
    }
    // The user's own profile is refused before any request.
    if (m_qevUserId == socketServer()->qevUserId()) {
        block(false, u"自己不能互发"_s);
        return;
    }
    const QPointer<ZantoQEVUserInfoViewController> self(this);
    ZantoHttpRequestUtil::sharedHttpRequestUtil()->getGroupMembers(
        m_groupId, false, [self, block](const std::optional<ZantoGroupMemberDataList> &members) {
            if (self)
                self->canSingleChat(members, block);
        });
}

void ZantoQEVUserInfoViewController::canSingleChat(const std::optional<ZantoGroupMemberDataList> &members,
                                                   const PermissionBlock &block)
{
    if (!block)
        return;
    // A failed fetch (nullopt) and an empty member list are both refused.
    if (!members || members->isEmpty()) {
        block(false, u"奇怪，未找到群成员"_s);
        return;
    }
    // othersOnly is true, so the own member never counts as the shown user when this overload is
    // called directly with the same id.
    const Roles roles = scanRoles(*members, socketServer()->qevUserId(), m_qevUserId, true);
    if (!roles.own) {
        block(false, u"群成员本人角色数据异常"_s);
        return;
    }
    if (!roles.shown) {
        block(false, u"群成员用户角色数据异常"_s);
        return;
    }
    const QVariantMap table = singleChatRoleDict();
    if (table.isEmpty()) {
        block(false, u"角色关联信息数据异常"_s);
        return;
    }
    // The table is keyed by the own role id as decimal text, and its value lists role ids. Entries
    // that do not convert to an integer are skipped. For example, own role 2 and table {"2": [5,
    // "7"]} with shown role 7: "7" converts, so the chat is allowed.
    const QString own = QString::number(*roles.own);
    const QVariantList allowed = table.value(own).toList();
    // A missing key or a non-list value gives an empty list, and the chat is refused.
    if (allowed.isEmpty()) {
        block(false, u"未配置本人角色[%1]可单聊的角色"_s.arg(own));
        return;
    }
    bool found = false;
    for (const QVariant &role : allowed) {
        bool ok = false;
        const qint64 id = role.toLongLong(&ok);
        if (ok && id == *roles.shown) {
            found = true;
            break;
        }
    }
    if (found)
        block(true, u"本人角色[%1]可和[%2]单聊"_s.arg(own).arg(*roles.shown));
    else
        block(false, u"本人角色[%1]不可和[%2]单聊"_s.arg(own).arg(*roles.shown));
}

void ZantoQEVUserInfoViewController::chatButtonClick()
{
    // Without screen routes the conversation cannot be built, so the click only logs.
    ZantoScreenRoutes *routes = ZantoScreenRoutes::shared();
    if (!routes) {
        ZLOG_WARN(u"no screen routes: the conversation is not opened"_s);
        return;
    }
    // Adopted by backToChatPage on every path.
    ZantoCommonUtilUI::backToChatPage(this, routes->singleChatScreen(m_qevUserId, m_name, m_headIcon).release(), true);
}
