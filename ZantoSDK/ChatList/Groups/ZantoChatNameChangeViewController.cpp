/*
 * Edits either a group's name (m_type 0, a single-line field in a white strip) or its notice
 * (m_type 1, a multi-line text view), chosen when the view loads. viewDidLoad copies the edit
 * rights from m_groupAuthConfig, then builds the title, the save bar button and the one input, and
 * starts observing group-auth-change notifications. While the user types, the textField and
 * textView hooks enforce the length limits, and the name hook also switches the save button live
 * or inert. Saving trims the text, closes the page without a request when nothing changed, and
 * otherwise posts the change with group and user ids, calling m_block and popping on success. If a
 * rights change for the same group arrives while the page is open, the page closes, and m_saving
 * allows only one request in flight.
 */
#include "ChatList/Groups/ZantoChatNameChangeViewController.h"

#include "Messages/Text/ZantoTextView.h"
#include "ChatList/Groups/ZantoGroupAuthChange.h"
#include "ChatList/Groups/ZantoKeyBoardAddView.h"
#include "ChatList/Groups/ZantoTextField.h"
#include "Core/ZantoCommonUtil.h"
#include "Core/ZantoLog.h"
#include "Core/ZantoStringUtil.h"
#include "Core/ZantoValidators.h"
#include "Engine/ZantoSocketServer.h"
#include "Network/ZantoHttpUtil.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/BarButtonItem.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/Font.h"
#include "Platform/UIKit/NavigationController.h"
#include "Widgets/ZantoColorRGB.h"
#include "Widgets/ZantoStyleUtil.h"
#include "Widgets/ZantoToast.h"

#include <QtCore/QEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QWidget>

using namespace Qt::Literals::StringLiterals;

namespace {

// Height of the white strip that holds the name field; the field and the strip are both resized to
// it when the view resizes.
constexpr double kStripHeight = 49;

// Turns the hex colour strings used on this page into QColor through zanto_colorWithString.
QColor color(const QString &text)
{
    return zanto_colorWithString(text);
}

// The bar's tint: the colour of a live bar button.
QColor liveColor()
{
    return color(u"#20abfe"_s);
}

// Title colour of a save button that cannot be tapped.
QColor inertColor()
{
    return color(u"#a2dcff"_s);
}

// Fallback width used when an input is built before the view has a laid-out width.
double screenWidth()
{
    return ZantoPlatform::Application::shared()->mainScreenSize().width();
}

} // namespace

ZantoChatNameChangeViewController::ZantoChatNameChangeViewController() = default;

ZantoChatNameChangeViewController::~ZantoChatNameChangeViewController() = default;

// The observer is removed before the base teardown, so the notification centre no longer calls
// into this controller once it is gone.
void ZantoChatNameChangeViewController::dealloc()
{
    unRegisterNotification();
    ZantoBaseViewController::dealloc();
}

// Prefers the id carried by m_groupItem and falls back to m_groupId when there is no item or its
// id is empty.
QString ZantoChatNameChangeViewController::groupId() const
{
    if (m_groupItem && !m_groupItem->groupId.isEmpty())
        return m_groupItem->groupId;
    return m_groupId;
}

// True only when the bar button exists, has a custom view and that view is enabled;
// setSaveButtonLive is what sets the enabled state.
bool ZantoChatNameChangeViewController::isSaveEnabled() const
{
    return m_rightBar && m_rightBar->customView() && m_rightBar->customView()->isEnabled();
}

// The order matters: initData copies the rights that initNavBar uses for the save button's first
// state and that initSubViews uses to make the input editable or not.
void ZantoChatNameChangeViewController::viewDidLoad()
{
    ZantoBaseViewController::viewDidLoad();
    initData();
    initNavBar();
    initSubViews();
    registerNotification();
}

void ZantoChatNameChangeViewController::viewDidAppear(bool animated)
{
    // Focus is given only when the page can actually save, so a read-only page does not raise the
    // keyboard.
    ZantoBaseViewController::viewDidAppear(animated);
    // Ready to type at once when the text may be changed.
    QWidget *input = m_type == 0 ? static_cast<QWidget *>(m_nameTextField) : m_briefTextView;
    if (input && input->isEnabled() && isSaveEnabled())
        input->setFocus(Qt::OtherFocusReason);
}

void ZantoChatNameChangeViewController::viewDidDisappear(bool animated)
{
    ZantoBaseViewController::viewDidDisappear(animated);
    // Observers are dropped only when the page is being popped; a page merely covered by a pushed
    // one keeps listening, so a rights change can still close it.
    if (isPopControler())
        unRegisterNotification();
}

void ZantoChatNameChangeViewController::initData()
{
    // m_offset is the strip's top edge, read later by contentView; m_groupAuthConfig must be set
    // before the view loads, because only this copy of the rights is consulted afterwards.
    m_offset = 0;
    m_socketServer = ZantoSocketServer::sharedSocketServer();
    m_canModifyGroupName = m_groupAuthConfig.canModifyGroupName;
    m_canModifyGroupNotice = m_groupAuthConfig.canModifyGroupNotice;
}

void ZantoChatNameChangeViewController::initNavBar()
{
    // An m_type other than 0 or 1 gets no title and, later, no input.
    if (m_type == 0)
        setTitle(u"群名称"_s);
    else if (m_type == 1)
        setTitle(u"群公告"_s);
    initRightBarButtonItem();
}

void ZantoChatNameChangeViewController::initRightBarButtonItem()
{
    // The guard pointer lets a tap that arrives after the controller is destroyed do nothing.
    const QPointer<ZantoChatNameChangeViewController> self(this);
    m_rightBar = ZantoStyleUtil::addBarButton(
        this, u"保存"_s, QString(),
        [self](QObject *sender) {
            if (self)
                self->saveAction(sender);
        },
        1);
    if (m_rightBar && m_rightBar->customView())
        m_rightBar->customView()->setObjectName(u"saveButton"_s);
    // The button starts live only when the user may edit this page's kind of text; on the name
    // page an empty name does not make it inert until the first edit reaches the textField hook.
    setSaveButtonLive((m_type == 0 && m_canModifyGroupName) || (m_type == 1 && m_canModifyGroupNotice));
}

void ZantoChatNameChangeViewController::setSaveButtonLive(bool live)
{
    // m_saveLive records the requested state even when there is no Button to update, and the
    // textField hook compares against this flag rather than the widget.
    m_saveLive = live;
    auto *button = m_rightBar ? qobject_cast<ZantoPlatform::Button *>(m_rightBar->customView()) : nullptr;
    if (!button)
        return;
    button->setEnabled(live);
    // Normal and Disabled get the same colour, so the title looks the same whichever state the
    // button is in; only the live flag picks the colour.
    button->setTitleColor(live ? liveColor() : inertColor(), ZantoPlatform::Button::Normal);
    button->setTitleColor(live ? liveColor() : inertColor(), ZantoPlatform::Button::Disabled);
}

void ZantoChatNameChangeViewController::initSubViews()
{
    // The bar is attached to the root view, and its frame-change block shrinks the notice view so
    // its text ends where the bar begins.
    m_finshView = ZantoKeyBoardAddView::initSuperView(view());
    const QPointer<ZantoChatNameChangeViewController> self(this);
    m_finshView->setFrameChangeBlock([self] {
        if (self)
            self->adjustBriefTextView();
    });
    QPalette pal = view()->palette();
    // The name page is tinted and shows a white strip on it; the notice page is plain white.
    pal.setColor(QPalette::Window, m_type == 0 ? color(u"#f3f5f8"_s) : color(u"#ffffff"_s));
    view()->setPalette(pal);
    view()->setAutoFillBackground(true);
    view()->installEventFilter(this);
    if (m_type == 0)
        initChangeNameViews();
    else if (m_type == 1)
        initBriefViews();
    // Raised last because the input created above would otherwise sit on top of the bar.
    m_finshView->raise();
}

QWidget *ZantoChatNameChangeViewController::contentView()
{
    // Built on first use at y = m_offset, at the view's width or, before layout, at the screen
    // width.
    if (!m_contentView) {
        const double width = view()->width() > 0 ? view()->width() : screenWidth();
        m_contentView = new QWidget(view());
        m_contentView->setObjectName(u"nameContentView"_s);
        m_contentView->setGeometry(QRectF(0, m_offset, width, kStripHeight).toRect());
        QPalette pal = m_contentView->palette();
        pal.setColor(QPalette::Window, Qt::white);
        m_contentView->setPalette(pal);
        m_contentView->setAutoFillBackground(true);
    }
    return m_contentView;
}

ZantoTextField *ZantoChatNameChangeViewController::nameTextField()
{
    if (!m_nameTextField) {
        // A zero frame: the field's bottom line has no width and stays unseen.
        m_nameTextField = new ZantoTextField(contentView());
        m_nameTextField->setObjectName(u"nameTextField"_s);
        // Inset by 15 on each side, hence width - 30.
        m_nameTextField->setGeometry(QRectF(15, 0, contentView()->width() - 30, kStripHeight).toRect());
        m_nameTextField->setPlaceholderColor(color(u"#cccccc"_s));
        m_nameTextField->setTextDelegate(this);
        // Each edit runs saveNameChange, which cuts a name that ends up over kMaxNameLength and so
        // catches text the delegate hook let through.
        connect(m_nameTextField, &ZantoPlatform::TextField::editingChanged, this,
                [this] { saveNameChange(m_nameTextField); });
    }
    return m_nameTextField;
}

ZantoTextView *ZantoChatNameChangeViewController::briefTextView()
{
    if (!m_briefTextView) {
        ZantoPlatform::Application *app = ZantoPlatform::Application::shared();
        const double statusBar = app->statusBarHeight();
        // With a status bar taller than 40, 34 is kept free at the bottom. Before layout, on a
        // screen 812 tall with a 44 status bar: 812 - (44 + 44) - 34 = 690.
        const double bottom = statusBar > 40 ? 34 : 0;
        const QSizeF screen = app->mainScreenSize();
        const double width = view()->width() > 0 ? view()->width() : screen.width();
        const double height =
            view()->height() > 0 ? view()->height() - bottom : screen.height() - (statusBar + 44) - bottom;
        m_briefTextView = new ZantoTextView(view());
        m_briefTextView->setObjectName(u"briefTextView"_s);
        m_briefTextView->setGeometry(QRectF(7, 0, width - 17, height).toRect());
        m_briefTextView->setFont(ZantoPlatform::systemFont(15));
        m_briefTextView->setPlaceholderColor(color(u"#cccccc"_s));
        // The textView hook reads this limit back through maxPasteNum, so both checks share
        // kMaxBriefLength.
        m_briefTextView->setMaxPasteNum(kMaxBriefLength);
        m_briefTextView->setAcceptRichText(false);
        m_briefTextView->setShouldChangeText([this](const ZantoPlatform::TextEditRange &edit) {
            return textView(m_briefTextView, edit);
        });
        m_briefTextView->adjustLineHeight();
    }
    return m_briefTextView;
}

void ZantoChatNameChangeViewController::initChangeNameViews()
{
    ZantoTextField *field = nameTextField();
    field->setPlaceholderText(u"请输入姓名"_s);
    // Called what it edits; the hint as its description.
    field->setAccessibleName(title());
    field->setAccessibleDescription(field->placeholderText());
    field->setText(m_groupItem ? m_groupItem->name : QString());
    // A name that cannot be edited is read from its start.
    if (!m_canModifyGroupName)
        field->setCursorPosition(0);
    field->setEnabled(m_canModifyGroupName);
    // Read-only text keeps its colour.
    QPalette pal = field->palette();
    pal.setColor(QPalette::Disabled, QPalette::Text, pal.color(QPalette::Active, QPalette::Text));
    field->setPalette(pal);
}

void ZantoChatNameChangeViewController::initBriefViews()
{
    ZantoTextView *textView = briefTextView();
    textView->setPlaceholder(u"请编辑群公告（最多可输入150个字）"_s);
    textView->setAccessibleName(title());
    textView->setAccessibleDescription(u"请编辑群公告（最多可输入150个字）"_s);
    // Tab leaves the notice for the next control instead of typing a tab.
    textView->setTabChangesFocus(true);
    // The notice is plain text: shown as it is stored.
    textView->setText(m_groupItem ? m_groupItem->brief : QString());
    textView->adjustLineHeight();
    // When the user lacks notice rights, the text stays visible but cannot be edited.
    textView->setEditable(m_canModifyGroupNotice);
}

void ZantoChatNameChangeViewController::registerNotification()
{
    // Removing first means a repeated call never leaves two observers for the same notification.
    unRegisterNotification();
    const QPointer<ZantoChatNameChangeViewController> self(this);
    ZantoCommonUtil::addObserver(
        this,
        [self](const ZantoPlatform::Notification &notification) {
            if (self)
                self->onReceiveGroupAuthChangedNotification(notification);
        },
        ZantoGroupAuthChange::notificationName());
}

void ZantoChatNameChangeViewController::unRegisterNotification()
{
    ZantoCommonUtil::removeObserver(this, ZantoGroupAuthChange::notificationName());
}

// Returning false rejects the edit. The hook rebuilds the text the edit would produce, clamping
// location and length to the current text: with "abc", location 5, length 2 and "d", start becomes
// 3 and length 0, giving "abcd". Emoji input mode is rejected before any of this.
std::optional<bool> ZantoChatNameChangeViewController::textField(ZantoTextField *textField, int location, int length,
                                                                 const QString &string)
{
    if (ZantoValidators::isEmojiInputMode())
        return false;
    const QString before = textField->textBeforeChange();
    QString produced = before;
    const int start = std::clamp(location, 0, int(produced.size()));
    produced.replace(start, std::clamp(length, 0, int(produced.size()) - start), string);
    // A name already over the limit (set elsewhere) may still be shortened;
    // the editing-changed check then cuts it to the limit.
    if (produced.size() > kMaxNameLength && produced.size() >= before.size()) {
        ZantoToast::makeText(u"最多可输入30个字"_s);
        return false;
    }
    // setSaveButtonLive is called only when the blank state flips, so a run of non-blank edits
    // leaves the button alone.
    const bool blank = ZantoStringUtil::trim(produced).isEmpty();
    if (blank && m_saveLive)
        setSaveButtonLive(false);
    else if (!blank && !m_saveLive)
        setSaveButtonLive(true);
    return true;
}

std::optional<bool> ZantoChatNameChangeViewController::textFieldShouldReturn(ZantoTextField *textField)
{
    // Return saves a valid name, as the save button does.
    if (isSaveEnabled())
        saveAction(textField);
    return false;
}

// Unlike the name hook, this one returns a plain bool and shows its toast on this view.
bool ZantoChatNameChangeViewController::textView(ZantoTextView *textView, const ZantoPlatform::TextEditRange &edit)
{
    if (ZantoValidators::isEmojiInputMode())
        return false;
    // Taking text away is always allowed.
    if (edit.length > 0 && ZantoStringUtil::trim(edit.replacement).isEmpty())
        return true;
    // The hook sees the text as the edit left it.
    if (textView->plainText().size() > qsizetype(textView->maxPasteNum())) {
        ZantoToast::makeText(view(), u"最多可输入150个字"_s);
        return false;
    }
    return true;
}

// Sends nothing: it only shows a toast and cuts text longer than kMaxNameLength down to that
// length with cutString.
void ZantoChatNameChangeViewController::saveNameChange(ZantoTextField *textField)
{
    if (!textField || textField->text().size() <= kMaxNameLength)
        return;
    ZantoToast::makeText(u"最多可输入30个字"_s);
    textField->setText(ZantoStringUtil::cutString(textField->text(), kMaxNameLength));
}

void ZantoChatNameChangeViewController::saveAction(QObject *sender)
{
    if (m_type == 0)
        saveName(sender);
    else if (m_type == 1)
        saveBrief(sender);
}

// Empty or over-long names are refused with a toast and the field is focused again. A name equal
// to the group's current one only closes the page, and any other name is posted.
void ZantoChatNameChangeViewController::saveName(QObject *sender)
{
    Q_UNUSED(sender);
    if (!m_nameTextField)
        return;
    const QString name = ZantoStringUtil::trim(m_nameTextField->text());
    if (name.isEmpty()) {
        ZantoToast::makeTextPosition(view(), u"请输入群名称"_s, 2);
        m_nameTextField->QWidget::setFocus();
        return;
    }
    if (name.size() > kMaxNameLength) {
        ZantoToast::makeTextPosition(view(), u"请输入2-30个字的群名称，便于沟通！"_s, 2);
        m_nameTextField->QWidget::setFocus();
        return;
    }
    if (ZantoStringUtil::equals(name, m_groupItem ? m_groupItem->name : QString())) {
        backToPreviousPage(true);
        return;
    }
    modifyGroupInfoToServer(u"/msg/modifyQevGroup.htm"_s, {{u"name"_s, name}});
}

void ZantoChatNameChangeViewController::saveBrief(QObject *sender)
{
    Q_UNUSED(sender);
    if (!m_briefTextView)
        return;
    QString brief = ZantoStringUtil::trim(m_briefTextView->plainText());
    // A null result becomes an empty string, so clearing the notice posts an empty brief and not a
    // null value.
    if (brief.isNull())
        brief = u""_s;
    // An empty notice is allowed, unlike an empty name.
    if (brief.size() > kMaxBriefLength) {
        ZantoToast::makeText(view(), u"群公告最多输入150个字"_s);
        return;
    }
    if (ZantoStringUtil::equals(brief, m_groupItem ? m_groupItem->brief : QString())) {
        backToPreviousPage(true);
        return;
    }
    modifyGroupInfoToServer(u"/msg/modifyGroupBrief.htm"_s, {{u"brief"_s, brief}});
}

void ZantoChatNameChangeViewController::modifyGroupInfoToServer(const QString &path, const QVariantMap &params)
{
    // One change at a time: a second tap while the first is on its way
    // would post the change twice.
    if (m_saving)
        return;
    // The caller's fields are merged with groupId, userId and userName; without a socket server
    // the user fields go out empty.
    QVariantMap body = params;
    body.insert(u"groupId"_s, groupId());
    body.insert(u"userId"_s, m_socketServer ? m_socketServer->qevUserId() : QString());
    body.insert(u"userName"_s, m_socketServer ? m_socketServer->nickName() : QString());
    m_saving = true;
    ZantoToast::loading();
    const QPointer<ZantoChatNameChangeViewController> self(this);
    // Only one of name or brief is non-empty for a given request, and both are captured so the
    // callback can pass them to m_block.
    const QString name = params.contains(u"name"_s) ? params.value(u"name"_s).toString() : QString();
    const QString brief = params.contains(u"brief"_s) ? params.value(u"brief"_s).toString() : QString();
    ZantoHttpUtil::sharedHttpUtil()->postRequestQevOpen(
        path, body, [self, name, brief](bool success, const QVariantMap &result) {
            // The loading toast is dismissed even when the controller is already gone; m_saving is
            // reset only while it still exists.
            ZantoToast::loaded();
            if (!self)
                return;
            self->m_saving = false;
            if (!success) {
                const QString message = result.value(u"message"_s).toString();
                ZLOG_WARN(u"group change refused: %1"_s.arg(message));
                // On failure the page stays open so the user can try again; the server message is
                // logged and shown only when it is not empty.
                if (!message.isEmpty())
                    ZantoToast::makeText(self->view(), message);
                return;
            }
            if (self->m_block)
                self->m_block(name, brief, result);
            // self is checked again after m_block, in case the block's work ended the controller.
            if (self)
                self->backToPreviousPage(true);
        });
}

void ZantoChatNameChangeViewController::adjustBriefTextView()
{
    if (!m_briefTextView || !m_finshView)
        return;
    // The notice view's height becomes the bar's y, clamped at 0, so typed text stays above the
    // bar.
    m_briefTextView->resize(m_briefTextView->width(), std::max(0, m_finshView->y()));
}

void ZantoChatNameChangeViewController::onReceiveGroupAuthChangedNotification(
    const ZantoPlatform::Notification &notification)
{
    const std::optional<ZantoGroupAuthChange> change = ZantoGroupAuthChange::fromNotification(notification);
    if (!change)
        return;
    const QString mine = groupId();
    // Notifications that cannot be parsed, that are for another group, or that arrive while this
    // page has no group id are ignored.
    if (mine.isEmpty() || change->groupId != mine)
        return;
    bool changed = false;
    // Only the right for this page's kind of text counts: while editing the name, a change to the
    // notice right leaves the page open.
    if (m_type == 1)
        changed = change->groupAuth.canModifyGroupNotice != m_canModifyGroupNotice;
    else if (m_type == 0)
        changed = change->groupAuth.canModifyGroupName != m_canModifyGroupName;
    if (changed)
        backToPreviousPage(true);
}

void ZantoChatNameChangeViewController::backToPreviousPage(bool animated)
{
    if (ZantoPlatform::NavigationController *nav = navigationController()) {
        // The pop is skipped when this page is no longer on the stack, so a success callback and a
        // rights notification cannot both pop for it.
        if (nav->viewControllers().contains(this))
            nav->popViewController(animated);
    }
}

bool ZantoChatNameChangeViewController::eventFilter(QObject *watched, QEvent *event)
{
    // Only the root view's events are handled, and every event still goes on to the base filter;
    // none is consumed here.
    if (watched == viewIfLoaded()) {
        if (event->type() == QEvent::MouseButtonPress) {
            // A touch outside the inputs puts the keyboard away.
            if (QWidget *focus = view()->focusWidget())
                focus->clearFocus();
        } else if (event->type() == QEvent::Resize) {
            // A resize keeps the strip and the name field at the view's width, with the same 30
            // and 17 insets used when they were built. The notice view keeps its height, which
            // adjustBriefTextView sets.
            const double width = view()->width();
            if (m_contentView) {
                m_contentView->resize(int(width), int(kStripHeight));
                if (m_nameTextField)
                    m_nameTextField->resize(int(width - 30), int(kStripHeight));
            }
            if (m_briefTextView)
                m_briefTextView->resize(int(width - 17), m_briefTextView->height());
        }
    }
    return ZantoBaseViewController::eventFilter(watched, event);
}
