/*
 * Makes a widget a focusable, clickable tile: a left-button release inside it, or a plain Return,
 * Enter or Space, emits clicked. The arrow keys move focus among its shown sibling tiles. Focus
 * changes repaint the ring drawn over the normal painting and scroll the nearest enclosing scroll
 * area to the tile.
 */
#include "ChannelTile.h"

#include "ChannelTileAccessible.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QScrollArea>

ChannelTile::ChannelTile(QWidget *parent)
    : QWidget(parent)
{
    // Registers the screen-reader factory; later calls do nothing.
    ChannelTileAccessible::install();
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

void ChannelTile::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    if (!hasFocus())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x20, 0x7a, 0xf0), 2));
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
}

void ChannelTile::mouseReleaseEvent(QMouseEvent *event)
{
    // A press dragged off the tile before release does not click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
    QWidget::mouseReleaseEvent(event);
}

void ChannelTile::keyPressEvent(QKeyEvent *event)
{
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    const int key = event->key();
    if (plain && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
        if (!event->isAutoRepeat())
            Q_EMIT clicked();
        return;
    }
    if (plain && (key == Qt::Key_Left || key == Qt::Key_Up || key == Qt::Key_Right || key == Qt::Key_Down)) {
        // Right and Down go to the next tile, Left and Up to the previous one; at either end focus
        // stays put and the key is still consumed.
        if (ChannelTile *to = neighbour(key == Qt::Key_Right || key == Qt::Key_Down))
            to->setFocus(Qt::OtherFocusReason);
        return;
    }
    QWidget::keyPressEvent(event);
}

void ChannelTile::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // A row Tab reaches below the fold scrolls into sight.
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(w)) {
            // Margins of 0 scroll the tile just into view.
            area->ensureWidgetVisible(this, 0, 0);
            break;
        }
    }
    update();
}

void ChannelTile::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
}

ChannelTile *ChannelTile::neighbour(bool next) const
{
    if (!parentWidget())
        return nullptr;
    // Siblings are made in reading order.
    QList<ChannelTile *> tiles;
    for (ChannelTile *tile : parentWidget()->findChildren<ChannelTile *>(Qt::FindDirectChildrenOnly)) {
        // Hidden tiles are skipped, but this one is always kept so its own index is found; with
        // tiles A, B (hidden) and C, the next after A is C.
        if (tile->isVisible() || tile == this)
            tiles.append(tile);
    }
    const qsizetype at = tiles.indexOf(const_cast<ChannelTile *>(this)) + (next ? 1 : -1);
    return at >= 0 && at < tiles.size() ? tiles.at(at) : nullptr;
}
