/*
 * Lays the titles out as a vertically centred column of fixed-height lines, and indexAt maps a y
 * position to a line index. A press starts tracking, which repaints with the tracking background.
 * The press and later moves report each newly reached index once to the onSelect callback. Release
 * ends tracking and resets the last index, so the next press reports again.
 */
#include "Platform/UIKit/internal/TableIndexStrip.h"

#include "Platform/UIKit/Font.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

namespace ZantoPlatform {

namespace {
// Every line has this height; sizeHint, indexAt and paintEvent all use it.
constexpr double kLineHeight = 15;
}

TableIndexStrip::TableIndexStrip(QWidget *parent, std::function<void(int)> onSelect)
    : QWidget(parent)
    , m_onSelect(std::move(onSelect))
{
    setFont(systemFont(11, QFont::DemiBold));
    hide();
}

void TableIndexStrip::setTitles(const QStringList &titles)
{
    m_titles = titles;
    // The strip hides itself when there are no titles.
    setVisible(!titles.isEmpty());
    update();
}

void TableIndexStrip::setTextColor(const QColor &color)
{
    // An invalid colour falls back to the default text colour.
    m_text = color.isValid() ? color : QColor(0x00, 0x7a, 0xff);
    update();
}

void TableIndexStrip::setBackgroundColor(const QColor &color)
{
    m_background = color;
    update();
}

void TableIndexStrip::setTrackingBackgroundColor(const QColor &color)
{
    m_tracking = color;
    update();
}

QSize TableIndexStrip::sizeHint() const
{
    return QSize(stripWidth, int(m_titles.size() * kLineHeight));
}

int TableIndexStrip::indexAt(double y) const
{
    if (m_titles.isEmpty())
        return -1;
    const double blockHeight = m_titles.size() * kLineHeight;
    const double top = (height() - blockHeight) / 2;
    // Example: 4 titles in a height of 100 give a block of 60 starting at 20. y = 50 gives int(30
    // / 15) = 2; y = 200 gives 12, clamped to 3.
    const int index = int((y - top) / kLineHeight);
    // Positions above or below the block clamp to the first or last title.
    return std::clamp(index, 0, int(m_titles.size()) - 1);
}

void TableIndexStrip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The tracking colour is used only during a press and only when set; an invalid background
    // fills nothing.
    const QColor bg = m_tracking_on && m_tracking.isValid() ? m_tracking : m_background;
    if (bg.isValid())
        p.fillRect(rect(), bg);
    p.setPen(m_text);
    p.setFont(font());
    const double blockHeight = m_titles.size() * kLineHeight;
    double y = (height() - blockHeight) / 2;
    for (const QString &t : std::as_const(m_titles)) {
        p.drawText(QRectF(0, y, width(), kLineHeight), Qt::AlignCenter, t);
        y += kLineHeight;
    }
}

void TableIndexStrip::track(double y)
{
    const int index = indexAt(y);
    // Moving within the same line does not report its index again.
    if (index < 0 || index == m_last)
        return;
    m_last = index;
    if (m_onSelect)
        m_onSelect(index);
}

void TableIndexStrip::mousePressEvent(QMouseEvent *event)
{
    m_tracking_on = true;
    // Reset so the title under a new press is always reported, even when it matches the previous
    // gesture's last one.
    m_last = -1;
    track(event->position().y());
    update();
    event->accept();
}

void TableIndexStrip::mouseMoveEvent(QMouseEvent *event)
{
    // Moves without a prior press are ignored.
    if (m_tracking_on)
        track(event->position().y());
    event->accept();
}

void TableIndexStrip::mouseReleaseEvent(QMouseEvent *event)
{
    m_tracking_on = false;
    m_last = -1;
    update();
    event->accept();
}

} // namespace ZantoPlatform
