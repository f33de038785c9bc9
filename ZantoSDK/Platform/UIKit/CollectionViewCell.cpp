/*
 * A grid item widget that paints an optional rounded background, keeps a content view sized to
 * itself, and turns a left press followed by a release inside its bounds into a tap reported to
 * the enclosing CollectionView. The highlight follows the press. Highlight, selection and
 * accessible texts are cleared by prepareForReuse, which the collection view calls both when
 * pooling and when reusing the cell.
 */
#include "Platform/UIKit/CollectionViewCell.h"

#include "Platform/UIKit/CollectionView.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

namespace ZantoPlatform {

CollectionViewCell::CollectionViewCell(QWidget *parent)
    : QWidget(parent)
    , m_contentView(new QWidget(this))
{
    m_contentView->setObjectName(QStringLiteral("contentView"));
}

QString CollectionViewCell::reuseIdentifier() const { return m_reuseIdentifier; }
QWidget *CollectionViewCell::contentView() const { return m_contentView; }
QColor CollectionViewCell::backgroundColor() const { return m_backgroundColor; }

void CollectionViewCell::setBackgroundColor(const QColor &color)
{
    m_backgroundColor = color;
    update();
}

double CollectionViewCell::cornerRadius() const { return m_cornerRadius; }

void CollectionViewCell::setCornerRadius(double radius)
{
    m_cornerRadius = radius;
    update();
}

bool CollectionViewCell::isHighlighted() const { return m_highlighted; }

void CollectionViewCell::setHighlighted(bool highlighted)
{
    m_highlighted = highlighted;
    update();
}

bool CollectionViewCell::isSelected() const { return m_selected; }

void CollectionViewCell::setSelected(bool selected)
{
    m_selected = selected;
    update();
}

CollectionView *CollectionViewCell::collectionView() const
{
    // Walks up through every ancestor, because the collection view parents its cells to its
    // content view rather than to itself.
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        if (auto *cv = qobject_cast<CollectionView *>(w))
            return cv;
    }
    return nullptr;
}

void CollectionViewCell::prepareForReuse()
{
    // The fields are set directly rather than through the setters, so no repaint is queued for a
    // cell that is hidden or about to be refilled.
    m_highlighted = false;
    m_selected = false;
    // What a reader heard of the last item goes with it.
    setAccessibleName(QString());
    setAccessibleDescription(QString());
}

void CollectionViewCell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The content view always covers the whole cell.
    m_contentView->setGeometry(rect());
}

void CollectionViewCell::paintEvent(QPaintEvent *)
{
    // Nothing is painted for an invalid or fully transparent colour; the content view, being a
    // child, draws on top of this background.
    if (!m_backgroundColor.isValid() || m_backgroundColor.alpha() == 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), m_cornerRadius, m_cornerRadius);
    p.fillPath(path, m_backgroundColor);
}

void CollectionViewCell::mousePressEvent(QMouseEvent *event)
{
    // Only the left button starts a tap; other buttons go to QWidget's handler.
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressed = true;
    setHighlighted(true);
    event->accept();
}

void CollectionViewCell::mouseReleaseEvent(QMouseEvent *event)
{
    // A tap needs a left press on this cell and a release inside its rect, so dragging out before
    // releasing cancels it. The flag and highlight are reset before cellTapped, so the delegate
    // sees an unhighlighted cell.
    const bool tapped = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    setHighlighted(false);
    event->accept();
    if (tapped) {
        if (CollectionView *cv = collectionView())
            cv->cellTapped(this);
    }
}

} // namespace ZantoPlatform
