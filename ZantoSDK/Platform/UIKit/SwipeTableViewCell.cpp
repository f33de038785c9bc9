/*
 * Slides the cell's content view left by an offset of 0 or less and fills the room it leaves on
 * the right with buttons built from the SwipeCellButton specs. Presses, moves and releases on the
 * row drive the offset directly, and a release then animates it to fully open or to closed. While
 * the row is open, an application-wide event filter watches for presses elsewhere and closes it.
 * The filter is installed on opening and removed on closing and in the destructor. setOffset is
 * the only place the offset changes, and it always lays out the content and the buttons again.
 */
#include "Platform/UIKit/SwipeTableViewCell.h"

#include "Platform/UIKit/Animation.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/Font.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>

#include <cmath>

namespace ZantoPlatform {

SwipeTableViewCell::SwipeTableViewCell(Style style, const QString &reuseIdentifier, QWidget *parent)
    : TableViewCell(style, reuseIdentifier, parent)
    , m_buttonBox(new QWidget(this))
{
    m_buttonBox->setObjectName(QStringLiteral("swipeButtons"));
    m_buttonBox->hide();
}

SwipeTableViewCell::~SwipeTableViewCell()
{
    // qApp is checked because the cell may be destroyed after the application object.
    if (qApp)
        qApp->removeEventFilter(this);
}

QList<SwipeCellButton> SwipeTableViewCell::rightButtons() const { return m_buttons; }

void SwipeTableViewCell::setRightButtons(const QList<SwipeCellButton> &buttons)
{
    m_buttons = buttons;
    rebuildButtons();
    // An open row moves to the new full width, so exactly the new buttons show.
    if (m_open)
        setOffset(-buttonsWidth());
}

void SwipeTableViewCell::setCanSwipe(CanSwipe hook) { m_canSwipe = std::move(hook); }
bool SwipeTableViewCell::isSwipeOpen() const { return m_open; }
double SwipeTableViewCell::swipeOffset() const { return m_offset; }
QList<Button *> SwipeTableViewCell::buttonViews() const { return m_buttonViews; }

double SwipeTableViewCell::buttonsWidth() const
{
    double w = 0;
    for (const SwipeCellButton &b : m_buttons)
        w += b.width;
    return w;
}

void SwipeTableViewCell::rebuildButtons()
{
    // Button widgets are deleted and made again from the specs on every change.
    qDeleteAll(m_buttonViews);
    m_buttonViews.clear();
    for (int i = 0; i < m_buttons.size(); ++i) {
        const SwipeCellButton &spec = m_buttons.at(i);
        auto *button = new Button(m_buttonBox);
        button->setTitle(spec.title);
        button->setTitleColor(Qt::white);
        button->setBackgroundColor(spec.backgroundColor);
        button->setFont(systemFont(15));
        // The spec is looked up by index at tap time, with a bounds check. Its action is copied
        // into a local, so it runs after the row has started closing.
        connect(button, &Button::touchUpInside, this, [this, i] {
            const std::function<void()> action = i < m_buttons.size() ? m_buttons.at(i).action : nullptr;
            hideSwipe(true);
            if (action)
                action();
        });
        button->show();
        m_buttonViews.append(button);
    }
    layoutSubviews();
}

void SwipeTableViewCell::layoutSubviews()
{
    TableViewCell::layoutSubviews();
    QWidget *content = contentView();
    content->move(int(std::lround(m_offset)), content->y());
    // The buttons fill exactly the room the content left.
    const int reveal = int(std::lround(-m_offset));
    m_buttonBox->setGeometry(width() - reveal, 0, reveal, height());
    m_buttonBox->setVisible(reveal > 0);
    const double total = buttonsWidth();
    double x = 0;
    for (int i = 0; i < m_buttonViews.size(); ++i) {
        // Each button grows with the reveal, in proportion.
        const double w = total > 0 ? m_buttons.at(i).width * std::max(reveal / total, 1.0) : 0;
        const double placed = total > 0 ? x * reveal / std::max(total, double(reveal)) : 0;
        m_buttonViews.at(i)->setGeometry(int(std::lround(placed)), 0, int(std::ceil(w)), height());
        x += m_buttons.at(i).width;
    }
}

void SwipeTableViewCell::setOffset(double offset)
{
    // Positive offsets clamp to 0, so the content never moves right of its place.
    m_offset = std::min(0.0, offset);
    layoutSubviews();
}

void SwipeTableViewCell::animateTo(double offset)
{
    if (m_animation)
        m_animation->stop();
    const double from = m_offset;
    // The animation runs 200 ms with an ease-out curve from the current offset. Each step goes
    // through setOffset, so the layout follows every frame.
    m_animation = animate(this, 200, QEasingCurve(QEasingCurve::OutCubic),
                          [this, from, offset](double p) { setOffset(from + (offset - from) * p); });
}

void SwipeTableViewCell::showSwipe(bool animated)
{
    // With no buttons there is nothing to reveal: the row stays closed and no signal fires.
    if (m_buttons.isEmpty())
        return;
    if (animated)
        animateTo(-buttonsWidth());
    else
        setOffset(-buttonsWidth());
    // The filter is installed and the signal emitted only on the change from closed to open, so
    // repeated calls emit swipeOpened once.
    if (!m_open) {
        m_open = true;
        qApp->installEventFilter(this);
        Q_EMIT swipeOpened();
    }
}

void SwipeTableViewCell::hideSwipe(bool animated)
{
    if (animated)
        animateTo(0);
    else {
        // Any running animation is stopped so that it cannot pull the row open again after the
        // jump to 0.
        if (m_animation)
            m_animation->stop();
        setOffset(0);
    }
    // The row counts as closed at once, even while the closing animation still runs.
    if (m_open) {
        m_open = false;
        qApp->removeEventFilter(this);
        Q_EMIT swipeClosed();
    }
}

void SwipeTableViewCell::prepareForReuse()
{
    // The row is closed without animation before the base reset, so a reused cell starts at offset
    // 0 with the filter removed.
    hideSwipe(false);
    TableViewCell::prepareForReuse();
}

bool SwipeTableViewCell::eventFilter(QObject *watched, QEvent *event)
{
    if (m_open && event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        auto *w = static_cast<QWidget *>(watched);
        // Presses on this row or on its buttons are left to the row's own handlers. Because the
        // filter returns false, every press still reaches its target.
        if (w != this && !isAncestorOf(w))
            hideSwipe(true);
    }
    return false;
}

void SwipeTableViewCell::mousePressEvent(QMouseEvent *event)
{
    // Each press starts from the current offset, so a drag on an open row continues from minus the
    // buttons' width.
    m_tracking = event->button() == Qt::LeftButton;
    m_swiping = false;
    m_pressPos = event->position();
    m_startOffset = m_offset;
    if (m_open) {
        // The press only closes the row again.
        event->accept();
        return;
    }
    TableViewCell::mousePressEvent(event);
}

void SwipeTableViewCell::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_tracking) {
        TableViewCell::mouseMoveEvent(event);
        return;
    }
    const QPointF d = event->position() - m_pressPos;
    if (!m_swiping) {
        // A swipe starts only once the horizontal travel passes the platform's drag distance and
        // exceeds the vertical travel. A closed row opens only leftward; an open one may also be
        // dragged right.
        const bool horizontal = std::abs(d.x()) > QApplication::startDragDistance() && std::abs(d.x()) > std::abs(d.y());
        const bool allowed = !m_buttons.isEmpty() && (!m_canSwipe || m_canSwipe(this));
        if (horizontal && allowed && (d.x() < 0 || m_open)) {
            m_swiping = true;
            setHighlighted(false);
            // The press point restarts here, so the row does not jump by the distance already
            // travelled.
            m_pressPos = event->position();
            if (m_animation)
                m_animation->stop();
        } else if (!m_open) {
            TableViewCell::mouseMoveEvent(event);
        }
        event->accept();
        return;
    }
    const double total = buttonsWidth();
    double offset = m_startOffset + (event->position().x() - m_pressPos.x());
    // Past the buttons the row follows at a third of the pointer's pace.
    if (offset < -total)
        offset = -total + (offset + total) / 3;
    setOffset(offset);
    event->accept();
}

void SwipeTableViewCell::mouseReleaseEvent(QMouseEvent *event)
{
    const bool tracking = std::exchange(m_tracking, false);
    if (m_swiping) {
        m_swiping = false;
        // With buttons 148 wide, a release at -80 opens the row and a release at -60 closes it.
        if (m_offset < -buttonsWidth() / 2)
            showSwipe(true);
        else
            hideSwipe(true);
        event->accept();
        return;
    }
    // A plain press and release on an open row only closes it; the base class never sees that
    // release.
    if (tracking && m_open) {
        hideSwipe(true);
        event->accept();
        return;
    }
    TableViewCell::mouseReleaseEvent(event);
}

} // namespace ZantoPlatform
