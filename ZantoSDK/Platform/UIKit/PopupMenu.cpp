/*
 * Shows a list of titles as a child panel of a window and reports the chosen item through a
 * callback. One static QPointer tracks the open menu; showAtPoint dismisses any earlier one, sizes
 * the panel to its widest title and places it within the window's margins. An application-wide
 * event filter closes the menu on a press outside it. A tap chooses only when press and release
 * land on the same row, and MenuPanel's keyboard handling arrives through chooseItem and
 * closeMenu. Each closing path goes through dismiss, which removes the filter, clears the static
 * pointer and schedules deletion.
 */
#include "Platform/UIKit/PopupMenu.h"

#include "Platform/UIKit/Font.h"

#include <QtCore/QPointer>
#include <QtGui/QFontMetricsF>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QApplication>

#include <cmath>

namespace ZantoPlatform {

namespace {
constexpr double kPadding = 16;
constexpr double kMinWidth = 120;
constexpr double kRadius = 6;
constexpr double kMargin = 6;

QPointer<PopupMenu> &openMenu()
{
    // The QPointer becomes null if the menu is destroyed any other way.
    static QPointer<PopupMenu> menu;
    return menu;
}
} // namespace

PopupMenu::PopupMenu(QWidget *window, const QStringList &titles, Chosen chosen)
    : MenuPanel(titles, window)
    , m_chosen(std::move(chosen))
{
    setObjectName(QStringLiteral("popupMenu"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFont(systemFont(15));
    qApp->installEventFilter(this);
}

PopupMenu *PopupMenu::showAtPoint(QWidget *view, const QPointF &point, const QStringList &titles, Chosen chosen)
{
    if (PopupMenu *old = openMenu())
        old->dismiss();
    // The old menu is closed even when the new request is refused.
    if (!view || titles.isEmpty())
        return nullptr;
    QWidget *window = view->window();
    auto *menu = new PopupMenu(window, titles, std::move(chosen));
    const QFontMetricsF fm(menu->font());
    double w = kMinWidth;
    for (const QString &t : titles)
        w = std::max(w, std::ceil(fm.horizontalAdvance(t)) + 2 * kPadding);
    const double h = itemHeight * double(titles.size());
    const QPointF at = view->mapTo(window, point);
    // The menu flips left or up when it would not fit with a margin; a 200-wide menu at x 700 in
    // an 800-wide window opens at 500.
    double x = at.x() + w + kMargin <= window->width() ? at.x() : at.x() - w;
    double y = at.y() + h + kMargin <= window->height() ? at.y() : at.y() - h;
    // Then it is kept inside the margins. When the window is narrower than the menu, std::max
    // keeps the upper bound from dropping below the lower one, pinning the menu at the margin.
    x = std::clamp(x, kMargin, std::max(kMargin, window->width() - kMargin - w));
    y = std::clamp(y, kMargin, std::max(kMargin, window->height() - kMargin - h));
    menu->setGeometry(int(std::lround(x)), int(std::lround(y)), int(w), int(std::ceil(h)));
    menu->show();
    menu->raise();
    openMenu() = menu;
    return menu;
}

PopupMenu *PopupMenu::current()
{
    return openMenu();
}

QRectF PopupMenu::itemRect(int index) const
{
    return QRectF(0, index * itemHeight, width(), itemHeight);
}

int PopupMenu::itemAt(const QPointF &pos) const
{
    if (!rect().contains(pos.toPoint()))
        return -1;
    // The row comes from the height; the bounds check covers a widget taller than its rows.
    const int i = int(pos.y() / itemHeight);
    return i >= 0 && i < titles().size() ? i : -1;
}

bool PopupMenu::choose(int number)
{
    const QStringList shown = titles();
    if (number < 1 || number > shown.size())
        return false;
    // Copied before dismiss, so the callback runs from a local copy after the menu has closed; a
    // menu it opens becomes the current one.
    const Chosen chosen = m_chosen;
    const QString title = shown.at(number - 1);
    dismiss();
    if (chosen)
        chosen(number, title);
    return true;
}

void PopupMenu::chooseItem(int index)
{
    choose(index + 1);
}

void PopupMenu::closeMenu()
{
    dismiss();
}

void PopupMenu::dismiss()
{
    qApp->removeEventFilter(this);
    // The slot is cleared only if it still holds this menu, leaving any other menu's registration
    // alone.
    if (openMenu() == this)
        openMenu() = nullptr;
    hide();
    deleteLater();
}

bool PopupMenu::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        auto *w = static_cast<QWidget *>(watched);
        if (w != this && !isAncestorOf(w)) {
            // A press elsewhere only closes the menu.
            dismiss();
            return true;
        }
    }
    return false;
}

void PopupMenu::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    p.fillPath(path, QColor(0x33, 0x33, 0x33, 242));
    p.setClipPath(path);
    p.setFont(font());
    const QStringList shown = titles();
    const int focused = focusedItem();
    for (int i = 0; i < shown.size(); ++i) {
        const QRectF r = itemRect(i);
        // The pressed row and the keyboard-focused row get the same highlight.
        if (i == m_pressed || i == focused)
            p.fillRect(r, QColor(255, 255, 255, 40));
        if (i > 0) {
            p.setPen(QPen(QColor(255, 255, 255, 50), 1));
            p.drawLine(QPointF(r.left() + 10, r.top() + 0.5), QPointF(r.right() - 10, r.top() + 0.5));
        }
        p.setPen(Qt::white);
        p.drawText(r.adjusted(kPadding, 0, -kPadding, 0), Qt::AlignVCenter | Qt::AlignLeft, shown.at(i));
    }
}

void PopupMenu::mousePressEvent(QMouseEvent *event)
{
    m_pressed = itemAt(event->position());
    update();
    event->accept();
}

void PopupMenu::mouseReleaseEvent(QMouseEvent *event)
{
    // Reset before choose, which dismisses the menu.
    const int pressed = std::exchange(m_pressed, -1);
    update();
    event->accept();
    if (pressed >= 0 && pressed == itemAt(event->position()))
        choose(pressed + 1);
}

} // namespace ZantoPlatform
