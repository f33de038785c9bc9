/*
 * Draws the edit menu as one rounded bubble with an arrow, with items side by side at widths taken
 * from their titles, and turns presses into choices on its EditMenu. placeAt sets the arrow's side
 * and offset, which itemRect, painting and hit testing all depend on, so it runs before the bar is
 * shown. A filter on the whole application watches for presses outside the bubble and closes the
 * menu.
 */
#include "Platform/UIKit/EditMenuView.h"

#include "Platform/UIKit/EditMenu.h"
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
constexpr double kPadding = 12;
constexpr double kMargin = 6;
constexpr double kRadius = 7;
const QColor kBubble(0x26, 0x26, 0x26, 240);
} // namespace

EditMenuView::EditMenuView(EditMenu *menu, const QStringList &titles, QWidget *window)
    : MenuPanel(titles, window)
    , m_menu(menu)
{
    setObjectName(QStringLiteral("editMenu"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFont(systemFont(14));
    const QFontMetricsF fm(font());
    for (const QString &t : titles)
        m_widths.append(std::ceil(fm.horizontalAdvance(t)) + 2 * kPadding);
    // Installed on the application so that presses on any widget reach eventFilter; the destructor
    // removes it.
    qApp->installEventFilter(this);
}

EditMenuView::~EditMenuView()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

void EditMenuView::placeAt(const QRectF &target)
{
    double w = 0;
    for (double x : std::as_const(m_widths))
        w += x;
    const double h = itemHeight + arrowSize;
    const QWidget *win = parentWidget();
    // Above the target when the bubble fits there, else below it.
    m_arrowDown = target.top() - h - kMargin >= 0;
    double y = m_arrowDown ? target.top() - h : target.bottom();
    // std::clamp needs its low bound at or below its high bound, so max keeps them in order when
    // the window is shorter than the bubble.
    y = std::clamp(y, 0.0, std::max(0.0, win->height() - h));
    double x = target.center().x() - w / 2;
    x = std::clamp(x, kMargin, std::max(kMargin, win->width() - kMargin - w));
    // Keeps the arrow clear of the rounded corners even when the bubble was pushed sideways: with
    // w 150 the arrow lies between 14 and 136.
    m_arrowX = std::clamp(target.center().x() - x, kRadius + arrowSize, w - kRadius - arrowSize);
    setGeometry(int(std::lround(x)), int(std::lround(y)), int(std::ceil(w)), int(std::ceil(h)));
}

QRectF EditMenuView::itemRect(int index) const
{
    double x = 0;
    // Adds the widths of the items before index; an index past the end gives a zero-width rect
    // after the last item.
    for (int i = 0; i < index && i < m_widths.size(); ++i)
        x += m_widths.at(i);
    // When the arrow points up it takes the top arrowSize pixels, so the items start below it.
    const double top = m_arrowDown ? 0 : arrowSize;
    return QRectF(x, top, index < m_widths.size() ? m_widths.at(index) : 0, itemHeight);
}

int EditMenuView::itemAt(const QPointF &pos) const
{
    for (int i = 0; i < titles().size(); ++i) {
        if (itemRect(i).contains(pos))
            return i;
    }
    return -1;
}

bool EditMenuView::eventFilter(QObject *watched, QEvent *event)
{
    const bool press = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
    if (press && watched->isWidgetType()) {
        auto *w = static_cast<QWidget *>(watched);
        if (w != this && !isAncestorOf(w)) {
            // A press elsewhere closes the menu and still goes where it went.
            EditMenu *menu = m_menu;
            // Hiding is queued until after the press reaches its widget; the check skips it if
            // this bar was deleted or another bar has replaced it.
            QPointer<QWidget> self(this);
            QMetaObject::invokeMethod(
                menu,
                [menu, self] {
                    if (self && menu->menuView() == self)
                        menu->hideMenu(false);
                },
                Qt::QueuedConnection);
        }
    }
    // The event is never consumed.
    return false;
}

void EditMenuView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double top = m_arrowDown ? 0 : arrowSize;
    QPainterPath path;
    path.addRoundedRect(QRectF(0, top, width(), itemHeight), kRadius, kRadius);
    QPolygonF arrow;
    if (m_arrowDown)
        arrow << QPointF(m_arrowX - arrowSize, itemHeight) << QPointF(m_arrowX, itemHeight + arrowSize)
              << QPointF(m_arrowX + arrowSize, itemHeight);
    else
        arrow << QPointF(m_arrowX - arrowSize, arrowSize) << QPointF(m_arrowX, 0)
              << QPointF(m_arrowX + arrowSize, arrowSize);
    path.addPolygon(arrow);
    // Winding fill and simplified merge the triangle into the rounded rectangle, so a single
    // unbroken shape is filled.
    path.setFillRule(Qt::WindingFill);
    p.fillPath(path.simplified(), kBubble);
    p.setFont(font());
    const QStringList shown = titles();
    const int focused = focusedItem();
    for (int i = 0; i < shown.size(); ++i) {
        const QRectF r = itemRect(i);
        // The pressed item and the item with keyboard focus get the same highlight.
        if (i == m_pressed || i == focused) {
            QPainterPath hl;
            hl.addRoundedRect(r, kRadius, kRadius);
            p.fillPath(hl, QColor(255, 255, 255, 40));
        }
        p.setPen(Qt::white);
        p.drawText(r, Qt::AlignCenter, shown.at(i));
        // Every item except the first gets a divider on its left edge, inset 8 from the top and
        // the bottom.
        if (i > 0) {
            p.setPen(QPen(QColor(255, 255, 255, 70), 1));
            p.drawLine(QPointF(r.left(), r.top() + 8), QPointF(r.left(), r.bottom() - 8));
        }
    }
}

void EditMenuView::chooseItem(int index)
{
    m_menu->choose(index);
}

void EditMenuView::closeMenu()
{
    m_menu->hideMenu(false);
}

void EditMenuView::mousePressEvent(QMouseEvent *event)
{
    // A press outside every item records -1, which the release then ignores.
    m_pressed = itemAt(event->position());
    update();
    event->accept();
}

void EditMenuView::mouseReleaseEvent(QMouseEvent *event)
{
    // exchange always clears the pressed item; a choice needs the release over the same item, so
    // sliding off an item cancels the tap.
    const int pressed = std::exchange(m_pressed, -1);
    update();
    event->accept();
    if (pressed >= 0 && pressed == itemAt(event->position()))
        m_menu->choose(pressed);
}

} // namespace ZantoPlatform
