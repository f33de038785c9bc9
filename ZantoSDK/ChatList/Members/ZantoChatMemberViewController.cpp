/*
 * A group member list screen whose modes are set up by initNavBar from m_fromType and
 * m_isSelectUser. Each mode gets a button tag that the rest of the screen switches on:
 * administrators, muting, new owner, @ mentions, the plain list and member removal. Loading is a
 * chain of callbacks: members, then their user data, then the mute state in the mute modes. It
 * ends in groupMemberDataPackage, which fills m_resultMap with sections ordered by m_indexTitles.
 * In picking modes toggleSelection keeps m_innerSelectDict and m_selectOrder in step, and the bar
 * button sends the picks to the operations and to m_selectCompleteBlock. Notifications from other
 * screens reload the list for the same group.
 */
#include "ChatList/Members/ZantoChatMemberViewController.h"

#include "ChatList/Members/ZantoGroupMemberSort.h"
#include "ChatList/Members/ZantoGroupMemberTableViewCell.h"
#include "Core/ZantoCommonUtil.h"
#include "Core/ZantoLog.h"
#include "Core/ZantoStringUtil.h"
#include "Core/ZantoValueCoerce.h"
#include "Databases/ZantoGroupDataMng.h"
#include "Engine/ZantoEngineNotifications.h"
#include "Engine/ZantoSocketServer.h"
#include "Engine/ZantoSocketServerDelegate.h"
#include "Platform/UIKit/AlertController.h"
#include "Platform/UIKit/Accessibility.h"
#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/BarButtonItem.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/Font.h"
#include "Platform/UIKit/ImageView.h"
#include "Platform/UIKit/Label.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/NavigationItem.h"
#include "Platform/UIKit/Switch.h"
#include "Platform/UIKit/TableView.h"
#include "Platform/UIKit/TapGestureRecognizer.h"
#include "Widgets/ZantoColorRGB.h"
#include "Widgets/ZantoCommonUtilUI.h"
#include "Widgets/ZantoImageBundle.h"
#include "Widgets/ZantoPromptView.h"
#include "Widgets/ZantoScreenRoutes.h"
#include "Widgets/ZantoStyleUtil.h"
#include "Widgets/ZantoToast.h"

#include <QtCore/QSet>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::Button;
using ZantoPlatform::IndexPath;
using ZantoPlatform::Label;
using ZantoPlatform::TableView;
using ZantoPlatform::TableViewCell;

namespace {

// Row and header heights in points, shared by the table, the cells, the header views and the
// footer rows.
constexpr double kRowHeight = 55;
constexpr double kHeaderHeight = 31;
// As the bar buttons' tap throttle: a row acts once per tap.
constexpr qint64 kRowActionIntervalMs = 1000;

// Parses a Latin-1 hex colour string with zanto_colorWithString.
QColor color(const char *hex)
{
    return zanto_colorWithString(QString::fromLatin1(hex));
}

// A plain coloured area (painted: the table's style would override a palette).
class SolidView : public QWidget
{
public:
    SolidView(QWidget *parent, const QColor &background) : QWidget(parent), m_background(background) {}

protected:
    // Fills its whole rect with the stored colour on each paint. Child widgets paint on top.
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), m_background); }

private:
    QColor m_background;
};

QWidget *solidView(QWidget *parent, const QColor &background)
{
    return new SolidView(parent, background);
}

// A label with the system font at the given point size and the given text colour. Its background
// is set to a default-constructed QColor.
Label *makeLabel(QWidget *parent, const QString &text, double points, const char *hex)
{
    auto *label = new Label(text, parent);
    label->setFont(ZantoPlatform::systemFont(points));
    label->setTextColor(color(hex));
    label->setBackgroundColor(QColor());
    return label;
}

// A white footer row that calls back when tapped.
class ActionRow final : public SolidView
{
public:
    ActionRow(QWidget *parent, std::function<void()> tapped)
        : SolidView(parent, Qt::white), m_tapped(std::move(tapped))
    {
    }

protected:
    // The base handler runs first. The callback fires only when the release lands inside the row,
    // so a press dragged off the row does nothing.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        QWidget::mouseReleaseEvent(event);
        if (m_tapped && rect().contains(event->position().toPoint()))
            m_tapped();
    }

private:
    std::function<void()> m_tapped;
};

} // namespace

ZantoChatMemberViewController::ZantoChatMemberViewController() = default;

ZantoChatMemberViewController::~ZantoChatMemberViewController() = default;

// Observers are removed first so that no notification reaches the screen as it goes. The close
// block is moved out and cleared before it is called, so it runs at most once. It receives
// m_completed, which only setSelectComplete and setSingleSelectComplete set.
void ZantoChatMemberViewController::dealloc()
{
    unRegisterNotification();
    if (m_closeBlock) {
        CloseBlock block = std::move(m_closeBlock);
        m_closeBlock = nullptr;
        block(m_completed);
    }
    ZantoBaseViewController::dealloc();
}

ZantoSocketServer *ZantoChatMemberViewController::socketServer() const
{
    return ZantoSocketServer::sharedSocketServer();
}

// The user's platform id, compared with member ids to find the user's own row.
QString ZantoChatMemberViewController::ownId() const
{
    return socketServer()->qevUserId();
}

// In the mute modes (102 and 103), the already chosen members are the cached item's muted ids
// rather than m_selectedList. With no item loaded that list is empty.
QStringList ZantoChatMemberViewController::selectedList() const
{
    if (m_buttonTag == 102 || m_buttonTag == 103)
        return m_innerGroupForbiddenItem ? m_innerGroupForbiddenItem->forbiddenUserIds : QStringList();
    return m_selectedList;
}

// ------------------------------------------------------------------ set-up

void ZantoChatMemberViewController::viewDidLoad()
{
    // Notifications are registered first. Then come data and the nav bar, which set m_buttonTag
    // and m_action, then the subviews, whose footer needs both. Loading comes last because it uses
    // the tag to choose the mute path.
    ZantoBaseViewController::viewDidLoad();
    QWidget *root = view();
    root->setAutoFillBackground(true);
    QPalette pal = root->palette();
    pal.setColor(QPalette::Window, color("#f3f5f8"));
    root->setPalette(pal);
    registerNotification();
    initData();
    initNavBar();
    initSubviews();
    loadLocalData();
}

void ZantoChatMemberViewController::viewDidDisappear(bool animated)
{
    ZantoBaseViewController::viewDidDisappear(animated);
    // Observers are dropped only when this screen is popped. When it is only covered by a pushed
    // picker, it keeps listening, so the picker's reload notices still reach it.
    if (isPopControler())
        unRegisterNotification();
}

void ZantoChatMemberViewController::initData()
{
    m_indexTitles.clear();
    m_resultMap.clear();
    clearSelection();
    // May be null. removeGroupMember then skips the member count correction.
    m_groupItem = ZantoGroupDataMng::sharedGroupDataMng()->getGroup(ownId(), m_groupId);
}

void ZantoChatMemberViewController::initNavBar()
{
    // Every mode flag is reset before the switch. completeButtonClick runs this again for tag 109
    // after turning on picking, and flags from the first mode would otherwise stay.
    m_rightButtonName = u"确认"_s;
    m_action = false;
    m_actionLabelText.clear();
    m_actionButtonText.clear();
    m_showSelf = false;
    m_showAdmin = false;
    m_showManager = true;
    m_showNormal = true;
    m_showAtAll = false;
    m_showIndexTitle = true;
    m_barButtonItem = nullptr;
    // The old bar button is removed. A new one is added below only for the chosen kind.
    navigationItem()->setRightBarButtonItem(nullptr);

    QString title;
    enum class Right { None, Confirm, Text, Image } right = Right::None;
    QString rightText;
    switch (m_fromType) {
    case 1:
        if (!m_isSelectUser) {
            m_buttonTag = 101;
            title = u"群管理员"_s;
            m_action = true;
            m_actionLabelText = u"添加群管理员"_s;
            m_actionButtonText = u"移除"_s;
            m_showSelf = true;
            m_showNormal = false;
            m_showIndexTitle = false;
        } else {
            m_buttonTag = 100;
            title = u"添加群管理员"_s;
            right = Right::Confirm;
            m_showManager = false;
        }
        break;
    case 2:
        if (!m_isSelectUser) {
            m_buttonTag = 103;
            title = u"设置群内禁言"_s;
            m_action = true;
            m_actionLabelText = u"添加禁言成员"_s;
            m_actionButtonText = u"解禁"_s;
            m_showSelf = true;
            m_showManager = false;
            m_showIndexTitle = false;
        } else {
            m_buttonTag = 102;
            title = u"添加禁言成员"_s;
            right = Right::Confirm;
            m_showManager = false;
        }
        break;
    case 3:
        if (!m_isSelectUser) {
            m_buttonTag = 104;
            title = u"选择新群主"_s;
        } else {
            // Picking in fromType 3 gives tag 0, with no title and no bar button.
            m_buttonTag = 0;
        }
        break;
    case 4:
        title = u"请选择要@的人"_s;
        m_showAdmin = true;
        // Without picking this is tag 109, where one tap picks a single member and the @all row
        // may show. Its text button turns the screen into tag 108, multi-pick with a confirm
        // count.
        if (!m_isSelectUser) {
            m_buttonTag = 109;
            right = Right::Text;
            rightText = u"多选"_s;
            m_showAtAll = true;
        } else {
            m_buttonTag = 108;
            right = Right::Confirm;
        }
        break;
    default:
        if (!m_isSelectUser) {
            m_buttonTag = 110;
            title = u"群成员"_s;
            right = Right::Image;
            m_showSelf = true;
            m_showAdmin = true;
        } else {
            m_buttonTag = 106;
            title = u"删除成员"_s;
            right = Right::Confirm;
            // The administrators' section is shown in the removal picker only when the user is an
            // administrator.
            m_showManager = m_isSelfAdmin;
            m_showAdmin = false;
        }
        break;
    }
    if (!title.isEmpty())
        setTitle(title);
    switch (right) {
    case Right::Confirm:
        initRightNavBarWithNum();
        break;
    case Right::Text:
        initRightNavBarWithTtitle(rightText);
        break;
    case Right::Image: {
        const QString image = getButtonImage();
        if (!image.isEmpty())
            initRightNavBarWithImage(image);
        break;
    }
    case Right::None:
        break;
    }
}

// An empty result means there is no button. Both initNavBar and onGroupAuthChanged check for this.
QString ZantoChatMemberViewController::getButtonImage() const
{
    const bool add = m_groupAuthConfig.canAddGroupMember;
    const bool remove = m_groupAuthConfig.canRemoveGroupMember;
    if (add && remove)
        return u"icon_navigation_more"_s;
    if (add)
        return u"icon_user_contact_add"_s;
    if (remove)
        return u"icon_user_contact_delete"_s;
    return QString();
}

void ZantoChatMemberViewController::initRightNavBarWithTtitle(const QString &title)
{
    initRightNavBar(title, QString());
}

void ZantoChatMemberViewController::initRightNavBarWithImage(const QString &image)
{
    initRightNavBar(QString(), image);
}

void ZantoChatMemberViewController::initRightNavBar(const QString &title, const QString &buttonImage)
{
    const QPointer<ZantoChatMemberViewController> self(this);
    ZantoStyleUtil::addBarButton(
        this, title, buttonImage,
        [self](QObject *) {
            if (self)
                self->completeButtonClick();
        },
        1);
}

void ZantoChatMemberViewController::initRightNavBarWithNum()
{
    const QPointer<ZantoChatMemberViewController> self(this);
    // The item is kept so changeCompleteNum can retitle it as picks change.
    m_barButtonItem = ZantoStyleUtil::addBarButton(
        this, m_rightButtonName, QString(),
        [self](QObject *) {
            if (self)
                self->completeButtonClick();
        },
        1);
    changeCompleteNum();
}

// For 3 picks the title reads 确认(3), and for 120 it reads 确认(99+). With none, the plain name
// shows, pale and disabled.
void ZantoChatMemberViewController::changeCompleteNum()
{
    if (!m_barButtonItem)
        return;
    auto *button = qobject_cast<Button *>(m_barButtonItem->customView());
    if (!button)
        return;
    const qsizetype count = m_selectOrder.size();
    QString title = m_rightButtonName;
    if (count >= 1) {
        const QString number = count > 99 ? u"99+"_s : QString::number(count);
        title = m_rightButtonName + u'(' + number + u')';
        button->setTitleColor(color("#20abfe"), Button::Normal);
        button->setEnabled(true);
    } else {
        // Pale and inert while nothing is chosen (alpha 0.6 on the colour).
        QColor pale = color("#a2dcff");
        pale.setAlphaF(0.6);
        button->setTitleColor(pale, Button::Normal);
        button->setTitleColor(pale, Button::Disabled);
        button->setEnabled(false);
    }
    button->setTitle(title, Button::Normal);
    // The button is resized to the text width, measured within 200 by 30 and rounded up, with a
    // fixed height of 30.
    const QSizeF size = ZantoStyleUtil::getTextSize(title, button->font(), QSizeF(200, 30));
    button->resize(int(std::ceil(size.width())), 30);
    m_barButtonItem->setTitle(title);
}

void ZantoChatMemberViewController::initSubviews()
{
    ZantoPlatform::Application *app = ZantoPlatform::Application::shared();
    const QSizeF screen = app->mainScreenSize();
    // The usable height is the screen height minus the status bar and 44 points.
    const double height = screen.height() - (app->statusBarHeight() + 44);

    m_emptyDataView = new ZantoPromptView(height, view());
    m_emptyDataView->setPrompt(u"暂无成员"_s);
    // Stays hidden until refresh finds nothing to list.
    m_emptyDataView->hide();

    auto *table = new TableView(view(), TableView::Style::Plain);
    table->setAccessibleName(u"群成员"_s);
    table->setGeometry(QRectF(0, 0, screen.width(), height).toRect());
    ZantoStyleUtil::setTableViewStyle(table);
    table->setSeparatorStyle(TableView::SeparatorStyle::None);
    table->setBackgroundColor(color("#f3f5f8"));
    table->setSectionIndexColor(color("#888888"));
    table->setSectionIndexTrackingBackgroundColor(color("#d1d1d1"));
    table->setSectionIndexBackgroundColor(Qt::transparent);
    table->setRowHeight(kRowHeight);
    table->setDataSource(this);
    table->setDelegate(this);
    connect(table, &TableView::sectionIndexTitleSelected, this,
            [this](const QString &title, int) { ZantoToast::showTips(view(), title); });
    m_chatMemberTableView = table;
    addTableFooter();
}

void ZantoChatMemberViewController::viewDidLayoutSubviews()
{
    ZantoBaseViewController::viewDidLayoutSubviews();
    QWidget *root = viewIfLoaded();
    // Layout can run before the view has a size. A zero size would make the footer zero wide.
    if (!root || !m_chatMemberTableView || root->width() <= 0 || root->height() <= 0)
        return;
    // Measured before setGeometry changes the table's width.
    const bool widthChanged = m_chatMemberTableView->width() != root->width();
    m_chatMemberTableView->setGeometry(root->rect());
    if (m_emptyDataView)
        m_emptyDataView->resize(root->width(), m_emptyDataView->height());
    // The footer's rows are laid out for one width: made again for the new one.
    if (widthChanged)
        addTableFooter();
}

void ZantoChatMemberViewController::addTableFooter()
{
    // Only the administrator and mute lists (with m_action set) get a footer.
    if (!m_action || !m_chatMemberTableView)
        return;
    // Before layout the table can have no width yet, so the screen width is used.
    const double w = m_chatMemberTableView->width() > 0 ? m_chatMemberTableView->width()
                                                         : ZantoPlatform::Application::shared()->mainScreenSize().width();
    const bool muting = m_buttonTag == 103;
    auto *footer = new QWidget;
    // The mute list's footer is taller to hold the whole-group switch row and its caption below
    // the add row.
    footer->resize(int(w), muting ? 149 : 55);

    const QPointer<ZantoChatMemberViewController> self(this);
    const qint64 tag = m_buttonTag;
    // The tag is captured now, and the guarded pointer makes a tap on a closing screen do nothing.
    const auto tapped = [self, tag] {
        if (self)
            self->contentViewClick(tag);
    };
    auto *row = new ActionRow(footer, tapped);
    ZantoPlatform::Accessibility::makePressable(row, tapped);
    row->setGeometry(QRectF(0, 0, w, 55).toRect());
    row->setProperty("zantoTag", int(m_buttonTag));
    auto *add = new ZantoPlatform::ImageView(row);
    add->setImage(zanto_imageNamedBundle(u"icon_add_sel"_s));
    add->setGeometry(QRectF(22, 16.5, 22, 22).toAlignedRect());
    // Transparent to the mouse so a tap on the icon reaches the row.
    add->setAttribute(Qt::WA_TransparentForMouseEvents);
    Label *label = makeLabel(row, m_actionLabelText, 15, "#333333");
    label->setGeometry(59, 0, 200, 55);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *arrow = new ZantoPlatform::ImageView(row);
    arrow->setImage(zanto_imageNamedBundle(u"icon_arrowright"_s));
    arrow->setGeometry(QRectF(w - 23, 21, 8, 13).toAlignedRect());
    arrow->setAttribute(Qt::WA_TransparentForMouseEvents);

    if (muting) {
        QWidget *allRow = solidView(footer, Qt::white);
        allRow->setGeometry(QRectF(0, 65, w, 49).toRect());
        Label *allLabel = makeLabel(allRow, u"全员禁言"_s, 17, "#333333");
        allLabel->setGeometry(15, 0, 200, 49);
        auto *sw = new ZantoPlatform::Switch(allRow);
        sw->setAccessibleName(allLabel->text());
        // switchViewClick sends the request only for a switch carrying tag 100.
        sw->setProperty("zantoTag", 100);
        sw->setOnTintColor(color("#20abfe"));
        const QSize hint = sw->sizeHint();
        sw->setGeometry(int(w - 15 - hint.width()), (49 - hint.height()) / 2, hint.width(), hint.height());
        // Starts from the cached mute state, and is off when no item was loaded.
        sw->setOn(m_innerGroupForbiddenItem && m_innerGroupForbiddenItem->isGroupForbidden);
        // A user's change only: the screen sets the switch itself on reloads.
        connect(sw, &ZantoPlatform::Switch::clicked, this, [this, sw] { switchViewClick(sw); });
        m_allowSwitchView = sw;
        Label *caption = makeLabel(allRow, u"开启后，只允许群主和群管理员发言"_s, 13, "#999999");
        caption->setGeometry(QRectF(15, 59, w - 30, 15).toRect());
        // The caption hangs below the white row.
        caption->setParent(footer);
        caption->setGeometry(QRectF(15, 65 + 59, w - 30, 15).toRect());
    }
    m_chatMemberTableView->setTableFooterView(footer);
}

void ZantoChatMemberViewController::contentViewClick(qint64 tag)
{
    // Without a navigation controller nothing is pushed.
    ZantoPlatform::NavigationController *nav = navigationController();
    if (!nav)
        return;
    // The mute picker gets the current muted ids so it can mark or hide them. The administrator
    // picker gets no preset list. Other tags do nothing.
    if (tag == 103) {
        auto picker = ViewController::make<ZantoChatMemberViewController>();
        picker->setFromType(2);
        picker->setGroupId(m_groupId);
        picker->setIsSelectUser(true);
        picker->setSelectedList(m_innerGroupForbiddenItem ? m_innerGroupForbiddenItem->forbiddenUserIds
                                                          : QStringList());
        nav->pushViewController(picker.release(), true);
    } else if (tag == 101) {
        auto picker = ViewController::make<ZantoChatMemberViewController>();
        picker->setFromType(1);
        picker->setGroupId(m_groupId);
        picker->setIsSelectUser(true);
        nav->pushViewController(picker.release(), true);
    }
}

void ZantoChatMemberViewController::switchViewClick(ZantoPlatform::Switch *switchView)
{
    if (switchView && switchView->property("zantoTag").toInt() == 100)
        setAllowGroupChatToServer(switchView);
}

// ----------------------------------------------------------------- loading

void ZantoChatMemberViewController::loadLocalData()
{
    const QPointer<ZantoChatMemberViewController> self(this);
    // The fetch ends in refreshData. The guarded pointer drops the result if the screen has gone.
    ZantoHttpRequestUtil::sharedHttpRequestUtil()->getGroupMembers(
        m_groupId, true, [self](const std::optional<ZantoGroupMemberDataList> &members) {
            if (self)
                self->refreshData(members);
        });
}

void ZantoChatMemberViewController::refreshData(const std::optional<ZantoGroupMemberDataList> &members)
{
    // A failed or empty fetch leaves the current list untouched.
    if (!members || members->isEmpty())
        return;
    QStringList ids;
    ids.reserve(members->size());
    for (const ZantoGroupMemberDataPtr &m : *members) {
        if (m)
            ids.append(m->memberId);
    }
    const QPointer<ZantoChatMemberViewController> self(this);
    // The list is copied into the callback so it outlives this call.
    const ZantoGroupMemberDataList list = *members;
    ZantoHttpRequestUtil::sharedHttpRequestUtil()->getQEVUserList(
        ids, true, [self, list](const ZantoQEVUserDict &users) {
            if (self)
                self->getManageGroupForbiddenInfo(list, users);
        });
}

void ZantoChatMemberViewController::getManageGroupForbiddenInfo(const ZantoGroupMemberDataList &members,
                                                                const ZantoQEVUserDict &userDataDict)
{
    // Only the mute modes need the mute state before the rows are built.
    if (m_buttonTag != 102 && m_buttonTag != 103) {
        groupMemberDataPackage(members, userDataDict);
        return;
    }
    const QPointer<ZantoChatMemberViewController> self(this);
    ZantoHttpRequestUtil::sharedHttpRequestUtil()->getGroupForbiddenDict(
        m_groupId, true, [self, members, userDataDict](const ZantoHttpRequesItemPtr &item) {
            if (!self)
                return;
            // Stored before building, because selectedList reads it to mark the muted members.
            self->m_innerGroupForbiddenItem = item;
            self->groupMemberDataPackage(members, userDataDict);
        });
}

void ZantoChatMemberViewController::groupMemberDataPackage(const ZantoGroupMemberDataList &members,
                                                           const ZantoQEVUserDict &userDataDict)
{
    ++m_packageCount;
    m_resultMap.clear();
    m_indexTitles.clear();
    // An empty list still clears the sections and refreshes, so the empty view can show.
    if (members.isEmpty()) {
        refresh();
        return;
    }
    const QString me = ownId();
    const QStringList chosenBefore = selectedList();
    const QSet<QString> chosen(chosenBefore.cbegin(), chosenBefore.cend());
    ZantoGroupMemberCellDataList owners;
    ZantoGroupMemberCellDataList managers;
    ZantoGroupMemberCellDataList listed;
    // Letter sections with their rows' sort keys, sorted once at the end.
    QHash<QString, ZantoGroupMemberCellDataList> letters;
    bool meSeen = false;

    for (const ZantoGroupMemberDataPtr &member : members) {
        if (!member)
            continue;
        const bool isMe = member->memberId == me;
        // Only the first row with the user's own id decides. The @all row stays only when that
        // row's role type is 1 or 2. If the user's id is absent, the flag stays as initNavBar set
        // it.
        if (isMe && !meSeen) {
            meSeen = true;
            if (m_showAtAll)
                m_showAtAll = member->memberRoleType == 1 || member->memberRoleType == 2;
        }
        // Chosen members are found through a set built once, not by scanning the list for each
        // row.
        const bool selected = !chosen.isEmpty() && chosen.contains(member->memberId);
        auto row = std::make_shared<ZantoGroupMemberCellData>();
        row->memberData = member;
        const auto found = userDataDict.constFind(member->memberId);
        if (found != userDataDict.constEnd())
            row->qevUserData = found.value();

        // In the normal modes, chosen members are left out unless reselecting is allowed. Role
        // type 1 goes to owners and role type 2 to managers. Others go to a letter section, or are
        // skipped when m_showNormal is off. In the only-selected mode, just the chosen members go
        // into one listed section.
        if (!m_onlyShowSelecteUser) {
            if (selected && !m_canReselecteUser)
                continue;
            if (member->memberRoleType == 1) {
                addCellData(owners, isMe, row);
            } else if (member->memberRoleType == 2) {
                addCellData(managers, isMe, row);
            } else {
                if (!m_showNormal)
                    continue;
                // The section letter comes from the row's pinyin through ZantoGroupMemberSort.
                addCellData(letters[ZantoGroupMemberSort::sectionLetter(row->pinyin())], isMe, row);
            }
        } else if (selected) {
            addCellData(listed, isMe, row);
        }
    }

    for (auto it = letters.begin(); it != letters.end(); ++it) {
        if (!it.value().isEmpty())
            m_resultMap.insert(it.key(), it.value());
    }
    // The letter keys are sorted with ZantoGroupMemberSort::lessThan. The special keys are then
    // prepended, so the final order is the @all key, the manager key, the listed key and then the
    // letters.
    m_indexTitles = m_resultMap.keys();
    std::sort(m_indexTitles.begin(), m_indexTitles.end(), ZantoGroupMemberSort::lessThan);
    if (!listed.isEmpty()) {
        m_resultMap.insert(listedKey, listed);
        m_indexTitles.prepend(listedKey);
    }
    const bool managersPlaced = m_showManager && !managers.isEmpty();
    if (managersPlaced) {
        m_resultMap.insert(managerKey, managers);
        m_indexTitles.prepend(managerKey);
    }
    // Rows by pinyin; the pinyin is read once per row.
    for (auto it = m_resultMap.begin(); it != m_resultMap.end(); ++it) {
        ZantoGroupMemberCellDataList &rows = it.value();
        if (rows.size() < 2)
            continue;
        QList<std::pair<QString, ZantoGroupMemberCellDataPtr>> keyed;
        keyed.reserve(rows.size());
        for (const ZantoGroupMemberCellDataPtr &row : rows)
            keyed.append({row->pinyin(), row});
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
            return ZantoGroupMemberSort::compare(a.first, b.first) < 0;
        });
        for (qsizetype i = 0; i < rows.size(); ++i)
            rows[i] = keyed.at(i).second;
    }
    // The owner rows are put in front of the sorted managers and are not sorted themselves. Owners
    // appear only when m_showAdmin is set. If managers were not placed, the manager key is
    // prepended here.
    if (m_showAdmin && !owners.isEmpty()) {
        // The owner first, then the administrators as the group lists them.
        if (managersPlaced)
            owners.append(managers);
        else
            m_indexTitles.prepend(managerKey);
        m_resultMap.insert(managerKey, owners);
    }
    if (m_showAtAll) {
        // A synthetic row with member id "all" and its own display data, placed in its own section
        // at the very top.
        auto all = std::make_shared<ZantoGroupMemberCellData>();
        all->isAtAll = true;
        all->memberData = std::make_shared<ZantoGroupMemberData>();
        all->memberData->groupId = m_groupId;
        all->memberData->memberId = u"all"_s;
        ZantoQEVUserData everyone;
        everyone.qevUserId = u"all"_s;
        everyone.nickName = u"所有人"_s;
        everyone.headIcon = u"img_class_default"_s;
        all->qevUserData = everyone;
        m_resultMap.insert(atAllKey, {all});
        m_indexTitles.prepend(atAllKey);
    }
    refresh();
}

void ZantoChatMemberViewController::addCellData(ZantoGroupMemberCellDataList &list, bool isMe,
                                                const ZantoGroupMemberCellDataPtr &cellData)
{
    // The user's own row is dropped unless the mode shows it.
    if (isMe && !m_showSelf)
        return;
    list.append(cellData);
}

void ZantoChatMemberViewController::refresh()
{
    // An action mode never counts as empty, because its footer must stay visible even with no
    // rows.
    const bool empty = m_resultMap.isEmpty() && !m_action;
    if (m_emptyDataView)
        m_emptyDataView->setVisible(empty);
    if (m_chatMemberTableView) {
        m_chatMemberTableView->setVisible(!empty);
        if (!empty)
            m_chatMemberTableView->reloadData();
    }
    // The mute list re-syncs its switch from the cache on each refresh.
    if (m_buttonTag == 103 && m_allowSwitchView)
        m_allowSwitchView->setOn(m_innerGroupForbiddenItem && m_innerGroupForbiddenItem->isGroupForbidden);
}

// ------------------------------------------------------------------- table

ZantoGroupMemberCellDataPtr ZantoChatMemberViewController::rowAt(const IndexPath &indexPath) const
{
    // Any index outside the sections or rows gives null, and callers check for it.
    if (indexPath.section < 0 || indexPath.section >= m_indexTitles.size())
        return nullptr;
    const ZantoGroupMemberCellDataList rows = m_resultMap.value(m_indexTitles.at(indexPath.section));
    if (indexPath.row < 0 || indexPath.row >= rows.size())
        return nullptr;
    return rows.at(indexPath.row);
}

QString ZantoChatMemberViewController::headerText(const QString &key) const
{
    if (key == managerKey)
        return u"群主、管理员"_s;
    // The listed section has a header text only on the mute list.
    if (key == listedKey)
        return m_buttonTag == 103 ? u"被禁言的成员"_s : QString();
    return key;
}

int ZantoChatMemberViewController::numberOfSections(TableView *)
{
    return int(m_indexTitles.size());
}

int ZantoChatMemberViewController::numberOfRows(TableView *, int section)
{
    if (section < 0 || section >= m_indexTitles.size())
        return 0;
    return int(m_resultMap.value(m_indexTitles.at(section)).size());
}

TableViewCell *ZantoChatMemberViewController::cellForRow(TableView *tableView, const IndexPath &indexPath)
{
    // A new cell gets its delete callback once, through a QPointer. Reused cells keep the one they
    // already have.
    auto *cell = qobject_cast<ZantoGroupMemberTableViewCell *>(
        tableView->dequeueReusableCell(ZantoGroupMemberTableViewCell::reuseIdentifier));
    if (!cell) {
        cell = new ZantoGroupMemberTableViewCell(tableView);
        const QPointer<ZantoChatMemberViewController> self(this);
        cell->setDeleteButtonBlcok([self](Button *button) {
            if (self)
                self->deleteButtonBlcok(button);
        });
    }
    cell->setSelectionStyle(m_isSelectUser ? TableViewCell::SelectionStyle::Default
                                           : TableViewCell::SelectionStyle::None);
    cell->resize(tableView->width(), int(kRowHeight));
    // The content is set on every call, with the current pick order and the mode's action button
    // text.
    cell->setCellContent(rowAt(indexPath), m_isSelectUser, m_selectOrder, m_action, m_actionButtonText);
    return cell;
}

QStringList ZantoChatMemberViewController::sectionIndexTitles(TableView *)
{
    return m_showIndexTitle ? m_indexTitles : QStringList();
}

int ZantoChatMemberViewController::sectionForSectionIndexTitle(TableView *, const QString &, int index)
{
    // The index shows m_indexTitles in section order, so an index position is also its section.
    return index;
}

double ZantoChatMemberViewController::heightForRow(TableView *, const IndexPath &)
{
    return kRowHeight;
}

double ZantoChatMemberViewController::heightForHeader(TableView *, int section)
{
    // There is no header for the @all section, for the listed section outside the mute list, or
    // for an empty section.
    if (section < 0 || section >= m_indexTitles.size())
        return 0;
    const QString key = m_indexTitles.at(section);
    if (key == atAllKey)
        return 0;
    if (key == listedKey && m_buttonTag != 103)
        return 0;
    return m_resultMap.value(key).isEmpty() ? 0 : kHeaderHeight;
}

QWidget *ZantoChatMemberViewController::viewForHeader(TableView *, int section)
{
    if (section < 0 || section >= m_indexTitles.size())
        return nullptr;
    const QString key = m_indexTitles.at(section);
    if (key == atAllKey || m_resultMap.value(key).isEmpty())
        return nullptr;
    // The header is created without a parent, leaving it to the table.
    QWidget *header = solidView(nullptr, color("#f0f0f0"));
    Label *label = makeLabel(header, headerText(key), 12, "#7e7e7e");
    label->setObjectName(u"headerLabel"_s);
    label->setGeometry(15, 0, 200, int(kHeaderHeight));
    return header;
}

void ZantoChatMemberViewController::didSelectRow(TableView *tableView, const IndexPath &indexPath)
{
    tableView->deselectRow(indexPath, true);
    const ZantoGroupMemberCellDataPtr row = rowAt(indexPath);
    if (!row)
        return;
    // For example, with a first tap at 0 ms, a tap at 400 ms is ignored and a tap at 1000 ms acts
    // again.
    if (!m_isSelectUser) {
        // One tap, one action: a picker that already picked is on its way
        // out, and a quick second tap repeats nothing.
        if (m_completed || (m_lastRowAction.isValid() && m_lastRowAction.elapsed() < kRowActionIntervalMs))
            return;
        m_lastRowAction.start();
        // Tag 109 checks the limit, hands over the one row and goes back to the chat.
        if (m_buttonTag == 109) {
            if (isOverMaxNum())
                return;
            setSingleSelectComplete(row);
            backToChatPage(true);
        } else if (m_buttonTag == 104) {
            transferGroup(row);
        } else {
            gotoUserInfo(row);
        }
        return;
    }
    // The user's own row cannot be picked.
    if (isMySelf(row))
        return;
    // The section key is stored with the pick so that removal can later find the row's section.
    toggleSelection(m_indexTitles.at(indexPath.section), row);
}

// ---------------------------------------------------------------- choosing

void ZantoChatMemberViewController::toggleSelection(const QString &sectionKey, const ZantoGroupMemberCellDataPtr &row)
{
    const QString id = row->memberId();
    if (m_innerSelectDict.contains(id)) {
        // Unticking is always possible, also at the limit.
        m_innerSelectDict.remove(id);
        m_selectOrder.removeAll(id);
    } else {
        // Only adding checks the limit.
        if (isOverMaxNum())
            return;
        m_innerSelectDict.insert(id, SelectEntry{sectionKey, row});
        m_selectOrder.append(id);
    }
    refresh();
    changeCompleteNum();
}

void ZantoChatMemberViewController::clearSelection()
{
    m_innerSelectDict.clear();
    m_selectOrder.clear();
}

bool ZantoChatMemberViewController::isOverMaxNum()
{
    // The preset m_selectedList counts toward the limit, and a limit below 1 means no limit. With
    // a limit of 5, two preset members and three ticks, the count is 5, so a fourth tick is
    // refused with an alert.
    const qint64 count = m_innerSelectDict.size() + m_selectedList.size();
    if (m_maxSelectNum < 1 || count < m_maxSelectNum)
        return false;
    showMaxNumAlert();
    return true;
}

void ZantoChatMemberViewController::showMaxNumAlert()
{
    auto *alert = ZantoPlatform::AlertController::alert(
        this, QString(), u"选择的人不能超过%1个"_s.arg(m_maxSelectNum));
    alert->addAction(u"确定"_s, ZantoPlatform::AlertAction::Style::Default);
    alert->present();
}

bool ZantoChatMemberViewController::isMySelf(const ZantoGroupMemberCellDataPtr &row) const
{
    return row && row->memberId() == ownId();
}

void ZantoChatMemberViewController::completeButtonClick()
{
    // Tags 100, 102 and 106 start their requests, and setSelectComplete then hands over the picks
    // without waiting for the reply. Tag 109 returns before handing anything over, since it turns
    // this screen into multi-pick mode and reloads.
    switch (m_buttonTag) {
    case 100:
        addGroupManager();
        break;
    case 102:
        addGroupAllowChat();
        break;
    case 106:
        removeGroupMember();
        break;
    case 108:
        backToChatPage(true);
        break;
    case 109:
        m_isSelectUser = true;
        clearSelection();
        initNavBar();
        loadLocalData();
        return;
    case 110:
        moreAction();
        break;
    default:
        break;
    }
    setSelectComplete();
}

namespace {

QVariantMap pickedEntry(const QString &userId, const std::optional<ZantoQEVUserData> &user)
{
    // Name and icon are added only when they are not null strings. An empty but non-null string is
    // still included.
    QVariantMap entry{{u"userId"_s, userId}};
    if (user && !user->nickName.isNull())
        entry.insert(u"realName"_s, user->nickName);
    if (user && !user->headIcon.isNull())
        entry.insert(u"headImgUrl"_s, user->headIcon);
    return entry;
}

} // namespace

void ZantoChatMemberViewController::setSelectComplete()
{
    // Without a completion block nothing is handed over, and m_completed stays false.
    if (!m_selectCompleteBlock)
        return;
    QVariantList picked;
    for (const QString &id : std::as_const(m_selectOrder)) {
        const SelectEntry entry = m_innerSelectDict.value(id);
        picked.append(pickedEntry(id, entry.cellData ? entry.cellData->qevUserData : std::nullopt));
    }
    // Set before the call so that dealloc reports it and didSelectRow ignores further taps.
    m_completed = true;
    m_selectCompleteBlock(picked);
}

void ZantoChatMemberViewController::setSingleSelectComplete(const ZantoGroupMemberCellDataPtr &row)
{
    if (!m_selectCompleteBlock || !row)
        return;
    m_completed = true;
    m_selectCompleteBlock(QVariantList{pickedEntry(row->memberId(), row->qevUserData)});
}

void ZantoChatMemberViewController::moreAction()
{
    const bool add = m_groupAuthConfig.canAddGroupMember;
    const bool remove = m_groupAuthConfig.canRemoveGroupMember;
    // With both rights the user chooses from a sheet, and with one right that action runs at once.
    // With neither, this does nothing.
    if (add && remove) {
        auto *sheet = ZantoPlatform::AlertController::alert(this, QString(), QString(),
                                                            ZantoPlatform::AlertController::Style::ActionSheet);
        const QPointer<ZantoChatMemberViewController> self(this);
        sheet->addAction(u"添加成员"_s, ZantoPlatform::AlertAction::Style::Default, [self] {
            if (self)
                self->addGroupMember();
        });
        sheet->addAction(u"删除成员"_s, ZantoPlatform::AlertAction::Style::Default, [self] {
            if (self)
                self->gototRemoveGroupMember();
        });
        sheet->addAction(u"取消"_s, ZantoPlatform::AlertAction::Style::Cancel);
        sheet->present();
    } else if (add) {
        addGroupMember();
    } else if (remove) {
        gototRemoveGroupMember();
    }
}

void ZantoChatMemberViewController::gototRemoveGroupMember()
{
    ZantoPlatform::NavigationController *nav = navigationController();
    if (!nav)
        return;
    // No fromType is set, so the picker's mode depends on whatever m_fromType it starts with,
    // together with picking.
    auto picker = ViewController::make<ZantoChatMemberViewController>();
    picker->setGroupId(m_groupId);
    picker->setIsSelectUser(true);
    picker->setIsSelfAdmin(m_isSelfAdmin);
    nav->pushViewController(picker.release(), true);
}

void ZantoChatMemberViewController::addGroupMember()
{
    ZantoSocketServer *server = socketServer();
    ZantoSocketServerDelegate *delegate = server->hostListeners();
    // Runs only when addGroupMemberType is 0 and a host listener exists.
    if (server->pramaConfig().addGroupMemberType != 0 || !delegate)
        return;
    const QString groupId = m_groupId;
    const QString me = ownId();
    // The host is guarded because two lookups run before it is called.
    const QPointer<ZantoSocketServerDelegate> host(delegate);
    server->getAppUserIdsByQevUserIds(
        {me}, [groupId, me, host](const std::optional<QMap<QString, ZantoQEVUserData>> &users) {
            QVariantMap prama;
            prama.insert(u"groupId"_s, groupId);
            // The app user id is added only when the lookup found the user with a non-empty id.
            if (users && users->contains(me) && !users->value(me).appUserId.isEmpty())
                prama.insert(u"appUserId"_s, users->value(me).appUserId);
            ZantoSocketServer::sharedSocketServer()->getAppGroupIdByQevGroupId(
                groupId, [prama, host](const QString &appGroupId, qint64 appGroupType) mutable {
                    // The group id is added only when it is non-empty, but the group type is
                    // always added.
                    if (!appGroupId.isEmpty())
                        prama.insert(u"apGroupId"_s, appGroupId);
                    prama.insert(u"apGroupType"_s, appGroupType);
                    if (host)
                        host->innerActionClick(2, prama);
                });
        });
}

void ZantoChatMemberViewController::gotoUserInfo(const ZantoGroupMemberCellDataPtr &row)
{
    if (!row || row->isAtAll)
        return;
    ZantoScreenRoutes *routes = ZantoScreenRoutes::shared();
    if (!routes)
        return;
    // A member the platform did not describe is still shown by its id.
    const QString qevUserId = row->qevUserData && !row->qevUserData->qevUserId.isEmpty()
                                  ? row->qevUserData->qevUserId
                                  : row->memberId();
    routes->openUserInfo(this, {m_groupId, qevUserId, row->nickName(), row->headIcon()});
}

void ZantoChatMemberViewController::backToChatPage(bool animated)
{
    if (ZantoScreenRoutes *routes = ZantoScreenRoutes::shared())
        routes->backToChatScreen(this, animated);
}

void ZantoChatMemberViewController::backToChatSettingPage(bool animated)
{
    // By name: the settings screen lives beside this one and may be absent.
    ZantoPlatform::NavigationController *nav = navigationController();
    if (!nav)
        return;
    const QList<ViewController *> stack = nav->viewControllers();
    // The stack is searched from the top down, so the nearest settings screen is chosen.
    for (auto it = stack.crbegin(); it != stack.crend(); ++it) {
        if ((*it)->inherits("ZantoChatSettingViewController")) {
            nav->popToViewController(*it, animated);
            return;
        }
    }
}

void ZantoChatMemberViewController::backToPreviousPage(bool animated)
{
    if (ZantoPlatform::NavigationController *nav = navigationController())
        nav->popViewController(animated);
}

// ----------------------------------------------------------- notifications

void ZantoChatMemberViewController::registerNotification()
{
    // Removing first means a second registration does not leave duplicate observers.
    unRegisterNotification();
    ZantoPlatform::NotificationCenter &center = ZantoPlatform::NotificationCenter::defaultCenter();
    m_observers.append(center.addObserver(ZantoGroupMemberChangedNotification, this,
                                          [this](const ZantoPlatform::Notification &n) { onGroupMemberChanged(n); }));
    m_observers.append(center.addObserver(ZantoReceiveGroupForbiddenNotification, this,
                                          [this](const ZantoPlatform::Notification &n) { onReceiveGroupForbidden(n); }));
    m_observers.append(center.addObserver(ZantoGroupAuthChangedNotification, this,
                                          [this](const ZantoPlatform::Notification &n) { onGroupAuthChanged(n); }));
}

void ZantoChatMemberViewController::unRegisterNotification()
{
    ZantoPlatform::NotificationCenter &center = ZantoPlatform::NotificationCenter::defaultCenter();
    for (ZantoPlatform::NotificationCenter::Token token : std::as_const(m_observers))
        center.removeObserver(token);
    m_observers.clear();
}

void ZantoChatMemberViewController::onGroupMemberChanged(const ZantoPlatform::Notification &notification)
{
    const QVariantMap info = notification.object.toMap();
    const QVariant refreshTag = info.value(u"refreshButtonTag"_s);
    // With refreshButtonTag set, only the screen with that tag reacts. For example, the tag 100
    // picker posts 101, so only the administrator list reloads. Without it, tags 101, 103 and 110
    // react.
    if (refreshTag.isValid() && !refreshTag.isNull()) {
        if (ZantoValueCoerce::toInteger(refreshTag) != m_buttonTag)
            return;
    } else if (m_buttonTag != 101 && m_buttonTag != 103 && m_buttonTag != 110) {
        return;
    }
    if (m_groupId.isEmpty() || ZantoValueCoerce::toText(info.value(u"groupId"_s)) != m_groupId)
        return;
    // The reload waits one second.
    ZantoCommonUtil::delay(this, [this] { loadLocalData(); }, 1.0);
}

void ZantoChatMemberViewController::onReceiveGroupForbidden(const ZantoPlatform::Notification &notification)
{
    // Only the mute list reloads on this notice, and it does so at once.
    if (m_buttonTag != 103)
        return;
    const QVariantMap info = notification.object.toMap();
    if (m_groupId.isEmpty() || ZantoValueCoerce::toText(info.value(u"groupId"_s)) != m_groupId)
        return;
    loadLocalData();
}

void ZantoChatMemberViewController::onGroupAuthChanged(const ZantoPlatform::Notification &notification)
{
    if (m_buttonTag != 110)
        return;
    const QVariantMap info = notification.object.toMap();
    if (m_groupId.isEmpty() || ZantoValueCoerce::toText(info.value(u"groupId"_s)) != m_groupId)
        return;
    const QVariant auth = info.value(u"groupAuth"_s);
    // Values that do not convert to the config type are ignored.
    if (!auth.canConvert<ZantoGroupAuthConfig>())
        return;
    const ZantoGroupAuthConfig config = auth.value<ZantoGroupAuthConfig>();
    // When neither flag changed, the bar button stays as it is.
    if (config.canAddGroupMember == m_groupAuthConfig.canAddGroupMember
        && config.canRemoveGroupMember == m_groupAuthConfig.canRemoveGroupMember)
        return;
    m_groupAuthConfig = config;
    const QString image = getButtonImage();
    // With neither right the button is removed. Otherwise it is rebuilt with the image that fits
    // the new rights.
    if (image.isEmpty())
        navigationItem()->setRightBarButtonItem(nullptr);
    else
        initRightNavBarWithImage(image);
}
