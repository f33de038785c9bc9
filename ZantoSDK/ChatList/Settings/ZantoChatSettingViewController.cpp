/*
 * Builds and maintains the settings page for one chat, either a group or a one-to-one chat, as a
 * vertical stack of rows inside a scroll view. viewDidLoad registers group notifications, reads
 * the log flag and the cached group, builds the scroll view, the group header and the rows, and
 * then asks the server for the group. Each server reply or auth notice rebuilds all rows with
 * initContentViews(true). That rebuild refreshes the labels and switches and refetches the
 * members. Every row, line and tag is recorded as it is built, so layoutForWidth can widen or
 * narrow the page in place and the inspection methods can find widgets by tag. A hidden two-finger
 * triple tap on the header toggles a log row and saves the flag in config.
 */
#include "ChatList/Settings/ZantoChatSettingViewController.h"

#include "Platform/UIKit/Font.h"
#include "ChatList/Settings/ZantoMemberView.h"
#include "Core/ZantoConfigUtil.h"
#include "Core/ZantoDisplayText.h"
#include "Core/ZantoLog.h"
#include "Core/ZantoRuntimeState.h"
#include "Core/ZantoValueCoerce.h"
#include "Databases/ZantoGroupDataMng.h"
#include "Engine/ZantoEngineNotifications.h"
#include "Engine/ZantoSocketServer.h"
#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/BundleImage.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/ImageView.h"
#include "Platform/UIKit/Label.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/ScrollView.h"
#include "Platform/UIKit/Switch.h"
#include "Platform/UIKit/Accessibility.h"
#include "Platform/UIKit/TapGestureRecognizer.h"
#include "Widgets/ZantoAvatarView.h"
#include "Widgets/ZantoColorRGB.h"
#include "Widgets/ZantoStyleUtil.h"
#include "Widgets/ZantoWebImage.h"

#include <QtCore/QDateTime>
#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QFontMetricsF>
#include <QtGui/QMouseEvent>
#include <QtGui/QTouchEvent>
#include <QtWidgets/QWidget>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::Label;
using ZantoPlatform::NotificationCenter;

namespace {

// Ordinary rows are 49 pixels high and buttons 44. kContentTop leaves a 10-pixel grey band between
// the 134-pixel group header and the first row.
constexpr double kRowHeight = 49;
constexpr double kButtonHeight = 44;
constexpr double kHeaderHeight = 134;
constexpr double kContentTop = 144;
// Taps of the log gesture count while each follows the previous one this soon.
constexpr qint64 kHeaderTapIntervalMs = 500;

QColor color(const QString &hex)
{
    return zanto_colorWithString(hex);
}

// The size is truncated to whole pixels, so 17.0 gives a 17-pixel font.
QFont systemFont(double pixels)
{
    return ZantoPlatform::sizedFont(QFont(), int(pixels));
}

void paintWhite(QWidget *view)
{
    // Without auto-fill the palette colour is never painted and the row would show the grey scroll
    // background.
    view->setAutoFillBackground(true);
    QPalette pal = view->palette();
    // Inside the scroll view a widget paints with the viewport's role.
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::Base, Qt::white);
    view->setPalette(pal);
}

// Creates a label with its frame, font and colour; callers set the text afterwards.
Label *makeLabel(QWidget *parent, const QRectF &frame, double fontSize, const QString &hex)
{
    auto *label = new Label(parent);
    label->setGeometry(frame.toRect());
    label->setFont(systemFont(fontSize));
    label->setTextColor(color(hex));
    label->setBackgroundColor(QColor());
    return label;
}

// Dynamic property under which setRowText keeps the whole display text, so refitRowText can elide
// it again for a new width.
const char *const kFullTextProperty = "zantoFullText";

// `text` cut at the end to `width`, marked with the same "…" the display
// rule uses (the font's own elision may fall back to dots); a surrogate
// pair is never halved.
QString elideEnd(const QString &text, const QFont &font, double width)
{
    const QFontMetricsF metrics(font);
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    const QString mark = u"\u2026"_s;
    // Binary search for the longest prefix that still fits together with the mark; if not even one
    // character fits, only the mark is returned.
    qsizetype lo = 0;
    qsizetype hi = text.size();
    while (lo < hi) {
        // Rounding up keeps the search moving: with lo = 3 and hi = 4, mid is 4, and either lo
        // becomes 4 or hi becomes 3, so the loop ends. Rounding down would give mid = 3 and loop
        // forever whenever it fits.
        const qsizetype mid = (lo + hi + 1) / 2;
        if (metrics.horizontalAdvance(text.left(mid) + mark) <= width)
            lo = mid;
        else
            hi = mid - 1;
    }
    // A cut right after a high surrogate would leave half a pair, so the cut steps back one more
    // unit.
    if (lo > 0 && text.at(lo - 1).isHighSurrogate())
        --lo;
    return text.left(lo) + mark;
}

// Names and notices come from the group's members: a row shows what fits its
// width, elided at the end, and never lays out more than a row's worth. The
// whole text stays with the label, so a wider page shows more of it.
void setRowText(Label *label, const QString &text)
{
    // The display form, not the raw text, is what gets stored, announced and elided.
    const QString shown = ZantoDisplayText::name(text);
    label->setProperty(kFullTextProperty, shown);
    ZantoPlatform::Accessibility::setWholeText(label, shown);
    label->setText(elideEnd(shown, label->font(), label->width()));
}

// The label's text again for its current width.
void refitRowText(Label *label)
{
    // Labels that were never passed through setRowText carry no property and are left as they are.
    const QVariant full = label->property(kFullTextProperty);
    if (full.isValid())
        label->setText(elideEnd(full.toString(), label->font(), label->width()));
}

} // namespace

ZantoChatSettingViewController::ZantoChatSettingViewController() = default;

ZantoChatSettingViewController::~ZantoChatSettingViewController() = default;

void ZantoChatSettingViewController::dealloc()
{
    // Observers are removed and the member strip's delegate is cleared before base teardown, so
    // neither a notice nor the strip calls back into this controller afterwards.
    unRegisterNotification();
    if (m_memberView)
        m_memberView->setDelegate(nullptr);
    ZantoBaseViewController::dealloc();
}

ZantoSocketServer *ZantoChatSettingViewController::socketServer() const
{
    return ZantoSocketServer::sharedSocketServer();
}

QString ZantoChatSettingViewController::ownId() const
{
    return ZantoRuntimeState::qevUserId();
}

double ZantoChatSettingViewController::pageWidth() const
{
    // The view follows its window; before it has a size the window's is the
    // best guess, and the first resize lays the page out again.
    if (QWidget *root = viewIfLoaded(); root && root->width() > 0)
        return root->width();
    return ZantoPlatform::Application::shared()->mainScreenSize().width();
}

// ---------------------------------------------------------------- lifecycle

void ZantoChatSettingViewController::setNavigationBarStyle()
{
    // Group pages get the white bar with an empty title, since the header shows the group name;
    // one-to-one chats get the common bar with a fixed title.
    ZantoPlatform::NavigationController *nav = navigationController();
    if (!nav)
        return;
    if (m_isGroup) {
        ZantoStyleUtil::setNavigationBarStyleWhite(nav->navigationBar());
        setTitle(QString());
    } else {
        ZantoStyleUtil::setNavigationBarStyleCommon(nav->navigationBar());
        setTitle(u"聊天设置"_s);
    }
}

void ZantoChatSettingViewController::viewDidDisappear(bool animated)
{
    ZantoBaseViewController::viewDidDisappear(animated);
    // Observers are dropped only when the page is popped; a page merely covered by another one
    // keeps listening.
    if (isPopControler())
        unRegisterNotification();
}

void ZantoChatSettingViewController::viewDidLoad()
{
    ZantoBaseViewController::viewDidLoad();
    QWidget *root = view();
    root->setAutoFillBackground(true);
    QPalette pal = root->palette();
    pal.setColor(QPalette::Window, color(u"#f3f5f8"_s));
    root->setPalette(pal);
    // A group page leaves its title empty here; setNavigationBarStyle applies the bar style for
    // either case.
    if (!m_isGroup)
        setTitle(u"聊天设置"_s);

    // initData must run before initSubViews, because the build reads m_showLogController and the
    // cached group. This first build passes rebuild=false and so refreshes nothing. For a group,
    // the reply fetched by loadLocalData rebuilds the page and fills it.
    registerNotification();
    initData();
    initSubViews();
    loadLocalData();
}

void ZantoChatSettingViewController::baseBackButtonClick(QObject *sender)
{
    if (ZantoPlatform::NavigationController *nav = navigationController())
        nav->popViewController(sender != nullptr);
}

void ZantoChatSettingViewController::doBackButtonClickSel(QObject *sender)
{
    baseBackButtonClick(sender);
}

bool ZantoChatSettingViewController::eventFilter(QObject *watched, QEvent *event)
{
    // The filter is installed on the root view and on the header. A root resize stretches the
    // scroll view and lays the rows out again at the new width, then falls through to the base
    // filter.
    if (watched == viewIfLoaded() && event->type() == QEvent::Resize && m_scrollView) {
        m_scrollView->setGeometry(viewIfLoaded()->rect());
        layoutForWidth(pageWidth());
    }
    // Only events that headerTapEvent consumes are stopped here; all others reach the base filter.
    if (m_headView && watched == m_headView && headerTapEvent(event))
        return true;
    return ZantoBaseViewController::eventFilter(watched, event);
}

// ---------------------------------------------------------------- building

void ZantoChatSettingViewController::initData()
{
    // Resets the running build offset before any row is placed.
    m_contentViewsOffsetY = 0;
    m_listImageDataArray.clear();
    // The flag is stored in config, so the log row stays shown or hidden from one opening of the
    // page to the next.
    m_showLogController = ZantoValueCoerce::toBool(ZantoConfigUtil::getValue(ZANTO_CONFIG_SHOW_LOG));
    // Taken from local group data for this user; it may be null, and refreshGroupInfo then shows
    // empty text.
    if (m_isGroup)
        m_groupItem = ZantoGroupDataMng::sharedGroupDataMng()->getGroup(ownId(), m_groupId);
}

void ZantoChatSettingViewController::initSubViews()
{
    // The scroll view must exist first, because the header and the rows are parented to its
    // content view.
    initScrollView();
    if (m_isGroup) {
        initHeadViews();
        initContentViews(false);
    } else {
        initContentViews(true);
    }
}

void ZantoChatSettingViewController::initScrollView()
{
    auto *scroll = new ZantoPlatform::ScrollView(view());
    scroll->setGeometry(view()->rect());
    ZantoStyleUtil::setScrollViewStyle(scroll, ZantoPlatform::EdgeInsets(0, 0, 0, 0));
    // Both the scroll view and its viewport are painted grey, so the gaps between white rows show
    // grey.
    QPalette pal = scroll->palette();
    pal.setColor(QPalette::Window, color(u"#f3f5f8"_s));
    pal.setColor(QPalette::Base, color(u"#f3f5f8"_s));
    scroll->setPalette(pal);
    scroll->setAutoFillBackground(true);
    scroll->viewport()->setPalette(pal);
    scroll->viewport()->setAutoFillBackground(true);
    m_scrollView = scroll;
    // Lets eventFilter see the root view's resizes.
    view()->installEventFilter(this);
}

void ZantoChatSettingViewController::initHeadViews()
{
    const double w = pageWidth();
    auto *head = new QWidget(m_scrollView->contentView());
    // The header sits at the top of the scroll content, so it scrolls away with the rows.
    head->setGeometry(QRectF(0, 0, w, kHeaderHeight).toRect());
    paintWhite(head);
    // Without this attribute no touch events reach the filter, and the two-finger gesture could
    // only be made with Shift and a click.
    head->setAttribute(Qt::WA_AcceptTouchEvents);
    head->installEventFilter(this);
    m_headView = head;

    auto *avatar = new ZantoPlatform::ImageView(head);
    // Centred horizontally: at a width of 375 the 60-pixel avatar starts at x = 157.5.
    avatar->setGeometry(QRectF((w - 60) / 2, 15, 60, 60).toRect());
    avatar->setCornerRadius(6);
    avatar->setContentMode(ZantoPlatform::ImageView::ContentMode::ScaleAspectFill);
    m_headImageView = avatar;

    // The name takes the header's width less its margins; layoutForWidth
    // keeps it so.
    Label *name = makeLabel(head, QRectF(15, 15 + 60 + 10, qMax(0.0, w - 30), 24), 18, u"#333333"_s);
    name->setAlignment(Qt::AlignCenter);
    m_nameLabel = name;
}

bool ZantoChatSettingViewController::headerTapEvent(QEvent *event)
{
    // Two fingers tapping three times; with a mouse, Shift stands for the
    // second finger. A single finger or a plain click never counts, so the
    // log stays hidden from ordinary use.
    bool tap = false;
    if (event->type() == QEvent::TouchEnd) {
        tap = static_cast<QTouchEvent *>(event)->pointCount() == 2;
    } else if (event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        tap = mouse->button() == Qt::LeftButton && (mouse->modifiers() & Qt::ShiftModifier);
    } else if (event->type() == QEvent::TouchBegin) {
        return true; // accept the touch sequence to see its end
    }
    if (!tap)
        return false;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Taps at 0, 300 and 700 ms count 1, 2 and 3 and fire the toggle. A gap over 500 ms starts the
    // count again at 1.
    m_headerTaps = now - m_lastHeaderTapMs <= kHeaderTapIntervalMs ? m_headerTaps + 1 : 1;
    m_lastHeaderTapMs = now;
    if (m_headerTaps >= 3) {
        // The count resets after firing, so a fourth quick tap starts a new sequence.
        m_headerTaps = 0;
        headViewTap();
    }
    return true;
}

void ZantoChatSettingViewController::headViewTap()
{
    // The flag is flipped and saved, then all rows are rebuilt so the log row appears or
    // disappears. Because this is a rebuild, data is refreshed and members are fetched again.
    m_showLogController = !m_showLogController;
    ZantoConfigUtil::setValue(ZANTO_CONFIG_SHOW_LOG, m_showLogController);
    initContentViews(true);
}

Label *ZantoChatSettingViewController::getLeftLable(QWidget *view, const QString &title)
{
    // Titles use a fixed column from x = 15 to 165; the value column of text rows starts right
    // after it.
    Label *label = makeLabel(view, QRectF(15, 0, 150, kRowHeight), 17, u"#333333"_s);
    label->setText(title);
    return label;
}

QWidget *ZantoChatSettingViewController::getRightView(QWidget *view, const QRectF &frame, int tag, bool showMore)
{
    Q_UNUSED(tag);
    // Spans from x = 165 to 15 pixels short of the right edge. The tag is not used.
    auto *right = new QWidget(view);
    right->setGeometry(frame.toRect());
    if (showMore) {
        // The 8×13 arrow is pinned to the right edge and centred: (49 − 13) / 2 = 18. Its object
        // name lets addContentItem find it for later layout.
        auto *arrow = new ZantoPlatform::ImageView(ZantoPlatform::BundleImage::named(u"icon_arrowright"_s), right);
        arrow->setObjectName(u"arrow"_s);
        arrow->setGeometry(QRectF(frame.width() - 8, (kRowHeight - 13) / 2, 8, 13).toRect());
    }
    return right;
}

void ZantoChatSettingViewController::makeTappable(QWidget *row, int tag)
{
    auto *tap = new ZantoPlatform::TapGestureRecognizer(row);
    // Pointer taps and accessibility presses both reach contentViewClick with the same tag.
    connect(tap, &ZantoPlatform::TapGestureRecognizer::tapped, this, [this, tag] { contentViewClick(tag); });
    ZantoPlatform::Accessibility::makePressable(row, [this, tag] { contentViewClick(tag); });
}

Label *ZantoChatSettingViewController::addContentItem(int tag, const QString &title, const QString &content,
                                                      bool showMore, const QString &contentColorStr)
{
    const double w = m_layoutWidth;
    auto *row = new QWidget(m_contentView);
    row->setGeometry(QRectF(0, m_contentViewsOffsetY, w, kRowHeight).toRect());
    paintWhite(row);
    makeTappable(row, tag);
    Label *titleLabel = getLeftLable(row, title);
    QWidget *right = getRightView(row, QRectF(165, 0, qMax(0.0, w - 180), kRowHeight), tag, showMore);
    // At a width of 375 the value gets 195 pixels, or 177 when an arrow takes the last 18.
    const double valueWidth = qMax(0.0, showMore ? w - 180 - 18 : w - 180);
    Label *value = makeLabel(right, QRectF(0, 0, valueWidth, kRowHeight), 15,
                             contentColorStr.isEmpty() ? u"#666666"_s : contentColorStr);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setRowText(value, content);
    // Recording the arrow here lets layoutForWidth choose the same value width this build used.
    m_rows.append({row, right, right->findChild<QWidget *>(u"arrow"_s), titleLabel, value, nullptr});
    m_contentViewsOffsetY += kRowHeight;
    // Text rows are entered in all three maps; valueLabel and rowHasArrow work only for these
    // rows.
    m_items.insert(tag, row);
    m_valueLabels.insert(tag, value);
    m_arrows.insert(tag, showMore);
    return value;
}

QWidget *ZantoChatSettingViewController::addContentItem(int tag, const QString &title, const QString &imageViewStr,
                                                        bool isUserActivity, bool isToQevUserInfo)
{
    const double w = m_layoutWidth;
    auto *row = new QWidget(m_contentView);
    row->setGeometry(QRectF(0, m_contentViewsOffsetY, w, kRowHeight).toRect());
    paintWhite(row);
    // The row responds to taps only when isUserActivity is set.
    if (isUserActivity)
        makeTappable(row, tag);
    ZantoAvatarView *avatar = nullptr;
    // A peer avatar is 36 pixels, loaded from a URL, with the name given to the avatar view.
    // Otherwise a 22-pixel local image is named by imageViewStr, as the create-group row does.
    if (isToQevUserInfo) {
        avatar = new ZantoAvatarView(QRectF(12, 6.5, 36, 36).toRect(), row);
        avatar->setImageUrl(imageViewStr);
        avatar->setNameText(title);
        avatar->setCornerRadius(6);
    } else {
        avatar = new ZantoAvatarView(QRectF(19, 13.5, 22, 22).toRect(), row);
        avatar->setLocal(true);
        avatar->setImageUrl(imageViewStr);
    }
    avatar->showAvatar();
    // A name takes the row up to its right margin.
    Label *label = makeLabel(row, QRectF(60, 0, qMax(0.0, w - 75), kRowHeight), 17, u"#333333"_s);
    setRowText(label, title);
    // A title with no right view marks this row kind for layoutForWidth, which stretches the title
    // to w − 75.
    m_rows.append({row, nullptr, nullptr, label, nullptr, nullptr});
    m_contentViewsOffsetY += kRowHeight;
    m_items.insert(tag, row);
    return row;
}

ZantoPlatform::Switch *ZantoChatSettingViewController::addSwitchItemView(int tag, const QString &title, bool on)
{
    const double w = m_layoutWidth;
    auto *row = new QWidget(m_contentView);
    row->setGeometry(QRectF(0, m_contentViewsOffsetY, w, kRowHeight).toRect());
    paintWhite(row);
    auto *sw = new ZantoPlatform::Switch(row);
    sw->setOnTintColor(color(u"#20abfe"_s));
    // The state is set before the signal is connected, so building the row does not call
    // switchViewClick.
    sw->setOn(on);
    sw->setProperty("tag", tag);
    const QSize size = sw->sizeHint();
    // Right-aligned with a 15-pixel margin and centred vertically by its preferred size; the title
    // fills up to 5 pixels before it.
    sw->setGeometry(QRectF(w - 15 - size.width(), (kRowHeight - size.height()) / 2, size.width(), size.height())
                        .toRect());
    Label *label = makeLabel(row, QRectF(15, 0, qMax(0.0, w - 15 - size.width() - 5 - 15), kRowHeight), 17,
                             u"#333333"_s);
    label->setText(title);
    sw->setAccessibleName(title);
    // The handler gets the switch itself and can read its "tag" property.
    connect(sw, &ZantoPlatform::Switch::valueChanged, this, [this, sw](bool) { switchViewClick(sw); });
    m_rows.append({row, nullptr, nullptr, label, nullptr, sw});
    m_contentViewsOffsetY += kRowHeight;
    // The map holds the switch, not the row, so switchView's cast succeeds and itemView returns
    // the switch for these tags.
    m_items.insert(tag, sw);
    return sw;
}

void ZantoChatSettingViewController::addLineItem()
{
    addLineItem(15);
}

void ZantoChatSettingViewController::addLineItem(double inset)
{
    const double w = m_layoutWidth;
    // Drawn half a pixel above the current offset, so it lies on the bottom edge of the row above.
    // The offset does not advance.
    QWidget *line = ZantoStyleUtil::drawLine(
        m_contentView, QRectF(inset, m_contentViewsOffsetY - 0.5, qMax(0.0, w - inset), 0.5), color(u"#eeeeee"_s));
    // Raised so a row's white fill cannot cover it.
    line->raise();
    m_lines.append({line, inset});
}

QWidget *ZantoChatSettingViewController::addButtonItem(const QString &title, int tag)
{
    auto *button = new ZantoPlatform::Button(m_contentView);
    // Full width; layoutForWidth only widens it, since its parts hold nothing but the button.
    button->setGeometry(QRectF(0, m_contentViewsOffsetY, m_layoutWidth, kButtonHeight).toRect());
    button->setBackgroundColor(Qt::white);
    button->setTitle(title);
    button->setTitleColor(color(u"#ff3b30"_s));
    button->setFont(systemFont(17));
    button->setProperty("tag", tag);
    connect(button, &ZantoPlatform::Button::touchUpInside, this, [this, tag] { buttonClick(tag); });
    m_contentViewsOffsetY += kButtonHeight;
    m_rows.append({button, nullptr, nullptr, nullptr, nullptr, nullptr});
    m_items.insert(tag, button);
    return button;
}

void ZantoChatSettingViewController::initContentViews(bool rebuild)
{
    m_contentViewsOffsetY = 0;
    const double w = pageWidth();
    m_layoutWidth = w;
    const double top = m_isGroup ? kContentTop : 0;
    // A rebuild deletes every direct child, including the member band and strip. The strip's
    // delegate is cleared first.
    if (m_contentView && rebuild) {
        if (m_memberView)
            m_memberView->setDelegate(nullptr);
        const QList<QWidget *> children = m_contentView->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
        for (QWidget *child : children)
            delete child;
    } else if (!m_contentView) {
        auto *content = new QWidget(m_scrollView->contentView());
        content->setGeometry(QRectF(0, top, w, 0).toRect());
        m_contentView = content;
    }
    // All maps and part lists start empty on each build, so no lookup returns a deleted widget
    // from the previous build.
    m_items.clear();
    m_valueLabels.clear();
    m_arrows.clear();
    m_rows.clear();
    m_lines.clear();
    // Counts every build, first and rebuilds alike.
    ++m_buildCount;

    const ZantoGroupAuthConfig &auth = m_groupAuthConfig;
    if (m_isGroup) {
        addContentItem(MemberRow, u"群成员"_s, u"0人"_s, true);
        auto *band = new QWidget(m_contentView);
        // A 75-pixel white band holds the 50-pixel member strip at y = 5; advancing 85 leaves a
        // 10-pixel grey gap below it.
        band->setGeometry(QRectF(0, m_contentViewsOffsetY, w, 75).toRect());
        paintWhite(band);
        m_memberBand = band;
        auto *strip = new ZantoMemberView(QRectF(15, 5, qMax(0.0, w - 30), 50), band);
        strip->setMemberViewStyle(0);
        strip->setDelegate(this);
        m_memberView = strip;
        m_contentViewsOffsetY += 85;
        addContentItem(NameRow, u"群名称"_s, QString(), auth.canModifyGroupName);
        addLineItem();
        addContentItem(NoticeRow, u"群公告"_s, u"未设置"_s, auth.canModifyGroupNotice);
        // The manager row appears when any one of the three rights is enabled.
        if (auth.enableGroupManager || auth.enableGroupChatAllow || auth.enableGroupTransfer) {
            addLineItem();
            addContentItem(ManagerRow, u"群管理"_s, QString(), true);
        }
        // What the platform still keeps of the conversation.
        addLineItem();
        addContentItem(HistoryRow, u"聊天记录"_s, QString(), true);
        // What this device keeps of it, by its text.
        addLineItem();
        addContentItem(SearchRow, u"查找聊天记录"_s, QString(), true);
        m_contentViewsOffsetY += 10;
        addSwitchItemView(TopSwitch, u"置顶聊天"_s, false);
        addLineItem();
        addSwitchItemView(SilentSwitch, u"消息免打扰"_s, false);
        if (m_showLogController) {
            m_contentViewsOffsetY += 10;
            addContentItem(LogRow, u"查看日志"_s, QString(), false);
        }
        m_contentViewsOffsetY += 10;
        if (auth.enableGroupExit)
            addButtonItem(u"退出群聊"_s, ExitButton);
        // A divider goes between the two buttons only when both are shown.
        if (auth.enableGroupExit && auth.enableGroupDestroy)
            addLineItem();
        if (auth.enableGroupDestroy)
            addButtonItem(u"解散群聊"_s, DestroyButton);
    } else {
        addContentItem(UserRow, m_toQevUserNickname, m_toQevUserLogo, true, true);
        const ZantoParamConfig &config = socketServer()->pramaConfig();
        // The create-group row is shown only when creating groups is allowed and
        // addGroupMemberType is 0; a divider inset by 60 lines up with the row text.
        if (config.allowCreatGroupChat && config.addGroupMemberType == 0) {
            addLineItem(60);
            addContentItem(CreateGroupRow, u"发起群聊"_s, u"icon_add_sel"_s, true, false);
        }
        m_contentViewsOffsetY += 10;
        addContentItem(HistoryRow, u"聊天记录"_s, QString(), true);
        addLineItem();
        addContentItem(SearchRow, u"查找聊天记录"_s, QString(), true);
        m_contentViewsOffsetY += 10;
        addSwitchItemView(TopSwitch, u"置顶聊天"_s, false);
        addLineItem();
        addSwitchItemView(SilentSwitch, u"消息免打扰"_s, false);
    }

    // The final offset is the content height. A one-to-one page without the create row comes to
    // 49+10+49+49+10+49+49 = 265, so the scroll content is 287.5 with the 22.5 bottom pad.
    const double height = m_contentViewsOffsetY;
    m_contentView->setGeometry(QRectF(0, top, w, height).toRect());
    const QList<QWidget *> children = m_contentView->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    // Widgets added to a parent that is already visible stay hidden until shown, which matters on
    // every rebuild.
    for (QWidget *child : children)
        child->show();
    m_scrollView->setContentSize(QSizeF(w, top + height + 22.5));

    // Only rebuilds fill in data; the first build keeps its placeholders until the group reply
    // arrives.
    if (rebuild) {
        if (m_isGroup) {
            refreshGroupInfo();
            getGroupMemberInfToServer();
        } else {
            refreshSingleChatInfo();
        }
    }
}

void ZantoChatSettingViewController::layoutForWidth(double w)
{
    // Nothing happens before the rows exist, for a width of zero or less, or when the width is
    // unchanged, so repeated resize events cost nothing.
    if (!m_contentView || w <= 0 || w == m_layoutWidth)
        return;
    m_layoutWidth = w;
    if (m_headView) {
        m_headView->resize(int(w), int(kHeaderHeight));
        if (m_headImageView)
            m_headImageView->move(QPointF((w - 60) / 2, 15).toPoint());
        if (m_nameLabel) {
            m_nameLabel->setGeometry(QRectF(15, 15 + 60 + 10, qMax(0.0, w - 30), 24).toRect());
            refitRowText(m_nameLabel);
        }
    }
    m_contentView->resize(int(w), m_contentView->height());
    // Rows are resized in place, and the row kind is read from which parts are set.
    for (const RowParts &parts : std::as_const(m_rows)) {
        if (!parts.row)
            continue;
        parts.row->resize(int(w), parts.row->height());
        if (parts.right) {
            parts.right->setGeometry(QRectF(165, 0, qMax(0.0, w - 180), kRowHeight).toRect());
            if (parts.arrow)
                parts.arrow->move(parts.right->width() - parts.arrow->width(), parts.arrow->y());
        }
        if (parts.value) {
            // The same 18-pixel allowance for the arrow as at build time.
            parts.value->resize(int(qMax(0.0, parts.arrow ? w - 180 - 18 : w - 180)), parts.value->height());
            refitRowText(parts.value);
        }
        if (parts.sw) {
            const QSize size = parts.sw->size();
            parts.sw->move(int(w - 15 - size.width()), parts.sw->y());
            if (parts.title)
                parts.title->resize(int(qMax(0.0, w - 15 - size.width() - 5 - 15)), parts.title->height());
        } else if (parts.title && !parts.right) {
            parts.title->resize(int(qMax(0.0, w - 75)), parts.title->height());
            refitRowText(parts.title);
        }
    }
    for (const LineParts &line : std::as_const(m_lines)) {
        if (line.line)
            line.line->setGeometry(int(line.inset), line.line->y(), int(qMax(0.0, w - line.inset)),
                                   line.line->height());
    }
    if (m_memberBand)
        m_memberBand->resize(int(w), m_memberBand->height());
    if (m_memberView) {
        m_memberView->resize(int(qMax(0.0, w - 30)), m_memberView->height());
        // The strip is refilled only when members are known and the column count for the new width
        // differs from m_stripColumns.
        if (!m_groupMembers.isEmpty() && ZantoMemberView::columnsForWidth(w - 30) != m_stripColumns)
            fillMemberStrip(false);
    }
    // Rows keep their heights, so only the content width changes.
    m_scrollView->setContentSize(QSizeF(w, m_scrollView->contentSize().height()));
}

void ZantoChatSettingViewController::refreshGroupInfo()
{
    // With no group loaded, all three are empty: the default image and empty names are shown, and
    // the notice shows its placeholder.
    const QString logo = m_groupItem ? m_groupItem->logo : QString();
    const QString name = m_groupItem ? m_groupItem->name : QString();
    const QString brief = m_groupItem ? m_groupItem->brief : QString();
    if (m_headImageView)
        ZantoWebImage::setImageWithURL(m_headImageView, QUrl(logo),
                                       ZantoPlatform::BundleImage::named(u"img_class_default"_s));
    if (m_nameLabel)
        setRowText(m_nameLabel, name);
    if (Label *label = valueLabel(NameRow))
        setRowText(label, name);
    if (Label *label = valueLabel(NoticeRow))
        setRowText(label, brief.isEmpty() ? u"未设置"_s : brief);
    // A negative shown count leaves the "0人" placeholder in place.
    if (m_shownMemberNum >= 0 && valueLabel(MemberRow))
        valueLabel(MemberRow)->setText(u"%1人"_s.arg(m_shownMemberNum));
    // Group pages also sync their switches here.
    refreshSingleChatInfo();
}

void ZantoChatSettingViewController::refreshSingleChatInfo()
{
    // Each switch follows the socket server's state for this chat id; a missing switch is skipped.
    if (ZantoPlatform::Switch *top = switchView(TopSwitch))
        top->setOn(socketServer()->isChatTop(m_chatId));
    if (ZantoPlatform::Switch *silent = switchView(SilentSwitch))
        silent->setOn(socketServer()->isChatSilent(m_chatId));
}

void ZantoChatSettingViewController::loadLocalData()
{
    // A one-to-one page fetches nothing here.
    if (m_isGroup)
        getGroupInfoToServer();
}

void ZantoChatSettingViewController::getGroupInfoToServer()
{
    // If the controller is destroyed before the reply arrives, the callback does nothing.
    const QPointer<ZantoChatSettingViewController> self(this);
    ZantoHttpRequestUtil::getGroupInfoToServer(
        m_groupId, true, m_chatId, true, [self](bool success, const ZantoGroupDataPtr &group, bool) {
            if (!self)
                return;
            // On failure the group is cleared, so the page shows the empty state rather than stale
            // data. The rebuild also refetches members.
            self->m_groupItem = success ? group : nullptr;
            self->initContentViews(true);
        });
}

void ZantoChatSettingViewController::getGroupMemberInfToServer()
{
    const QPointer<ZantoChatSettingViewController> self(this);
    ZantoHttpRequestUtil::sharedHttpRequestUtil()->getGroupMembers(
        m_groupId, true, [self](const std::optional<ZantoGroupMemberDataList> &members) {
            // A failed fetch arrives as nullopt and is ignored, so the current strip stays.
            if (self && members)
                self->refreshGroupmember(*members);
        });
}

// ---------------------------------------------------------------- inspection

QWidget *ZantoChatSettingViewController::itemView(int tag) const
{
    // Returns null for an unknown tag or a deleted widget.
    return m_items.value(tag).data();
}

Label *ZantoChatSettingViewController::valueLabel(int tag) const
{
    return m_valueLabels.value(tag).data();
}

bool ZantoChatSettingViewController::rowHasArrow(int tag) const
{
    // False both for tags without an arrow and for tags that were never built.
    return m_arrows.value(tag, false);
}

ZantoPlatform::Switch *ZantoChatSettingViewController::switchView(int tag) const
{
    // Null unless the tag maps to a switch.
    return qobject_cast<ZantoPlatform::Switch *>(m_items.value(tag).data());
}

// ---------------------------------------------------------------- notifications

void ZantoChatSettingViewController::registerNotification()
{
    // Earlier observers are removed first, so a second call does not deliver each notice twice.
    unRegisterNotification();
    NotificationCenter &center = NotificationCenter::defaultCenter();
    const auto add = [this, &center](QLatin1StringView name, void (ZantoChatSettingViewController::*handler)(
                                                                  const ZantoPlatform::Notification &)) {
        // Each token is kept so unRegisterNotification can remove exactly these observers.
        m_observers.append(center.addObserver(name, this, [this, handler](const ZantoPlatform::Notification &n) {
            (this->*handler)(n);
        }));
    };
    add(ZantoGroupInfoChangedNotification, &ZantoChatSettingViewController::onReceiveGroupInfoChangedNotification);
    add(ZantoGroupAuthChangedNotification, &ZantoChatSettingViewController::onReceiveGroupAuthChangedNotification);
    add(ZantoGroupMemberChangedNotification,
        &ZantoChatSettingViewController::onReceiveGroupMemberChangedNotification);
}

void ZantoChatSettingViewController::unRegisterNotification()
{
    NotificationCenter &center = NotificationCenter::defaultCenter();
    for (NotificationCenter::Token token : std::as_const(m_observers))
        center.removeObserver(token);
    // The list is emptied, so later calls do nothing.
    m_observers.clear();
}

namespace {

// The notice's object when it is about `groupId`.
std::optional<QVariantMap> aboutGroup(const ZantoPlatform::Notification &notification, const QString &groupId)
{
    // Notices whose object is not a map are ignored.
    if (notification.object.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap info = notification.object.toMap();
    // An empty group id, as on a one-to-one page, never matches. The id is coerced to text, so a
    // numeric id in the notice still compares equal.
    if (groupId.isEmpty() || ZantoValueCoerce::toText(info.value(u"groupId"_s)) != groupId)
        return std::nullopt;
    return info;
}

} // namespace

void ZantoChatSettingViewController::onReceiveGroupInfoChangedNotification(const ZantoPlatform::Notification &n)
{
    if (!aboutGroup(n, m_groupId))
        return;
    // The fetch runs a second later, and the timer is dropped if the controller is destroyed
    // first. Each notice within that second schedules its own fetch.
    QTimer::singleShot(1000, this, [this] { getGroupInfoToServer(); });
}

void ZantoChatSettingViewController::onReceiveGroupAuthChangedNotification(const ZantoPlatform::Notification &n)
{
    const std::optional<QVariantMap> info = aboutGroup(n, m_groupId);
    if (!info)
        return;
    const QVariant auth = info->value(u"groupAuth"_s);
    // The rights may arrive as a typed config or as a plain map; anything else is ignored without
    // a rebuild.
    if (auth.metaType() == QMetaType::fromType<ZantoGroupAuthConfig>())
        m_groupAuthConfig = auth.value<ZantoGroupAuthConfig>();
    else if (auth.typeId() == QMetaType::QVariantMap)
        m_groupAuthConfig = ZantoGroupAuthConfig::fromRights(auth.toMap());
    else
        return;
    // The rebuild shows or hides the rows and buttons that depend on the new rights.
    initContentViews(true);
}

void ZantoChatSettingViewController::onReceiveGroupMemberChangedNotification(const ZantoPlatform::Notification &n)
{
    if (!aboutGroup(n, m_groupId))
        return;
    // A member change refetches only the members, not the group info.
    getGroupMemberInfToServer();
}
