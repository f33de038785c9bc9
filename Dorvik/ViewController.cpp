/*
 * Builds and drives the demo's setup form. Named text fields, blue notes and clickable numbered
 * steps are created once inside a scroll area, stacked top to bottom by layoutForm, with a
 * callback log panel under them. Choosing an environment fills the fields with preset values. Each
 * step reads the fields, calls ZantoSDKAPI and ticks its checkbox, either at once or when the
 * matching host callback arrives through the delegate. The channel list fetched after initSDK is
 * kept in one shared list that pushed channel-list screens also read, and unread callbacks update
 * its records, the open screen and the application badge.
 */
#include "ViewController.h"

#include "ActionViewController.h"
#include "AppDelegate.h"
#include "DataPickerView.h"
#include "DemoHostDelegate.h"
#include "DemoTextLabel.h"
#include "DorvikLog.h"
#include "HttpUtil.h"
#include "MessageViewController.h"

#include <ZantoSDK/Application.h>
#include <ZantoSDK/BarButtonItem.h>
#include <ZantoSDK/NavigationController.h>
#include <ZantoSDK/NavigationItem.h>
#include <ZantoSDK/ZantoCustomConfig.h>
#include <ZantoSDK/ZantoSDKAPI.h>

#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtCore/QPropertyAnimation>
#include <QtGui/QKeyEvent>
#include <QtGui/QFontMetrics>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>

using namespace Qt::StringLiterals;

namespace {
// Shared by every instance: setAnimationsEnabled(false) makes changeStatus swap the tick picture
// at once instead of fading it in.
bool s_animations = true;

// The kind passed to addTipLabel. Step and Status rows get a checkbox and sit in the field column
// at x 85. Only Step rows are clickable. Note and Separator rows start at x 15.
enum LabelKind { Note = 0, Separator = 1, Step = 2, Status = 3 };
// What a step's circle shows, for a screen reader.
const QString kDone = u"已完成"_s;
const QString kNotDone = u"未完成"_s;

// Text to boolean as a phone's text boolValue reads it: "1".."9", "Y", "T".
bool boolValue(const QString &text)
{
    // Only the character after an optional sign is tested for Y or T. Otherwise leading zeros and
    // signs are skipped and the first digit 1 to 9 decides: "01" and "-1" give true, "0.5" stops
    // at the dot and gives false, and "No" gives false.
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    const QChar c = t.at(0) == u'+' || t.at(0) == u'-' ? (t.size() > 1 ? t.at(1) : QChar()) : t.at(0);
    if (c == u'Y' || c == u'y' || c == u'T' || c == u't')
        return true;
    for (const QChar ch : t) {
        if (ch >= u'1' && ch <= u'9')
            return true;
        if (ch != u'0' && ch != u'+' && ch != u'-')
            break;
    }
    return false;
}

// A missing key gives an empty string, which is how presets without an appUserId or qevUserId
// clear the field they fill.
QString mapText(const QVariantMap &map, const QString &key)
{
    return map.value(key).toString();
}

// The panel has this fixed height under the form, and the content widget is made this much plus 20
// taller than the form.
constexpr int callbackPanelHeight = 260;
} // namespace

// The delegate is handed to the initSDKEnv calls and so carries the SDK's callbacks. The session
// list starts empty and is shared by pointer with every channel-list screen pushed from here.
ViewController::ViewController()
    : m_delegate(std::make_unique<DemoHostDelegate>(this))
    , m_sessionList(std::make_shared<SessionList>())
{
}

ViewController::~ViewController() = default;

void ViewController::setAnimationsEnabled(bool enabled)
{
    s_animations = enabled;
}

void ViewController::viewDidLoad()
{
    ZantoPlatform::ViewController::viewDidLoad();
    setTitle(u"zantoSdk Demo"_s);
    // Back buttons show the arrow only (the bar style moves their titles away).
    navigationItem()->setBackBarButtonItem(new ZantoPlatform::BarButtonItem(QString(), navigationItem()));
    view()->setAutoFillBackground(true);
    view()->setStyleSheet(u"background: white;"_s);
    // initData must come first, because the separator rows built by initSubviews use m_line.
    initData();
    initSubviews();
}

void ViewController::initData()
{
    // The row index matters elsewhere. Rows 0 and 1 get preset ids and a picker for appUserId. Row
    // 2 alone gets an editable openAPI address and uses initSDKEnvRelease. The value -1 means
    // nothing is chosen yet, and initSDK refuses in that case.
    m_envNameArray = {u"开发"_s, u"测试"_s, u"正式"_s};
    m_seletedEnvRow = -1;
    // The separator text is 51 hyphens, laid out unwrapped so that a narrow window clips it.
    m_line = QString(51, u'-');
    // Seeded users of the local platform (tools/localplatform/seed.json).
    m_appUserArray = {
        {{u"nickName"_s, u"自定义"_s}, {u"tag"_s, -1}},
        {{u"appUserId"_s, u"app1001"_s}, {u"nickName"_s, u"张三"_s}, {u"tag"_s, 100}},
        {{u"appUserId"_s, u"app1002"_s}, {u"nickName"_s, u"李四"_s}, {u"tag"_s, 101}},
        {{u"appUserId"_s, u"app1003"_s}, {u"nickName"_s, u"王五"_s}, {u"tag"_s, 102}},
        {{u"qevUserId"_s, u"qev1003"_s}, {u"nickName"_s, u"王五"_s}, {u"tag"_s, 103}},
        {{u"qevUserId"_s, u"qev1002"_s}, {u"nickName"_s, u"李四"_s}, {u"tag"_s, 104}},
    };
}

void ViewController::initSubviews()
{
    m_scrollView = new QScrollArea(view());
    m_scrollView->setFrameShape(QFrame::NoFrame);
    // The content's size is set by hand (layoutCallbackPanel, viewDidLayoutSubviews) so that its
    // height can follow the form's computed total.
    m_scrollView->setWidgetResizable(false);
    m_scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The form is laid out for the whole width, as on a phone: no bar.
    m_scrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_content = new QWidget;
    m_content->setAutoFillBackground(true);
    m_content->installEventFilter(this);
    m_scrollView->setWidget(m_content);
    // Rows are placed for the logical screen's width (the view is not laid
    // out yet); later width changes stretch them (viewDidLayoutSubviews).
    m_content->resize(int(ZantoPlatform::Application::shared()->mainScreenSize().width()), 100);

    // Rows are appended in display order, and layoutForm stacks them in exactly that order, so
    // moving an add call moves its row on screen.
    m_formRows.clear();
    addGap(20);
    addTipLabel(u"如果需要离线消息通知栏推送，需要在AppDelegate设置deviceToken和通知栏消息处理"_s);
    addGap(20);
    addTextFieldItem(u"选环境"_s, u"请选择环境"_s, TagEnvField, u"env"_s);
    addTextFieldItem(u"mapType"_s, u"请输入mapType,需提前获取"_s, 0, u"mapType"_s);
    addTextFieldItem(u"openAPI"_s, u"请输入openAPI地址,需提前获取"_s, 0, u"openAPI"_s);
    // A step's tag is the key for its label and checkbox and also the case that labelClick
    // dispatches on.
    addTipLabel(u"2.1初始化sdk环境,点击执行"_s, TagInitSDK, Step);
    addTipLabel(m_line, 0, Separator);
    addGap(30);
    addTextFieldItem(u"appUserId"_s, u"请输入appUserId"_s, TagAppUserField, u"appUserId"_s);
    addTipLabel(u"2.2获取qevUserId,点击执行"_s, TagQevUserId, Step);
    addTipLabel(m_line, 0, Separator);
    addGap(30);
    addTextFieldItem(u"qevUserId"_s, u"请输入qevUserId"_s, 0, u"qevUserId"_s);
    addTextFieldItem(u"昵称"_s, u"请输入昵称"_s, 0, u"nickName"_s);
    addTextFieldItem(u"头像"_s, u"请输入头像网址"_s, 0, u"headIcon"_s);
    addTextFieldItem(u"socket连接"_s, u"0.禁用1.启用"_s, 0, u"enableSocket"_s);
    addTextFieldItem(u"离线推送"_s, u"0.禁用1.启用"_s, 0, u"enablePush"_s);
    addTipLabel(u"2.3连接消息服务器,点击执行"_s, TagLogin, Step);
    addGap(10);
    // Status rows get a tag and a checkbox but no event filter, so only callbacks tick them and
    // clicks do nothing.
    addTipLabel(u"消息服务器连接"_s, TagConnected, Status);
    addTipLabel(m_line, 0, Separator);
    addTipLabel(u"2.8消息数变更通知"_s, TagMessageNum, Step);
    addTipLabel(m_line, 0, Separator);
    addGap(50);
    addTipLabel(u"进入DEMO频道列表页面,点击执行"_s, TagMessageCenter, Step);
    addTipLabel(m_line, 0, Separator);
    addGap(50);
    addTipLabel(u"进入DEMO频道列表页面2,点击执行"_s, TagMessageCenter2, Step);
    addTipLabel(m_line, 0, Separator);
    addGap(30);
    addTextFieldItem(u"toAppUserId"_s, u"请输入对方toAppUserId"_s, 0, u"toAppUserId"_s);
    addTextFieldItem(u"toQevUserId"_s, u"请输入对方toQevUserId"_s, 0, u"toQevUserId"_s);
    addTipLabel(u"二选一,填toAppUserId执行方法1;填toQevUserId执行方法2"_s);
    addGap(10);
    addTextFieldItem(u"对方昵称"_s, u"请输入对方昵称"_s, 0, u"toNickName"_s);
    addTextFieldItem(u"头像"_s, u"请输入对方头像网址"_s, 0, u"toHeadIcon"_s);
    addTipLabel(u"2.5进入单聊页面,点击执行"_s, TagSingleChat, Step);
    addGap(30);
    addTextFieldItem(u"appGroupId"_s, u"请输入群appGroupId"_s, 0, u"appGroupId"_s);
    addTextFieldItem(u"appGroupType"_s, u"请输入群appGroupType"_s, 0, u"appGroupType"_s);
    addTextFieldItem(u"qevGroupId"_s, u"请输入群qevGroupId"_s, 0, u"qevGroupId"_s);
    addTipLabel(u"二选一,填appGroupId和appGroupType执行方法1;填qevGroupId执行方法2"_s);
    addGap(10);
    addTextFieldItem(u"群名"_s, u"请输入群名称"_s, 0, u"groupName"_s);
    addTextFieldItem(u"群头像"_s, u"请输入群头像网址"_s, 0, u"groupLogo"_s);
    addTipLabel(u"2.6进入群聊页面,点击执行"_s, TagGroupChat, Step);
    addTipLabel(m_line, 0, Separator);
    addGap(30);
    addTipLabel(u"2.7断开消息服务器,点击执行"_s, TagLogout, Step);
    addGap(10);
    addTipLabel(u"消息服务器断开"_s, TagDisconnected, Status);
    addTipLabel(m_line, 0, Separator);
    addGap(30);
    addTipLabel(u"查看日志,点击执行"_s, TagLogFile, Step);
    addGap(10);
    addTipLabel(m_line, 0, Separator);
    addGap(30);

    // Below the form: the callbacks as they arrive, so a tester sees them
    // without reading the system log.
    m_callbackPanel = new DemoTextLabel(u"回调记录：暂无"_s, m_content);
    QFont font = m_callbackPanel->font();
    font.setPixelSize(11);
    m_callbackPanel->setFont(font);
    m_callbackPanel->setColor(QColor(0x33, 0x33, 0x33));
    m_callbackPanel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_callbackPanel->setContentsMargins(6, 6, 6, 6);
    m_callbackPanel->setAttribute(Qt::WA_StyledBackground);
    m_callbackPanel->setStyleSheet(u"background: #f4f6f8; border-radius: 4px;"_s);
    // Because m_callbackPanel exists by now, this layout pass also places the panel and sizes the
    // content to fit both.
    layoutForm();

    for (QLineEdit *f : {field(u"env"_s)})
        f->setReadOnly(true);
    // The address stays disabled until the release environment (row 2) is chosen, because rows 0
    // and 1 get it back from the SDK.
    field(u"openAPI"_s)->setEnabled(false);
    // Until an environment with presets is chosen, pressing appUserId edits it instead of opening
    // the user picker.
    field(u"appUserId"_s)->setProperty("pickerDriven", u"NO"_s);
}

void ViewController::addGap(double gap)
{
    // A gap row places nothing, and layoutForm only moves y down by its size.
    FormRow row;
    row.gap = gap;
    m_formRows.append(row);
}

void ViewController::layoutForm()
{
    // A note that wraps takes the height of its lines at this width, and
    // everything below it moves down.
    const int w = m_content->width();
    // Worked example at w = 375: a field row puts its title at x 0, width 85, and its field at x
    // 85, width 275, then moves y down 40. A step note at x 85, width 275, takes its text height
    // plus 1 (at least 20), and its checkbox sits at x 45.
    double y = 0;
    for (const FormRow &row : std::as_const(m_formRows)) {
        if (row.field) {
            row.title->setGeometry(0, int(y), 85, 30);
            row.field->setGeometry(85, int(y), w - 100, 30);
            y += 40;
        } else if (row.note) {
            const bool step = row.kind == Step || row.kind == Status;
            const int x = step ? 85 : 15;
            const int width = step ? w - 100 : w - 30;
            const int height = std::max(20, row.note->textHeight(width) + 1);
            row.note->setGeometry(x, int(y), width, height);
            if (row.checkBox)
                row.checkBox->move(45, int(y));
            y += height;
        } else {
            y += row.gap;
        }
    }
    // The callback panel starts at this height.
    m_formHeight = y;
    if (m_callbackPanel)
        layoutCallbackPanel();
}

void ViewController::layoutCallbackPanel()
{
    const int w = m_content->width();
    m_callbackPanel->setGeometry(15, int(m_formHeight), w - 30, callbackPanelHeight);
    // Content height is the form, then the 260 panel, then a 20 margin.
    m_content->resize(w, int(m_formHeight) + callbackPanelHeight + 20);
    // The lines that fit depend on the panel's width.
    showCallbacks();
}

void ViewController::viewDidLayoutSubviews()
{
    ZantoPlatform::ViewController::viewDidLayoutSubviews();
    if (!m_scrollView)
        return;
    // The scroll area always fills the view. Only a change of width rebuilds the form below.
    m_scrollView->setGeometry(0, 0, view()->width(), view()->height());
    const int w = view()->width(); // no scroll bar: the viewport is the whole width
    // A view not sized yet (width 0), or a width the rows already use, leaves the layout as it is.
    if (w <= 0 || w == m_content->width())
        return;
    m_content->resize(w, m_content->height());
    layoutForm();
}

QLineEdit *ViewController::addTextFieldItem(const QString &label, const QString &placeHolder, int tag,
                                            const QString &name)
{
    auto *title = new QLabel(label, m_content);
    title->setTextFormat(Qt::PlainText);
    title->resize(85, 30);
    title->setAlignment(Qt::AlignCenter);
    QFont font = title->font();
    font.setPixelSize(12);
    // A long name ("appGroupType") is drawn smaller to fit its 85 points
    // rather than running off both edges; at the smallest size it is elided.
    const int room = title->width() - 4;
    // The font drops one pixel at a time from 12 until the label fits 81 pixels or reaches 9 px.
    // elidedText then cuts whatever still does not fit.
    while (font.pixelSize() > 9 && QFontMetrics(font).horizontalAdvance(label) > room)
        font.setPixelSize(font.pixelSize() - 1);
    title->setText(QFontMetrics(font).elidedText(label, Qt::ElideRight, room));
    title->setToolTip(label);
    title->setAccessibleName(label);
    title->setFont(font);
    title->setStyleSheet(u"color: black; background: transparent;"_s);

    auto *textField = new QLineEdit(m_content);
    // The field is read by its name beside it.
    title->setBuddy(textField);
    textField->setPlaceholderText(placeHolder);
    // The field uses the same possibly reduced size as its title, so a shrunk name gets a matching
    // field font.
    textField->setFont(font);
    // The clear button shows while the field is being edited (focus events).
    textField->setClearButtonEnabled(false);
    textField->setStyleSheet(u"QLineEdit { border: 1px solid #c8c8c8; border-radius: 5px; padding: 0 4px;"
                             " background: white; color: black; }"
                             "QLineEdit:disabled { background: #f2f2f2; }"_s);
    // A tag is stored only when it is positive. The env and appUserId fields are found by name in
    // eventFilter, not by this tag.
    if (tag > 0)
        textField->setProperty("tag", tag);
    // The filter toggles the clear button on focus and opens the pickers on press.
    textField->installEventFilter(this);
    // Every fieldText, setFieldText and field call looks the field up by this name.
    m_fields.insert(name, textField);
    FormRow row;
    row.title = title;
    row.field = textField;
    m_formRows.append(row);
    return textField;
}

DemoTextLabel *ViewController::addTipLabel(const QString &text, int tag, int kind)
{
    const bool step = kind == Step || kind == Status;
    auto *label = new DemoTextLabel(text, m_content);
    QFont font = label->font();
    font.setPixelSize(kind == Step ? 15 : 12);
    font.setBold(kind == Step);
    label->setFont(font);
    label->setColor(Qt::blue);
    if (kind == Separator) {
        // The hyphen line is one unbreakable run. It starts where the notes
        // start, so the form keeps one left edge at any width (centred, it
        // drifted right of the notes in a wide window); a narrow one clips
        // its end.
        label->setWrap(false);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->setAccessibleRole(QAccessible::Separator);
    }
    FormRow row;
    row.note = label;
    row.kind = kind;
    // Step and Status rows get a checkbox stored by the row's tag. The checkbox's own tag property
    // is that tag plus 100.
    if (step) {
        auto *checkBox = new QLabel(m_content);
        checkBox->resize(20, 20);
        row.checkBox = checkBox;
        checkBox->setPixmap(AppDelegate::bundleImage(u"icon_checkbox"_s, 20));
        checkBox->setAccessibleName(kNotDone);
        checkBox->setProperty("tag", tag + 100);
        m_checkBoxes.insert(tag, checkBox);
    }
    // Rows with tag 0, such as notes and separators, are not registered and cannot be clicked.
    if (tag > 0) {
        label->setProperty("tag", tag);
        m_labels.insert(tag, label);
        if (kind == Step) {
            label->setCursor(Qt::PointingHandCursor);
            label->installEventFilter(this);
            // A tester without a mouse runs the step with Tab and Return.
            label->setFocusPolicy(Qt::TabFocus);
            label->setAccessibleRole(QAccessible::Button);
        }
    }
    m_formRows.append(row);
    return label;
}

bool ViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        auto *label = qobject_cast<DemoTextLabel *>(watched);
        // Return, Enter or Space on a focused step runs it as a click would, and the key is
        // consumed.
        if (label && label->property("tag").toInt() > 0
            && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
            labelClick(label->property("tag").toInt());
            return true;
        }
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        if (auto *label = qobject_cast<DemoTextLabel *>(watched)) {
            const int tag = label->property("tag").toInt();
            // Only tagged labels are filtered. Consuming the release keeps the click from going
            // any further.
            if (tag > 0) {
                labelClick(tag);
                return true;
            }
        }
        if (watched == m_content) {
            // A tap on the form ends editing.
            if (QWidget *focus = m_content->focusWidget())
                focus->clearFocus();
        }
    }
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        if (auto *edit = qobject_cast<QLineEdit *>(watched))
            edit->setClearButtonEnabled(event->type() == QEvent::FocusIn && !edit->isReadOnly());
    }
    if (event->type() == QEvent::MouseButtonPress) {
        auto *edit = qobject_cast<QLineEdit *>(watched);
        // Pressing the env field, or appUserId while pickerDriven is "YES", opens a picker. The
        // press is swallowed so the field does not start editing.
        if (edit && edit == field(u"env"_s)) {
            selectEnv();
            return true;
        }
        if (edit && edit == field(u"appUserId"_s) && edit->property("pickerDriven").toString() == u"YES"_s) {
            selectAppUserId();
            return true;
        }
    }
    return ZantoPlatform::ViewController::eventFilter(watched, event);
}

QLineEdit *ViewController::field(const QString &name) const
{
    // An unknown name gives null. fieldText and setFieldText handle that, but the direct
    // field(...)-> calls rely on names registered by addTextFieldItem.
    return m_fields.value(name);
}

QString ViewController::fieldText(const QString &name) const
{
    QLineEdit *f = field(name);
    return f ? f->text() : QString();
}

void ViewController::setFieldText(const QString &name, const QString &text)
{
    if (QLineEdit *f = field(name))
        f->setText(text);
}

// ---- ticks

void ViewController::changeStatus(int tag)
{
    QLabel *box = m_checkBoxes.value(tag);
    // Tags without a checkbox are ignored and leave m_ticked unchanged.
    if (!box)
        return;
    // m_ticked is what isTicked reports, whether or not the fade is still running.
    m_ticked.insert(tag, true);
    box->setPixmap(AppDelegate::bundleImage(u"icon_checkbox_sel"_s, 20));
    box->setAccessibleName(kDone);
    if (!s_animations) {
        box->setGraphicsEffect(nullptr);
        return;
    }
    // The new tick fades from transparent to opaque over 1000 ms through an opacity effect.
    auto *effect = new QGraphicsOpacityEffect(box);
    effect->setOpacity(0.0);
    box->setGraphicsEffect(effect);
    auto *fade = new QPropertyAnimation(effect, "opacity", box);
    fade->setDuration(1000);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    // An effect left on the box after its fade keeps an off-screen cache
    // that scrolling loses: the tick would vanish.
    const QPointer<QGraphicsOpacityEffect> faded(effect);
    connect(fade, &QAbstractAnimation::finished, box, [box, faded] {
        // Removal is skipped when resetStatus or a newer changeStatus has already replaced the
        // effect. Replacing an effect deletes the old one, which nulls faded.
        if (faded && box->graphicsEffect() == faded)
            box->setGraphicsEffect(nullptr);
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void ViewController::resetStatus(int tag)
{
    QLabel *box = m_checkBoxes.value(tag);
    if (!box)
        return;
    m_ticked.insert(tag, false);
    // Removing the effect also ends any fade still in progress on this box.
    box->setGraphicsEffect(nullptr);
    box->setPixmap(AppDelegate::bundleImage(u"icon_checkbox"_s, 20));
    box->setAccessibleName(kNotDone);
}

bool ViewController::isTicked(int tag) const
{
    return m_ticked.value(tag, false);
}

void ViewController::changeLabelTip(int tag, const QString &message)
{
    if (DemoTextLabel *label = m_labels.value(tag)) {
        label->setText(message);
        // A new message can wrap to a different height, so every row below it is moved again.
        layoutForm();
    }
}

QString ViewController::labelText(int tag) const
{
    DemoTextLabel *label = m_labels.value(tag);
    return label ? label->text() : QString();
}

// ---- dispatch

void ViewController::labelClick(int tag)
{
    // Every click first clears its own step's tick, so a tick always belongs to the latest run.
    // Login and logout also clear the status row that their callback will tick.
    resetStatus(tag);
    switch (tag) {
    case TagInitSDK:
        initSDK();
        break;
    case TagLogin:
        resetStatus(TagConnected);
        loginToSocket();
        break;
    case TagMessageCenter:
        gotoMessageCenter();
        break;
    case TagSingleChat:
        gotoSingleChat();
        break;
    case TagGroupChat:
        gotoGroupChat();
        break;
    case TagLogout:
        resetStatus(TagDisconnected);
        logoutFromSocket();
        break;
    case TagMessageNum:
        messageNumChange();
        break;
    case TagQevUserId:
        getQevUserId();
        break;
    case TagMessageCenter2:
        gotoMessageCenter2();
        break;
    case TagLogFile:
        gotoLogFile();
        break;
    default:
        break;
    }
}

// ---- pickers

void ViewController::selectEnv()
{
    // The picker can answer after this controller is gone, so the QPointer guard skips the choice
    // in that case.
    DataPickerView::show(m_envNameArray, m_seletedEnvRow, [guard = QPointer<ViewController>(this)](qint64 row) {
        if (guard)
            guard->chooseEnv(row);
    });
}

void ViewController::chooseEnv(qint64 row)
{
    // Choosing the current environment again does nothing, so text typed into the form survives.
    // Out-of-range rows are also ignored.
    if (row == m_seletedEnvRow || row < 0 || row >= m_envNameArray.size())
        return;
    // Rows 0 and 1 make appUserId picker-only, while row 2 makes it typed.
    field(u"appUserId"_s)->setProperty("pickerDriven", row <= 1 ? u"YES"_s : u"NO"_s);
    field(u"appUserId"_s)->setReadOnly(row <= 1);
    m_seletedEnvRow = row;
    initEnvData();
}

void ViewController::initEnvData()
{
    const qint64 row = m_seletedEnvRow;
    setFieldText(u"env"_s, m_envNameArray.value(int(row)));
    // Every environment change clears openAPI and the listed fields. enableSocket and enablePush
    // are not in the list, so under row 2 they keep their earlier values.
    field(u"openAPI"_s)->clear();
    field(u"openAPI"_s)->setEnabled(row == 2);
    const QStringList everyField = {u"mapType"_s, u"appUserId"_s, u"qevUserId"_s, u"nickName"_s,
                                    u"headIcon"_s, u"toAppUserId"_s, u"toQevUserId"_s, u"toNickName"_s,
                                    u"toHeadIcon"_s, u"appGroupId"_s, u"appGroupType"_s, u"qevGroupId"_s,
                                    u"groupName"_s, u"groupLogo"_s};
    for (const QString &name : everyField)
        setFieldText(name, QString());
    // Row 0 takes the user and peer from presets 1 and 2 of m_appUserArray. Row 1 uses fixed
    // platform ids.
    if (row == 0) {
        setFieldText(u"mapType"_s, u"1"_s);
        setFieldText(u"appUserId"_s, mapText(m_appUserArray.at(1), u"appUserId"_s));
        setFieldText(u"nickName"_s, mapText(m_appUserArray.at(1), u"nickName"_s));
        setFieldText(u"enableSocket"_s, u"1"_s);
        setFieldText(u"enablePush"_s, u"1"_s);
        setFieldText(u"toAppUserId"_s, mapText(m_appUserArray.at(2), u"appUserId"_s));
        setFieldText(u"toNickName"_s, mapText(m_appUserArray.at(2), u"nickName"_s));
        setFieldText(u"appGroupId"_s, u"1"_s);
        setFieldText(u"appGroupType"_s, u"1"_s);
        setFieldText(u"groupName"_s, u"pc创建群聊"_s);
    } else if (row == 1) {
        // The test environment starts from platform ids of the same seed.
        setFieldText(u"mapType"_s, u"1"_s);
        setFieldText(u"appUserId"_s, u"app1002"_s);
        setFieldText(u"qevUserId"_s, u"qev1002"_s);
        setFieldText(u"nickName"_s, u"李四"_s);
        setFieldText(u"enableSocket"_s, u"1"_s);
        setFieldText(u"enablePush"_s, u"1"_s);
        setFieldText(u"toAppUserId"_s, u"app1001"_s);
        setFieldText(u"toQevUserId"_s, u"qev1001"_s);
        setFieldText(u"toNickName"_s, u"张三"_s);
        setFieldText(u"qevGroupId"_s, u"g2001"_s);
        setFieldText(u"groupName"_s, u"群名11"_s);
    }
}

void ViewController::selectAppUserId()
{
    // Presets name one person by either id: the id tells the rows apart.
    QStringList titles;
    for (const QVariantMap &entry : std::as_const(m_appUserArray)) {
        const QString id = entry.contains(u"appUserId"_s) ? mapText(entry, u"appUserId"_s)
                                                           : mapText(entry, u"qevUserId"_s);
        const QString name = mapText(entry, u"nickName"_s);
        // Example: preset 1 shows as its name with "app1001" in brackets. The custom row has no id
        // and so shows its name alone.
        titles.append(id.isEmpty() ? name : u"%1（%2）"_s.arg(name, id));
    }
    DataPickerView::show(titles, currentUserRow(), [guard = QPointer<ViewController>(this)](qint64 row) {
        if (guard)
            guard->selectAppUserId(row);
    });
}

qint64 ViewController::currentUserRow() const
{
    // The preset with the form's id (the host's id first, the platform's when
    // the form has none); another id is typed, "自定义" (row 0).
    const bool byAppId = !fieldText(u"appUserId"_s).isEmpty();
    const QString key = byAppId ? u"appUserId"_s : u"qevUserId"_s;
    const QString id = fieldText(key);
    // Example: with appUserId empty and qevUserId "qev1002", the key is qevUserId and row 5 is
    // returned. An id that matches no preset returns 0.
    for (qsizetype i = 0; !id.isEmpty() && i < m_appUserArray.size(); ++i) {
        if (mapText(m_appUserArray.at(i), key) == id)
            return i;
    }
    return 0;
}

void ViewController::selectAppUserId(qint64 index)
{
    // Out-of-range rows from the picker are ignored.
    if (index < 0 || index >= m_appUserArray.size())
        return;
    const QVariantMap entry = m_appUserArray.at(int(index));
    // All three fields are overwritten from the preset, and missing keys clear them.
    setFieldText(u"appUserId"_s, mapText(entry, u"appUserId"_s));
    setFieldText(u"qevUserId"_s, mapText(entry, u"qevUserId"_s));
    setFieldText(u"nickName"_s, mapText(entry, u"nickName"_s));
    // The preset's tag picks the peer. Tag 100 gets preset 2, tags 101 and 102 get preset 1, and
    // tag 103 gets a fixed platform id. Tag 104 clears the platform peer, and tag -1 clears the
    // peer and makes appUserId typed again.
    const int tag = entry.value(u"tag"_s).toInt();
    switch (tag) {
    case -1:
        setFieldText(u"nickName"_s, QString());
        field(u"appUserId"_s)->setProperty("pickerDriven", u"NO"_s);
        field(u"appUserId"_s)->setReadOnly(false);
        setFieldText(u"toAppUserId"_s, QString());
        setFieldText(u"toNickName"_s, QString());
        break;
    case 100:
        setFieldText(u"toAppUserId"_s, mapText(m_appUserArray.at(2), u"appUserId"_s));
        setFieldText(u"toNickName"_s, mapText(m_appUserArray.at(2), u"nickName"_s));
        break;
    case 101:
    case 102:
        setFieldText(u"toAppUserId"_s, mapText(m_appUserArray.at(1), u"appUserId"_s));
        setFieldText(u"toNickName"_s, mapText(m_appUserArray.at(1), u"nickName"_s));
        break;
    case 103:
        setFieldText(u"toQevUserId"_s, u"qev1001"_s);
        setFieldText(u"toNickName"_s, u"张三"_s);
        break;
    case 104:
        setFieldText(u"toQevUserId"_s, QString());
        setFieldText(u"toNickName"_s, QString());
        break;
    default:
        break;
    }
}

// ---- steps

void ViewController::initSDK()
{
    const QString mapType = fieldText(u"mapType"_s);
    // Without a chosen environment and a mapType, nothing happens and nothing is reported.
    if (m_seletedEnvRow < 0 || isEmpty(mapType))
        return;
    // Row 2 keeps the typed address, while rows 0 and 1 overwrite it with the address their SDK
    // init returns.
    m_openAPI = fieldText(u"openAPI"_s);
    if (m_seletedEnvRow == 0) {
        m_openAPI = ZantoSDKAPI::initSDKEnvDev(m_delegate.get(), mapType, true);
    } else if (m_seletedEnvRow == 1) {
        m_openAPI = ZantoSDKAPI::initSDKEnvTest(m_delegate.get(), mapType, true);
    } else {
        if (isEmpty(m_openAPI))
            return;
        ZantoSDKAPI::initSDKEnvRelease(m_delegate.get(), mapType, m_openAPI, true);
    }
    // The list request is built from m_openAPI, so it must come after m_openAPI is set above.
    getChanelListToServer();
}

void ViewController::getChanelListToServer()
{
    const QVariantMap params{{u"mapType"_s, fieldText(u"mapType"_s)}, {u"ownerType"_s, 0}};
    HttpUtil::sharedHttpUtil()->postRequestQevOpen(
        u"%1/channel/getChannelList.htm"_s.arg(m_openAPI), params, this,
        [this](bool success, const QVariantMap &result) {
            if (!success) {
                qCWarning(lcDorvik).noquote() << u"获取频道列表失败：%1"_s.arg(result.value(u"message"_s).toString());
                return;
            }
            qCInfo(lcDorvik).noquote() << u"获取频道列表：%1"_s.arg(HttpUtil::toJSONString(result));
            // The channels are read from data.channelList. A missing part gives an empty list,
            // which still empties the shared list.
            const QVariantList channels = result.value(u"data"_s).toMap().value(u"channelList"_s).toList();
            // The list is cleared in place rather than replaced, so channel screens holding the
            // same pointer see the new records.
            m_sessionList->clear();
            for (const QVariant &item : channels) {
                const QVariantMap c = item.toMap();
                auto record = std::make_shared<SessionData>();
                record->sessionTitle = c.value(u"channelName"_s).toString();
                record->sessionTypeId = c.value(u"channelId"_s).toString();
                // The channel code arrives as text. A non-numeric code becomes session type 0.
                record->sessionType = c.value(u"code"_s).toString().toLongLong();
                record->logoUrl = c.value(u"picUrl"_s).toString();
                m_sessionList->append(record);
            }
        });
}

void ViewController::getQevUserId()
{
    const QString appUserId = fieldText(u"appUserId"_s);
    if (isEmpty(appUserId))
        return;
    // The id arrives asynchronously, so the guard skips the update if this controller has been
    // destroyed.
    ZantoSDKAPI::getQevUserIdByAppUserId(appUserId, [guard = QPointer<ViewController>(this)](const QString &id) {
        if (!guard)
            return;
        guard->setFieldText(u"qevUserId"_s, id);
        guard->changeStatus(TagQevUserId);
    });
}

void ViewController::loginToSocket()
{
    const QString qevUserId = fieldText(u"qevUserId"_s);
    const QString nickName = fieldText(u"nickName"_s);
    if (isEmpty(qevUserId) || isEmpty(nickName))
        return;
    // The pending id becomes m_loggedInQevUserId only when socketServerConnected reports success.
    m_pendingQevUserId = qevUserId;
    ZantoSDKAPI::loginToSocketServer(qevUserId, nickName, fieldText(u"headIcon"_s),
                                     boolValue(fieldText(u"enableSocket"_s)),
                                     boolValue(fieldText(u"enablePush"_s)));
    // The login step is ticked once the request is sent. The connection's outcome ticks
    // TagConnected later.
    changeStatus(TagLogin);
}

void ViewController::messageNumChange()
{
    ZantoSDKAPI::asyncUpdateMessageData();
    changeStatus(TagMessageNum);
}

void ViewController::gotoMessageCenter()
{
    // Nothing is pushed until initSDK's channel request has filled the list.
    if (m_sessionList->isEmpty())
        return;
    jumpToMessageCenter(0, TagMessageCenter);
}

void ViewController::gotoMessageCenter2()
{
    if (m_sessionList->isEmpty())
        return;
    jumpToMessageCenter(1, TagMessageCenter2);
}

void ViewController::jumpToMessageCenter(qint64 pageStyle, int tag)
{
    auto screen = ZantoPlatform::ViewController::make<MessageViewController>();
    screen->sessionList = m_sessionList;
    // Style 0 is the table and any other value is the grid with an embedded channel page.
    screen->pageStyle = pageStyle;
    // One grid or table screen per style, however fast the row is tapped.
    screen->setProperty("screenTarget", QString::number(pageStyle));
    if (ZantoPlatform::NavigationController *nav = navigationController()) {
        MessageViewController *pushed = screen.get();
        // The navigation controller takes ownership of the screen.
        nav->pushViewController(screen.release(), true);
        // A second tap's screen is refused: the one shown stays the controller.
        if (nav->topViewController() == pushed)
            m_controller = pushed;
    }
    changeStatus(tag);
}

void ViewController::gotoSingleChat()
{
    const QString toAppUserId = fieldText(u"toAppUserId"_s);
    const QString toQevUserId = fieldText(u"toQevUserId"_s);
    const QString toNickName = fieldText(u"toNickName"_s);
    if ((isEmpty(toAppUserId) && isEmpty(toQevUserId)) || isEmpty(toNickName))
        return;
    // When both peer ids are filled, toAppUserId wins.
    if (!isEmpty(toAppUserId))
        ZantoSDKAPI::gotoSingleChatPageToAppUserId(this, toAppUserId, toNickName, fieldText(u"toHeadIcon"_s));
    else
        ZantoSDKAPI::gotoSingleChatPageToQevUserId(this, toQevUserId, toNickName, fieldText(u"toHeadIcon"_s));
    changeStatus(TagSingleChat);
}

void ViewController::gotoGroupChat()
{
    const QString appGroupId = fieldText(u"appGroupId"_s);
    const QString qevGroupId = fieldText(u"qevGroupId"_s);
    const QString groupName = fieldText(u"groupName"_s);
    if ((isEmpty(qevGroupId) && isEmpty(appGroupId)) || isEmpty(groupName))
        return;
    // qevGroupId wins when both group ids are filled. A non-numeric appGroupType becomes 0.
    if (!isEmpty(qevGroupId))
        ZantoSDKAPI::gotoGroupChatPageQevGroupId(this, qevGroupId, groupName, fieldText(u"groupLogo"_s));
    else
        ZantoSDKAPI::gotoGroupChatPageAppGroupId(this, appGroupId, fieldText(u"appGroupType"_s).toLongLong(),
                                                 groupName, fieldText(u"groupLogo"_s));
    changeStatus(TagGroupChat);
}

void ViewController::logoutFromSocket()
{
    ZantoSDKAPI::logoutFromSocketServer();
    changeStatus(TagLogout);
}

void ViewController::gotoLogFile()
{
    changeStatus(TagLogFile);
    ZantoSDKAPI::gotoLogPage(this);
}

// ---- host callbacks

void ViewController::logCallback(const QString &line)
{
    qCInfo(lcDorvik).noquote() << line;
    // Each stored line is prefixed with its arrival time as hours, minutes and seconds.
    m_callbackLog.append(QDateTime::currentDateTime().toString(u"HH:mm:ss "_s) + line);
    ++m_callbackCount;
    // The kind is the text before the first colon, for example "初始化失败:message=x" gives "初始化失败". A
    // line without a colon counts as a kind whole.
    m_callbackKinds.insert(line.section(u':', 0, 0));
    // Trimming happens in batches: at 1001 lines, 501 are removed and the newest 500 are kept.
    if (m_callbackLog.size() > 1000)
        m_callbackLog.remove(0, m_callbackLog.size() - 500);
    showCallbacks();
}

void ViewController::showCallbacks()
{
    if (!m_callbackPanel)
        return;
    if (m_callbackLog.isEmpty()) {
        m_callbackPanel->setText(u"回调记录：暂无"_s);
        return;
    }
    // The latest lines that fit the panel.
    const int width = m_callbackPanel->contentsRect().width();
    const int room = m_callbackPanel->contentsRect().height();
    QStringList shown;
    // Lines are added from newest to oldest and the loop stops at the first older line that would
    // overflow the panel. The newest line is always kept even if it alone is too tall, and the
    // shown lines stay in arrival order top to bottom.
    for (qsizetype i = m_callbackLog.size() - 1; i >= 0; --i) {
        QStringList candidate = shown;
        candidate.prepend(m_callbackLog.at(i));
        const QString text = u"回调记录：\n"_s + candidate.join(u'\n');
        if (!shown.isEmpty() && DemoTextLabel::textHeight(text, m_callbackPanel->font(), width) > room)
            break;
        shown = candidate;
    }
    m_callbackPanel->setText(u"回调记录：\n"_s + shown.join(u'\n'));
}

void ViewController::initSDKSuccess()
{
    logCallback(u"初始化成功"_s);
    changeStatus(TagInitSDK);
    // The default configuration is set only after init succeeds.
    ZantoCustomConfig config;
    config.loadType = 2;
    config.allowCreatGroupChat = true;
    ZantoSDKAPI::setDefaultConfig(config);
}

void ViewController::initSDKError(const QString &message)
{
    logCallback(u"初始化失败:message=%1"_s.arg(message));
}

void ViewController::exitSDKSuccess()
{
    logCallback(u"退出sdk成功"_s);
}

void ViewController::socketServerConnected(bool success, const QString &message)
{
    logCallback(u"消息服务器连接:success=%1,message=%2"_s.arg(int(success)).arg(message));
    if (success)
        m_loggedInQevUserId = m_pendingQevUserId;
    // The connected row is ticked even on failure, and both status notes show the server's
    // message. Logout and disconnect ticks are cleared so that a later disconnect ticks afresh.
    changeStatus(TagConnected);
    changeLabelTip(TagConnected, message);
    changeLabelTip(TagDisconnected, message);
    resetStatus(TagLogout);
    resetStatus(TagDisconnected);
}

void ViewController::socketServerDisconnected(bool isKickout, const QString &message)
{
    // The current icon badge count is handed to the SDK as the unread total before the state is
    // cleared.
    ZantoSDKAPI::updateUnreads(ZantoPlatform::Application::shared()->applicationIconBadgeNumber());
    logCallback(u"消息服务器断开:isKickout=%1,message=%2"_s.arg(int(isKickout)).arg(message));
    m_loggedInQevUserId.clear();
    if (AppDelegate *app = AppDelegate::shared())
        app->stopPushChannel();
    changeStatus(TagDisconnected);
    changeLabelTip(TagDisconnected, message);
    changeLabelTip(TagConnected, message);
    resetStatus(TagLogin);
    resetStatus(TagConnected);
}

void ViewController::pushServerBind(bool success, const QString &message)
{
    logCallback(u"推送服务器连接回调:success=%1,message=%2"_s.arg(int(success)).arg(message));
    AppDelegate *app = AppDelegate::shared();
    // The push channel starts only on a successful bind, and it uses the address chosen at
    // initSDK.
    if (success && app)
        app->startPushChannel(m_openAPI);
}

void ViewController::pushServerUnbind(bool success, const QString &message)
{
    logCallback(u"推送服务器断开回调:success=%1,message=%2"_s.arg(int(success)).arg(message));
    if (AppDelegate *app = AppDelegate::shared())
        app->stopPushChannel();
}

void ViewController::messageNumChangeCallback(const QString &channelId, qint64 newMsgNum, const QString &lastMsg,
                                              const QDateTime &lastMsgTime)
{
    logCallback(u"更新回调-数字:channelId = %1,newMsgNum=%2,lastMsg=%3,lastMsgTime=%4"_s.arg(channelId)
                    .arg(newMsgNum)
                    .arg(lastMsg, lastMsgTime.toString(Qt::ISODate)));
    changeStatus(TagMessageNum);
    // Every record whose sessionTypeId equals the channel id is updated. With no match, only the
    // badge is recomputed.
    for (const SessionDataPtr &record : std::as_const(*m_sessionList)) {
        if (record->sessionTypeId != channelId)
            continue;
        record->lastMsg = lastMsg;
        record->lastMsgTime = lastMsgTime;
        record->newMsgNum = newMsgNum;
    }
    if (m_controller)
        m_controller->refreshMessageView();
    updateBadge();
}

void ViewController::updateBadge()
{
    qint64 sum = 0;
    // Example: unread counts 3, 0 and 2 set the application badge to 5.
    for (const SessionDataPtr &record : std::as_const(*m_sessionList))
        sum += record->newMsgNum;
    ZantoPlatform::Application::shared()->setApplicationIconBadgeNumber(sum);
}

void ViewController::messageContentChangeCallback(const QString &channelCode)
{
    logCallback(u"更新回调-内容:channelCode = %1"_s.arg(channelCode));
    // The content change reaches a channel-list screen only if one has been pushed from here.
    if (m_controller)
        m_controller->refreshContentView(channelCode);
}

void ViewController::messageContentClickCallback(const QString &outPrama)
{
    logCallback(u"内容点击回调:outPrama = %1"_s.arg(outPrama));
}

void ViewController::innerActionClick(qint64 actionType, const QVariantMap &actionPrama)
{
    logCallback(u"内部动作回调:actionType = %1,actionPrama = %2"_s.arg(actionType).arg(
        HttpUtil::toJSONString(actionPrama)));
    auto screen = ZantoPlatform::ViewController::make<ActionViewController>();
    screen->actionType = actionType;
    screen->actionPrama = actionPrama;
    // The action screen gets the callback's type and parameters, and ownership passes to the
    // presenting call.
    ZantoSDKAPI::presentViewController(this, screen.release());
}
