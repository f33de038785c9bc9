/*
 * Builds an alert or action sheet as a dimmed overlay that is a child of the host's top-level
 * window. present() fits the overlay to the window. rebuild() creates the labels and one button
 * per action inside a rounded box, with the sheet's cancel button in a second box, and layoutBox()
 * positions the boxes. Every close path (a button, Escape, Alt+Left, a tap outside a sheet, or
 * dismiss()) clears m_open and hides the overlay before handlers and signals run, then deletes it
 * later. An event filter on the window and on each button keeps the overlay sized to the window
 * and routes the cancel keys.
 */
#include "Platform/UIKit/AlertController.h"

#include "Platform/UIKit/Accessibility.h"
#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/Font.h"
#include "Platform/UIKit/UserWindows.h"
#include "Platform/UIKit/ViewController.h"
#include "Platform/UIKit/internal/PresentationHost.h"

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace ZantoPlatform {

namespace {
// The alert box is this wide unless the window is too narrow to fit it with kSheetMargin on each
// side.
constexpr int kAlertWidth = 270;
constexpr int kSheetMargin = 8;

// The overlay is parented to the top-level window, so it covers that whole window. With neither a
// host nor a key window it gets no parent, and present() does nothing.
QWidget *hostWindow(QWidget *host)
{
    if (host)
        return host->window();
    return Application::shared()->keyWindow();
}

// The box at width `w` and the height its wrapped texts need there:
// adjustSize() alone takes the height for the labels' own preferred width,
// wider than the box, and cuts a message of three lines or more.
void fitToWidth(QWidget *box, int w)
{
    box->setFixedWidth(w);
    QLayout *layout = box->layout();
    if (!layout) {
        box->adjustSize();
        return;
    }
    layout->activate();
    // Wrapping labels make the layout height-for-width; without them, its size hint already gives
    // the height.
    const int h = layout->hasHeightForWidth() ? layout->totalHeightForWidth(w) : layout->totalSizeHint().height();
    box->setFixedHeight(h);
}

QString buttonStyle(AlertAction::Style style, bool bold)
{
    // Destructive actions are red and the others blue; `bold` selects weight 600 instead of 400.
    const char *color = style == AlertAction::Style::Destructive ? "#ff3b30" : "#007aff";
    return QStringLiteral("QPushButton { border: none; border-top: 1px solid #dbdbdf; background: transparent;"
                          " color: %1; font-weight: %2; min-height: 44px; }"
                          "QPushButton:pressed { background: #e5e5ea; }")
        .arg(QLatin1StringView(color), bold ? QStringLiteral("600") : QStringLiteral("400"));
}
} // namespace

AlertController::AlertController(QWidget *host, const QString &title, const QString &message, Style style)
    : QWidget(hostWindow(host))
    , m_title(title)
    , m_message(message)
    , m_style(style)
{
    hide();
    // No system background is drawn; paintEvent fills the overlay with a translucent dim instead.
    setAttribute(Qt::WA_NoSystemBackground);
    PresentationHost::markAsOverlay(this);
    m_box = new QWidget(this);
    m_box->setObjectName(QStringLiteral("alertBox"));
    m_box->setAttribute(Qt::WA_StyledBackground);
    m_box->setStyleSheet(QStringLiteral("#alertBox { background: #f9f9f9; border-radius: 12px; }"));
    // Watching the window lets the overlay follow its resizes while open.
    if (parentWidget())
        parentWidget()->installEventFilter(this);
    Accessibility::install();
}

AlertController::~AlertController() = default;

AlertController *AlertController::alert(ViewController *from, const QString &title, const QString &message, Style style)
{
    // A view controller whose view isn't loaded yields no host, so the alert covers the key
    // window.
    QWidget *host = from ? from->viewIfLoaded() : nullptr;
    return new AlertController(host, title, message, style);
}

void AlertController::addAction(const AlertAction &action)
{
    m_actions.append(action);
    // An open alert rebuilds at once; a closed one builds its buttons in present().
    if (m_open)
        rebuild();
}

void AlertController::addAction(const QString &title, AlertAction::Style style, std::function<void()> handler)
{
    addAction(AlertAction{title, style, std::move(handler)});
}

QString AlertController::title() const { return m_title; }
QString AlertController::message() const { return m_message; }
AlertController::Style AlertController::style() const { return m_style; }
int AlertController::tag() const { return m_tag; }
void AlertController::setTag(int tag) { m_tag = tag; }
bool AlertController::isOpen() const { return m_open; }

QStringList AlertController::buttonTitles() const
{
    QStringList titles;
    for (const AlertAction &a : m_actions)
        titles.append(a.title);
    return titles;
}

void AlertController::present()
{
    // Without a window there is nothing to cover, and a second present() while open is ignored.
    if (!parentWidget() || m_open)
        return;
    m_open = true;
    // Closed unanswered when the user's session ends: no choice made for
    // one user is taken for the next.
    UserWindows::track(this, [this] { dismiss(); });
    // Held in a QPointer, so a widget deleted in the meantime becomes null and is not refocused.
    m_focusBefore = QApplication::focusWidget();
    // Take the window's size first: the boxes are laid out against it.
    setGeometry(parentWidget()->rect());
    rebuild();
    show();
    raise();
    // The boxes are placed again after show() and raise(), because rebuild() placed them while the
    // overlay was hidden.
    layoutBox();
    // The keys go to the alert. It starts on a choice that changes nothing
    // when there is one, so that a Return pressed on reflex never
    // dissolves, deletes or leaves anything.
    QWidget *start = m_buttons.value(startIndex());
    if (start)
        start->setFocus(Qt::PopupFocusReason);
    else
        setFocus(Qt::PopupFocusReason);
}

int AlertController::startIndex() const
{
    // An alert that asks (one with a cancel button) starts on 取消; a sheet
    // on its first choice that is not destructive.
    if (m_style == Style::Alert && escapeIndex() >= 0 && m_actions.size() > 1)
        return escapeIndex();
    for (int i = 0; i < m_actions.size(); ++i) {
        if (m_actions.at(i).style == AlertAction::Style::Default)
            return i;
    }
    // A sheet with [Destructive, Default, Cancel] starts at 1. With no Default action it falls
    // back to the cancel action, or to -1 when there is none and more than one action.
    return escapeIndex();
}

// The focus goes back where it was when the alert opened.
void AlertController::closeAndRefocus()
{
    // Cleared first, so a dismiss() or tapButton() reached from the handlers or signals below
    // returns early.
    m_open = false;
    hide();
    // Focus returns only to a widget that is still alive, visible and enabled.
    if (m_focusBefore && m_focusBefore->isVisible() && m_focusBefore->isEnabled())
        m_focusBefore->setFocus(Qt::PopupFocusReason);
}

void AlertController::dismiss()
{
    if (!m_open)
        return;
    closeAndRefocus();
    Q_EMIT closed();
    // Deletion is deferred, so slots connected to closed() can still use the alert.
    deleteLater();
}

bool AlertController::tapButton(int index)
{
    if (!m_open || index < 0 || index >= m_actions.size())
        return false;
    // A copy, so the handler runs from it even if it changes m_actions.
    const AlertAction action = m_actions.at(index);
    // Focus is restored before the handler runs, so a handler that moves the focus keeps its
    // choice.
    closeAndRefocus();
    if (action.handler)
        action.handler();
    Q_EMIT buttonClicked(index);
    Q_EMIT closed();
    deleteLater();
    return true;
}

bool AlertController::tapButton(const QString &title)
{
    for (int i = 0; i < m_actions.size(); ++i) {
        // With duplicate titles, the first one is tapped.
        if (m_actions.at(i).title == title)
            return tapButton(i);
    }
    return false;
}

QList<AlertController *> AlertController::visibleAlerts()
{
    QList<AlertController *> result;
    const QList<QWidget *> tops = QApplication::topLevelWidgets();
    for (QWidget *top : tops) {
        // Closed alerts still awaiting deletion are still children, but isOpen() filters them out.
        const QList<AlertController *> found = top->findChildren<AlertController *>();
        for (AlertController *a : found) {
            if (a->isOpen())
                result.append(a);
        }
    }
    return result;
}

void AlertController::rebuild()
{
    // Deleting the layout leaves its widgets, so the box's direct children (labels and buttons)
    // are deleted next. The cancel box is a child of the overlay, not of the box, so it is deleted
    // separately.
    delete m_box->layout();
    const QList<QWidget *> old = m_box->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *w : old)
        delete w;
    delete m_cancelBox;
    m_cancelBox = nullptr;
    m_buttons.clear();

    auto *layout = new QVBoxLayout(m_box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *header = new QVBoxLayout;
    header->setContentsMargins(16, 18, 16, 16);
    header->setSpacing(4);
    if (!m_title.isEmpty()) {
        auto *t = new QLabel(m_title);
        // Plain text, so markup characters in the title show as typed.
        t->setTextFormat(Qt::PlainText);
        t->setWordWrap(true);
        t->setAlignment(Qt::AlignCenter);
        t->setFont(
            systemFont(m_style == Style::Alert ? 17 : 13, m_style == Style::Alert ? QFont::DemiBold : QFont::Normal));
        header->addWidget(t);
    }
    if (!m_message.isEmpty()) {
        auto *m = new QLabel(m_message);
        m->setTextFormat(Qt::PlainText);
        m->setWordWrap(true);
        m->setAlignment(Qt::AlignCenter);
        m->setFont(systemFont(13));
        header->addWidget(m);
    }
    // The header stays out when there is neither a title nor a message; since it was never added
    // to a layout, it is deleted here.
    if (header->count() > 0)
        layout->addLayout(header);
    else
        delete header;

    // Each button reports its action's index, so the addAction order is the index whatever the
    // layout.
    auto makeButton = [this](int index) {
        const AlertAction &a = m_actions.at(index);
        auto *b = new QPushButton(a.title);
        b->setFont(systemFont(17));
        b->setFlat(true);
        b->setCursor(Qt::PointingHandCursor);
        // Return presses the focused button, as Space does.
        b->setAutoDefault(true);
        // The filter lets Escape and Alt+Left reach escapePressed() before the button handles
        // them.
        b->installEventFilter(this);
        // Only the cancel button of an alert is bold.
        b->setStyleSheet(buttonStyle(a.style, a.style == AlertAction::Style::Cancel && m_style == Style::Alert));
        connect(b, &QPushButton::clicked, this, [this, index] { tapButton(index); });
        m_buttons.insert(index, b);
        return b;
    };
    // An alert with exactly two actions shows them side by side, in addAction order.
    if (m_style == Style::Alert && m_actions.size() == 2) {
        auto *row = new QHBoxLayout;
        row->setSpacing(0);
        row->addWidget(makeButton(0));
        row->addWidget(makeButton(1));
        layout->addLayout(row);
    } else {
        bool first = true;
        for (int i = 0; i < m_actions.size(); ++i) {
            // A sheet's cancel actions stay out of the main box; the loop below places the first
            // of them.
            if (m_style == Style::ActionSheet && m_actions.at(i).style == AlertAction::Style::Cancel)
                continue;
            QPushButton *b = makeButton(i);
            // Without a title the first button starts the box: no line above it.
            if (first && layout->count() == 0)
                b->setStyleSheet(b->styleSheet().replace(QStringLiteral("border-top: 1px solid #dbdbdf;"), QString()));
            first = false;
            layout->addWidget(b);
        }
    }
    // The cancel button of a sheet sits in a box of its own below.
    for (int i = 0; i < m_actions.size() && m_style == Style::ActionSheet; ++i) {
        if (m_actions.at(i).style != AlertAction::Style::Cancel)
            continue;
        // A child of the overlay, not of the box, so layoutBox() places it on its own below the
        // box.
        m_cancelBox = new QWidget(this);
        m_cancelBox->setObjectName(QStringLiteral("alertCancelBox"));
        m_cancelBox->setAttribute(Qt::WA_StyledBackground);
        m_cancelBox->setStyleSheet(QStringLiteral("#alertCancelBox { background: #ffffff; border-radius: 12px; }"));
        auto *cl = new QVBoxLayout(m_cancelBox);
        cl->setContentsMargins(0, 0, 0, 0);
        QPushButton *b = makeButton(i);
        // The sheet's cancel button is blue and bold, never red, and has no line above it.
        b->setStyleSheet(buttonStyle(AlertAction::Style::Default, true).replace(
            QStringLiteral("border-top: 1px solid #dbdbdf;"), QString()));
        cl->addWidget(b);
        // It is created outside any layout, possibly while the overlay is already visible, so it
        // has to be shown explicitly.
        m_cancelBox->show();
        break;
    }
    layoutBox();
}

void AlertController::layoutBox()
{
    const QRect r = rect();
    QWidget *cancelBox = m_cancelBox;
    if (m_style == Style::Alert) {
        // A 320-wide window gives w = min(270, 304) = 270 at x = 25, and a 250-wide one gives w =
        // 234 at x = 8. The box is centred vertically but never placed closer than 8 to the top.
        const int w = std::min(kAlertWidth, r.width() - 2 * kSheetMargin);
        fitToWidth(m_box, w);
        m_box->move((r.width() - w) / 2, std::max(kSheetMargin, (r.height() - m_box->height()) / 2));
    } else {
        const int w = r.width() - 2 * kSheetMargin;
        fitToWidth(m_box, w);
        // The boxes stack up from the bottom. In a 568-high window, a 44-high cancel box sits at y
        // = 516 and the main box ends at 508.
        int bottom = r.height() - kSheetMargin;
        if (cancelBox) {
            fitToWidth(cancelBox, w);
            cancelBox->move(kSheetMargin, bottom - cancelBox->height());
            bottom = cancelBox->y() - kSheetMargin;
        }
        m_box->move(kSheetMargin, bottom - m_box->height());
    }
}

bool AlertController::eventFilter(QObject *watched, QEvent *event)
{
    // Before the buttons: they would take Alt+Left as a move to the previous one.
    if (event->type() == QEvent::KeyPress && watched != parentWidget() && m_open)
        return escapePressed(static_cast<QKeyEvent *>(event));
    if (watched == parentWidget() && event->type() == QEvent::Resize && m_open)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void AlertController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_open)
        layoutBox();
}

void AlertController::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // An alpha of 100 out of 255 dims the window behind.
    p.fillRect(rect(), QColor(0, 0, 0, 100));
}

int AlertController::escapeIndex() const
{
    for (int i = 0; i < m_actions.size(); ++i) {
        if (m_actions.at(i).style == AlertAction::Style::Cancel)
            return i;
    }
    // Without a cancel action, a lone button counts as cancel. Otherwise the result is -1, and
    // Escape is only swallowed.
    return m_actions.size() == 1 ? 0 : -1;
}

bool AlertController::escapePressed(QKeyEvent *event)
{
    // The keypad flag is ignored so that Escape and Left from a keypad count too.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool escape = event->key() == Qt::Key_Escape && mods == Qt::NoModifier;
    const bool back = event->key() == Qt::Key_Left && mods == Qt::AltModifier;
    if (!escape && !back)
        return false;
    // Taken either way: nothing behind an open alert moves.
    event->accept();
    // Auto-repeat is skipped so that a held key answers nothing; a -1 index answers nothing
    // either.
    if (!event->isAutoRepeat() && escapeIndex() >= 0)
        tapButton(escapeIndex());
    return true;
}

void AlertController::keyPressEvent(QKeyEvent *event)
{
    if (!escapePressed(event))
        QWidget::keyPressEvent(event);
}

void AlertController::mousePressEvent(QMouseEvent *event)
{
    // Taps outside the box are swallowed; outside a sheet they cancel it.
    event->accept();
    if (m_style != Style::ActionSheet)
        return;
    const QPoint pos = event->position().toPoint();
    QWidget *cancelBox = m_cancelBox;
    // Taps on either box's own area, outside a button, do nothing.
    if (m_box->geometry().contains(pos) || (cancelBox && cancelBox->geometry().contains(pos)))
        return;
    // The first cancel action answers; a sheet without one stays open.
    for (int i = 0; i < m_actions.size(); ++i) {
        if (m_actions.at(i).style == AlertAction::Style::Cancel) {
            tapButton(i);
            return;
        }
    }
}

} // namespace ZantoPlatform
