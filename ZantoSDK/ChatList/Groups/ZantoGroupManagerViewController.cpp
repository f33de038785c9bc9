/*
 * Shows a scrolling menu of up to three group-admin entries (managers, muting, transfer), chosen
 * by the flags of m_groupAuthConfig when the view loads. The rights and group id therefore need to
 * be set before the view loads. Each entry is a tagged row, and tapping it pushes a
 * ZantoChatMemberViewController set up for that entry. Width changes re-lay the rows out in place.
 * While open, the screen listens for rights notifications for its group and closes itself, and
 * anything above it, when one of the three flags changes.
 */
#include "ChatList/Groups/ZantoGroupManagerViewController.h"

#include "ChatList/Groups/ZantoGroupAuthChange.h"
// The member screen's header holds its views in guarded pointers.
#include "Platform/UIKit/BarButtonItem.h"
#include "Platform/UIKit/Switch.h"
#include "Platform/UIKit/TableView.h"
#include "Widgets/ZantoPromptView.h"

#include "ChatList/Members/ZantoChatMemberViewController.h"
#include "Core/ZantoCommonUtil.h"
#include "Core/ZantoLog.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UIKit/Accessibility.h"
#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/Font.h"
#include "Platform/UIKit/ImageView.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/ScrollView.h"
#include "Platform/UIKit/TapGestureRecognizer.h"
#include "Widgets/ZantoColorRGB.h"
#include "Widgets/ZantoImageBundle.h"
#include "Widgets/ZantoStyleUtil.h"
#include "Widgets/ZantoToast.h"

#include <QtCore/QEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

// Height of every entry row; m_contentViewsOffsetY advances by this much per row.
constexpr double kRowHeight = 49;
// Dynamic property holding an entry's tag on its row, which entryView searches for.
const char *const kTagProperty = "tag";

} // namespace

ZantoGroupManagerViewController::ZantoGroupManagerViewController() = default;

ZantoGroupManagerViewController::~ZantoGroupManagerViewController() = default;

// Drops the rights observer before the base class tears the screen down.
void ZantoGroupManagerViewController::dealloc()
{
    unRegisterNotification();
    ZantoBaseViewController::dealloc();
}

// Searches only the direct children of the content view, so it finds rows rather than their
// labels. Returns nullptr before the content is built or when no row has the tag.
QWidget *ZantoGroupManagerViewController::entryView(qint64 tag) const
{
    if (!m_contentView)
        return nullptr;
    const auto children = m_contentView->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget *child : children) {
        if (child->property(kTagProperty).toLongLong() == tag)
            return child;
    }
    return nullptr;
}

void ZantoGroupManagerViewController::viewDidLoad()
{
    ZantoBaseViewController::viewDidLoad();
    setTitle(u"群管理"_s);
    initSubViews();
    registerNotification();
}

// Stops listening only when the screen is being popped; a screen pushed on top leaves it
// listening, so a rights change can still close both.
void ZantoGroupManagerViewController::viewDidDisappear(bool animated)
{
    ZantoBaseViewController::viewDidDisappear(animated);
    if (isPopControler())
        unRegisterNotification();
}

// Lays out again only once the root view has a real width.
void ZantoGroupManagerViewController::viewDidLayoutSubviews()
{
    ZantoBaseViewController::viewDidLayoutSubviews();
    if (QWidget *root = viewIfLoaded(); root && root->width() > 0)
        layoutForWidth(root->width());
}

// Does nothing when the width, cut to an int, is unchanged. With width 375, rows become 375 wide
// and right views 225, the arrow moves to x 217, and the content labels become 207 wide. A
// separator at x 15 becomes 360 wide.
void ZantoGroupManagerViewController::layoutForWidth(double width)
{
    if (!m_contentView || !m_groupScrollView || int(width) == m_contentView->width())
        return;
    const int w = int(width);
    m_contentView->resize(w, m_contentView->height());
    const QList<QWidget *> children = m_contentView->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *child : children) {
        // Separators keep their left inset and stretch only to the right edge.
        if (child->objectName() == u"separator"_s) {
            child->resize(std::max(0, w - child->x()), child->height());
            continue;
        }
        child->resize(w, child->height());
        // Only the right-hand views carry "rightTag", so titles keep their fixed frame.
        for (QWidget *right : child->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (!right->property("rightTag").isValid())
                continue;
            right->resize(std::max(0, w - 150), right->height());
            QWidget *arrow = right->findChild<QWidget *>(u"arrow"_s);
            if (arrow)
                arrow->move(right->width() - arrow->width(), arrow->y());
            for (QLabel *label : right->findChildren<QLabel *>(Qt::FindDirectChildrenOnly)) {
                if (label != arrow)
                    label->resize(std::max(0, arrow ? right->width() - 18 : right->width()), label->height());
            }
        }
    }
    // Only the content width follows the view; the height set at build time stays.
    m_groupScrollView->setContentSize(QSizeF(width, m_groupScrollView->contentSize().height()));
}

void ZantoGroupManagerViewController::initSubViews()
{
    initScrollView();
    initContentViews();
}

void ZantoGroupManagerViewController::initScrollView()
{
    m_groupScrollView = new ZantoPlatform::ScrollView(view());
    ZantoStyleUtil::setScrollViewStyle(m_groupScrollView, ZantoPlatform::EdgeInsets(0, 0, 0, 0));
    QPalette pal = m_groupScrollView->palette();
    pal.setColor(QPalette::Window, zanto_colorWithString(u"#f3f5f8"_s));
    pal.setColor(QPalette::Base, zanto_colorWithString(u"#f3f5f8"_s));
    m_groupScrollView->setPalette(pal);
    m_groupScrollView->setAutoFillBackground(true);
    m_groupScrollView->viewport()->setPalette(pal);
    m_groupScrollView->viewport()->setAutoFillBackground(true);
    // Pinned to every edge of the screen's view.
    auto *layout = new QVBoxLayout(view());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_groupScrollView);
}

void ZantoGroupManagerViewController::initContentViews()
{
    // Example with all three rights: the managers row spans 0–49 plus a 10 gap, so the offset is
    // 59. The mute row spans 59–108, with a separator at 107.5. The transfer row spans 108–157.
    // The content is 157 high and the scroll area 167.
    m_contentViewsOffsetY = 0;
    // The view's width once it has one, else the screen's; every later
    // resize lays the entries out again (viewDidLayoutSubviews).
    const double width = view()->width() > 0 ? view()->width()
                                              : ZantoPlatform::Application::shared()->mainScreenSize().width();
    m_contentView = new QWidget(m_groupScrollView->contentView());
    m_contentView->setGeometry(0, 0, int(width), 0);
    if (m_groupAuthConfig.enableGroupManager) {
        addContentItem(ManagerEntry, u"群管理员"_s, QString(), true, QString());
        m_contentViewsOffsetY += 10;
    }
    if (m_groupAuthConfig.enableGroupChatAllow)
        addContentItem(ChatAllowEntry, u"设置群内禁言"_s, QString(), true, QString());
    // A separator is drawn only between the two adjacent entries, muting and transfer.
    if (m_groupAuthConfig.enableGroupChatAllow && m_groupAuthConfig.enableGroupTransfer)
        addLineItem();
    if (m_groupAuthConfig.enableGroupTransfer)
        addContentItem(TransferEntry, u"转让群主"_s, QString(), true, QString());
    m_contentView->resize(int(width), int(m_contentViewsOffsetY));
    m_groupScrollView->setContentSize(QSizeF(width, m_contentViewsOffsetY + 10));
}

// Builds one row at the current offset: a title at x 15 (120 wide) and a right-hand view from x
// 135 that leaves 15 points on the right. Inside that view a content label is narrowed by 18 when
// an arrow is shown. A tap and the accessibility press both lead to contentViewClick. The content
// label is returned so the caller can set its text later.
QLabel *ZantoGroupManagerViewController::addContentItem(qint64 tag, const QString &title, const QString &content,
                                                        bool showMore, const QString &contentColorStr)
{
    const double width = m_contentView->width();
    auto *row = new QWidget(m_contentView);
    row->setGeometry(QRectF(0, m_contentViewsOffsetY, width, kRowHeight).toRect());
    row->setProperty(kTagProperty, tag);
    row->setObjectName(u"groupManagerEntry%1"_s.arg(tag));
    QPalette pal = row->palette();
    pal.setColor(QPalette::Window, Qt::white);
    row->setPalette(pal);
    // Inside the scroll area the inherited role would be Base.
    row->setBackgroundRole(QPalette::Window);
    row->setAutoFillBackground(true);
    auto *tap = new ZantoPlatform::TapGestureRecognizer(row);
    connect(tap, &ZantoPlatform::TapGestureRecognizer::tapped, this, [this, tag] { contentViewClick(tag); });
    ZantoPlatform::Accessibility::makePressable(row, [this, tag] { contentViewClick(tag); });

    QLabel *titleLabel = getLeftLable(QRectF(15, 0, 120, kRowHeight), title);
    titleLabel->setParent(row);
    QWidget *right = getRightView(QRectF(135, 0, width - 150, kRowHeight), tag, showMore);
    right->setParent(row);
    right->setGeometry(QRectF(135, 0, width - 150, kRowHeight).toRect());
    auto *contentLabel = new QLabel(right);
    contentLabel->setTextFormat(Qt::PlainText);
    contentLabel->setGeometry(QRectF(0, 0, showMore ? right->width() - 18 : right->width(), kRowHeight).toRect());
    contentLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    const QColor color = contentColorStr.isEmpty() ? zanto_colorWithString(u"#666666"_s)
                                                   : zanto_colorWithString(contentColorStr);
    ZantoStyleUtil::setLabel(contentLabel, color, ZantoPlatform::systemFont(15), Qt::AlignRight | Qt::AlignVCenter,
                             QColor());
    contentLabel->setText(content);
    // Moves the offset past this row so the next row or separator is placed below it.
    m_contentViewsOffsetY += kRowHeight;
    return contentLabel;
}

// Made without a parent; addContentItem places it into the row.
QLabel *ZantoGroupManagerViewController::getLeftLable(const QRectF &frame, const QString &title)
{
    auto *label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(frame.toRect());
    ZantoStyleUtil::setLabel(label, zanto_colorWithString(u"#333333"_s), ZantoPlatform::systemFont(17),
                             Qt::AlignLeft | Qt::AlignVCenter, QColor());
    label->setText(title);
    return label;
}

// The arrow is 8×13 at the right edge, at y 18, which centres it in a 49-point row ((49−13)/2).
QWidget *ZantoGroupManagerViewController::getRightView(const QRectF &frame, qint64 tag, bool showMore)
{
    auto *right = new QWidget;
    right->setGeometry(frame.toRect());
    right->setProperty("rightTag", tag);
    if (showMore) {
        auto *arrow = new ZantoPlatform::ImageView(zanto_imageNamedBundle(u"icon_arrowright"_s), right);
        arrow->setObjectName(u"arrow"_s);
        arrow->setGeometry(QRectF(frame.width() - 8, 18, 8, 13).toRect());
    }
    return right;
}

void ZantoGroupManagerViewController::addLineItem()
{
    addLineItem(15);
}

// The line lies on the last half point of the row above, from left to the right edge. It is named
// "separator" so layoutForWidth stretches it, and raised so it draws over that row.
void ZantoGroupManagerViewController::addLineItem(double left)
{
    const double width = m_contentView->width();
    QWidget *line = ZantoStyleUtil::addSeparatorLine(m_contentView,
                                                     QRectF(left, m_contentViewsOffsetY - 0.5, width - left, 0.5),
                                                     zanto_colorWithString(u"#eeeeee"_s));
    if (line) {
        line->setObjectName(u"separator"_s);
        line->raise();
    }
}

// Maps the entry to the member screen's fromType: managers 1, muting 2, transfer 3. Unknown tags,
// or a screen with no navigation controller, do nothing.
void ZantoGroupManagerViewController::contentViewClick(qint64 tag)
{
    qint64 fromType = 0;
    switch (tag) {
    case ManagerEntry:
        fromType = 1;
        break;
    case ChatAllowEntry:
        fromType = 2;
        break;
    case TransferEntry:
        fromType = 3;
        break;
    default:
        return;
    }
    ZantoPlatform::NavigationController *nav = navigationController();
    if (!nav)
        return;
    auto member = ZantoPlatform::ViewController::make<ZantoChatMemberViewController>();
    member->setFromType(fromType);
    member->setGroupId(m_groupId);
    member->setIsSelectUser(false);
    // The mute entry opens a member list that shows only the already selected users.
    if (tag == ChatAllowEntry)
        member->setOnlyShowSelecteUser(true);
    // release() hands the new screen to the navigation controller.
    nav->pushViewController(member.release(), true);
}

void ZantoGroupManagerViewController::registerNotification()
{
    // Removing first means repeated calls never leave two observers.
    unRegisterNotification();
    // The guarded pointer turns a notification that arrives after the screen is gone into a no-op.
    const QPointer<ZantoGroupManagerViewController> self(this);
    ZantoCommonUtil::addObserver(
        this,
        [self](const ZantoPlatform::Notification &notification) {
            if (self)
                self->onReceiveGroupAuthChangedNotification(notification);
        },
        ZantoGroupAuthChange::notificationName());
}

void ZantoGroupManagerViewController::unRegisterNotification()
{
    ZantoCommonUtil::removeObserver(this, ZantoGroupAuthChange::notificationName());
}

void ZantoGroupManagerViewController::onReceiveGroupAuthChangedNotification(
    const ZantoPlatform::Notification &notification)
{
    const std::optional<ZantoGroupAuthChange> change = ZantoGroupAuthChange::fromNotification(notification);
    // Ignores notifications that fail to parse, that come for other groups, or that arrive while
    // this screen has no group id.
    if (!change || m_groupId.isEmpty() || change->groupId != m_groupId)
        return;
    // Only the three flags that chose the entries are compared; changes to any other rights leave
    // the menu open.
    const ZantoGroupAuthConfig &now = change->groupAuth;
    // The entries were built from the old rights: a change of any of them
    // makes the menu wrong, so it closes.
    if (now.enableGroupManager != m_groupAuthConfig.enableGroupManager
        || now.enableGroupChatAllow != m_groupAuthConfig.enableGroupChatAllow
        || now.enableGroupTransfer != m_groupAuthConfig.enableGroupTransfer)
        backToPreviousPage(true);
}

// If the screen is on top it simply pops. If it is covered, it pops back to the screen below it,
// which also removes everything above. For example, in the stack [list, menu, member] it returns
// to the list. A root screen that is covered, or a screen not in the stack, stays.
void ZantoGroupManagerViewController::backToPreviousPage(bool animated)
{
    ZantoPlatform::NavigationController *nav = navigationController();
    if (!nav)
        return;
    // Closing the menu also closes what it opened: a member screen above it
    // was opened for rights that no longer hold.
    const QList<ZantoPlatform::ViewController *> stack = nav->viewControllers();
    const qsizetype index = stack.indexOf(this);
    if (index < 0)
        return;
    if (index == stack.size() - 1)
        nav->popViewController(animated);
    else if (index > 0)
        nav->popToViewController(stack.at(index - 1), animated);
}
