/*
 * Implements a table row widget: lazily created standard labels and picture inside a content view,
 * an optional accessory (an adopted widget or a drawn chevron or checkmark), a highlight
 * background and a one-pixel separator painted along the bottom edge. layoutSubviews places
 * everything from the current size and reruns whenever a standard subview is created, the
 * accessory changes or the row is resized. A left press highlights the row, a drag past the
 * start-drag distance cancels it, and a release inside the row hands the tap to the enclosing
 * TableView through cellTapped. The table drives setSeparator and prepareForReuse as it pools and
 * hands out rows.
 */
#include "Platform/UIKit/TableViewCell.h"

#include "Platform/UIKit/Font.h"
#include "Platform/UIKit/ImageView.h"
#include "Platform/UIKit/Label.h"
#include "Platform/UIKit/TableView.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

namespace ZantoPlatform {

namespace {
constexpr int kMargin = 15;
constexpr int kAccessoryWidth = 33;
} // namespace

TableViewCell::TableViewCell(Style style, const QString &reuseIdentifier, QWidget *parent)
    : QWidget(parent)
    , m_style(style)
    , m_reuseIdentifier(reuseIdentifier)
{
    // The content view exists from construction so the lazily created labels always have a parent;
    // 320×44 is only a starting size until the table sizes the row.
    m_contentView = new QWidget(this);
    m_contentView->setObjectName(QStringLiteral("contentView"));
    resize(320, 44);
}

TableViewCell::~TableViewCell() = default;

QString TableViewCell::reuseIdentifier() const { return m_reuseIdentifier; }
TableViewCell::Style TableViewCell::style() const { return m_style; }
QWidget *TableViewCell::contentView() const { return m_contentView; }

Label *TableViewCell::textLabel()
{
    // Created on first use; the immediate layoutSubviews places it, because no resize may follow
    // to do so.
    if (!m_textLabel) {
        m_textLabel = new Label(m_contentView);
        m_textLabel->setFont(systemFont(17));
        m_textLabel->show();
        layoutSubviews();
    }
    return m_textLabel;
}

Label *TableViewCell::detailTextLabel()
{
    if (!m_detailLabel) {
        m_detailLabel = new Label(m_contentView);
        // The Subtitle style stacks the detail under the text line, hence the smaller font there.
        m_detailLabel->setFont(systemFont(m_style == Style::Subtitle ? 12 : 17));
        m_detailLabel->setTextColor(QColor(0x8e, 0x8e, 0x93));
        m_detailLabel->show();
        layoutSubviews();
    }
    return m_detailLabel;
}

ImageView *TableViewCell::imageView()
{
    // The picture takes part in layout only once it holds a non-null image, so creating it alone
    // does not shift the labels.
    if (!m_imageView) {
        m_imageView = new ImageView(m_contentView);
        m_imageView->setContentMode(ImageView::ContentMode::ScaleAspectFit);
        m_imageView->show();
        layoutSubviews();
    }
    return m_imageView;
}

TableViewCell::SelectionStyle TableViewCell::selectionStyle() const { return m_selectionStyle; }

void TableViewCell::setSelectionStyle(SelectionStyle style)
{
    m_selectionStyle = style;
    updateSelectedBackground();
}

QWidget *TableViewCell::selectedBackgroundView() const { return m_selectedBackground; }

void TableViewCell::setSelectedBackgroundView(QWidget *view)
{
    if (m_selectedBackground == view)
        return;
    // The previous background is deleted even if the caller still holds it. The new one covers the
    // whole row and is lowered beneath the content view so it shows behind the content.
    delete m_selectedBackground.data();
    m_selectedBackground = view;
    if (view) {
        view->setParent(this);
        view->setGeometry(rect());
        view->lower();
    }
    updateSelectedBackground();
}

QColor TableViewCell::backgroundColor() const { return m_backgroundColor; }

void TableViewCell::setBackgroundColor(const QColor &color)
{
    m_backgroundColor = color;
    update();
}

TableViewCell::AccessoryType TableViewCell::accessoryType() const { return m_accessoryType; }

void TableViewCell::setAccessoryType(AccessoryType type)
{
    m_accessoryType = type;
    layoutSubviews();
    update();
}

QWidget *TableViewCell::accessoryView() const { return m_accessoryView; }

void TableViewCell::setAccessoryView(QWidget *view)
{
    if (m_accessoryView == view)
        return;
    // Same adoption rule as the selected background. While an accessory widget is set, paintEvent
    // draws no accessory, and its size rather than the fixed accessory width decides where the
    // content ends.
    delete m_accessoryView.data();
    m_accessoryView = view;
    if (view) {
        view->setParent(this);
        view->show();
    }
    layoutSubviews();
}

bool TableViewCell::isSelected() const { return m_selected; }

// The animated flag is ignored: the background switches at once.
void TableViewCell::setSelected(bool selected, bool)
{
    m_selected = selected;
    updateSelectedBackground();
}

bool TableViewCell::isHighlighted() const { return m_highlighted; }

void TableViewCell::setHighlighted(bool highlighted, bool)
{
    m_highlighted = highlighted;
    updateSelectedBackground();
}

std::optional<EdgeInsets> TableViewCell::separatorInset() const { return m_separatorInset; }

void TableViewCell::setSeparatorInset(const EdgeInsets &insets)
{
    m_separatorInset = insets;
    update();
}

bool TableViewCell::activate()
{
    // By default the row has no action of its own, so the table treats Return as a tap.
    return false;
}

bool TableViewCell::openMenu()
{
    return false;
}

TableView *TableViewCell::tableView() const
{
    // Walks up every ancestor because the row may sit inside the table's content widget rather
    // than directly under the table.
    for (QWidget *p = parentWidget(); p; p = p->parentWidget()) {
        if (auto *table = qobject_cast<TableView *>(p))
            return table;
    }
    return nullptr;
}

void TableViewCell::prepareForReuse()
{
    // Highlight and selection are cleared first so a pooled row never comes back looking selected.
    m_highlighted = false;
    m_selected = false;
    updateSelectedBackground();
    // The standard labels and picture, and what a reader heard, belong to
    // the last row: a row let go of keeps none of them.
    if (m_textLabel)
        m_textLabel->clear();
    if (m_detailLabel)
        m_detailLabel->clear();
    if (m_imageView)
        m_imageView->setImage(QImage());
    setAccessibleName(QString());
    setAccessibleDescription(QString());
}

void TableViewCell::setSeparator(bool visible, const QColor &color, const EdgeInsets &tableInset)
{
    // The table's inset is kept separately and used only while the row has no inset of its own.
    m_separatorVisible = visible;
    m_separatorColor = color;
    m_tableSeparatorInset = tableInset;
    update();
}

void TableViewCell::updateSelectedBackground()
{
    // Shown when selected or highlighted, unless the selection style is None. With no custom
    // background, paintEvent fills the row instead.
    const bool on = (m_selected || m_highlighted) && m_selectionStyle != SelectionStyle::None;
    if (m_selectedBackground) {
        m_selectedBackground->setGeometry(rect());
        m_selectedBackground->setVisible(on);
        m_selectedBackground->lower();
    }
    update();
}

void TableViewCell::layoutSubviews()
{
    // Example: a 320×44 row with a drawn DisclosureIndicator gets a content view 287 wide (its
    // right edge at 320-33-1); the text label then starts at 15 and is 287-15-15 = 257 wide.
    const bool accessory = m_accessoryView || m_accessoryType != AccessoryType::None;
    QRect content = rect();
    if (accessory) {
        if (m_accessoryView) {
            // WA_Resized marks a size the caller set explicitly; otherwise the accessory widget
            // takes its size hint, and it is always vertically centred 15 pixels from the right
            // edge.
            const QSize s = m_accessoryView->testAttribute(Qt::WA_Resized) ? m_accessoryView->size()
                                                                          : m_accessoryView->sizeHint();
            m_accessoryView->setGeometry(width() - kMargin - s.width(), (height() - s.height()) / 2, s.width(),
                                         s.height());
            content.setRight(m_accessoryView->x() - 1);
        } else {
            content.setRight(width() - kAccessoryWidth - 1);
        }
    }
    m_contentView->setGeometry(content);
    if (m_selectedBackground)
        m_selectedBackground->setGeometry(rect());

    int x = kMargin;
    const int h = content.height();
    if (m_imageView && !m_imageView->image().isNull()) {
        // The image is bounded to a square of the content height. A 60×60 hint in a 44-high row
        // becomes 44×44, so the labels start at 15+44+15 = 74.
        const QSize s = m_imageView->sizeHint().boundedTo(QSize(h, h));
        m_imageView->setGeometry(kMargin, (h - s.height()) / 2, s.width(), s.height());
        x = m_imageView->geometry().right() + 1 + kMargin;
    }
    const int right = content.width() - kMargin;
    if (m_style == Style::Subtitle) {
        const int th = m_textLabel ? m_textLabel->sizeHint().height() : 0;
        const int dh = m_detailLabel ? m_detailLabel->sizeHint().height() : 0;
        // Both lines are centred as one block. With heights 20 and 15 in a 44-high row, the text
        // spans 4 to 24 and the detail 24 to 39.
        const int top = (h - th - dh) / 2;
        if (m_textLabel)
            m_textLabel->setGeometry(x, top, right - x, th);
        if (m_detailLabel)
            m_detailLabel->setGeometry(x, top + th, right - x, dh);
    } else if (m_style == Style::Value1 && m_detailLabel) {
        // The right-aligned detail takes at most half the free width. With 257 free and an 80-wide
        // hint, the detail is 80 wide and the text gets 257-80-8 = 169, leaving an 8-pixel gap.
        const int dw = std::min(m_detailLabel->sizeHint().width(), (right - x) / 2);
        m_detailLabel->setGeometry(right - dw, 0, dw, h);
        m_detailLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        if (m_textLabel)
            m_textLabel->setGeometry(x, 0, right - dw - x - 8, h);
    } else {
        if (m_textLabel)
            m_textLabel->setGeometry(x, 0, right - x, h);
        if (m_detailLabel)
            m_detailLabel->setGeometry(x, 0, right - x, h);
    }
}

void TableViewCell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutSubviews();
}

void TableViewCell::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Painted in order: background colour, then the default highlight when no custom background
    // exists, then the drawn accessory, then the separator on top.
    const bool on = (m_selected || m_highlighted) && m_selectionStyle != SelectionStyle::None;
    if (m_backgroundColor.isValid())
        p.fillRect(rect(), m_backgroundColor);
    if (on && !m_selectedBackground)
        p.fillRect(rect(), QColor(0xd9, 0xd9, 0xd9));
    if (!m_accessoryView && m_accessoryType != AccessoryType::None) {
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(QColor(0xc7, 0xc7, 0xcc), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        // The accessory is centred 19 pixels in from the right edge, inside the width reserved for
        // it in layoutSubviews.
        const double cx = width() - kMargin - 4, cy = height() / 2.0;
        if (m_accessoryType == AccessoryType::DisclosureIndicator) {
            p.drawPolyline(QPolygonF({QPointF(cx - 4, cy - 7), QPointF(cx + 2, cy), QPointF(cx - 4, cy + 7)}));
        } else {
            pen.setColor(QColor(0x00, 0x7a, 0xff));
            p.setPen(pen);
            p.drawPolyline(QPolygonF({QPointF(cx - 10, cy), QPointF(cx - 5, cy + 5), QPointF(cx + 3, cy - 6)}));
        }
    }
    if (m_separatorVisible && m_separatorColor.isValid()) {
        // The row's own inset wins over the table's. The line is one pixel high on the bottom row
        // of pixels, shortened by the left and right insets.
        const EdgeInsets inset = m_separatorInset.value_or(m_tableSeparatorInset);
        p.fillRect(QRect(int(inset.left), height() - 1, int(width() - inset.left - inset.right), 1), m_separatorColor);
    }
}

void TableViewCell::mousePressEvent(QMouseEvent *event)
{
    // Other buttons go to QWidget, which passes them on to the parent widgets.
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressed = true;
    m_pressPos = event->position();
    if (m_selectionStyle != SelectionStyle::None)
        setHighlighted(true);
    event->accept();
}

void TableViewCell::mouseMoveEvent(QMouseEvent *event)
{
    // Moving beyond the platform's drag distance cancels the pending tap and its highlight, so a
    // drag never ends as a tap.
    if (m_pressed && (event->position() - m_pressPos).manhattanLength() > QApplication::startDragDistance()) {
        m_pressed = false;
        setHighlighted(false);
    }
    QWidget::mouseMoveEvent(event);
}

void TableViewCell::mouseReleaseEvent(QMouseEvent *event)
{
    // A tap needs a left press that started on this row and a release inside it. The highlight
    // clears either way; any selection is left to the table through cellTapped.
    const bool tapped = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    setHighlighted(false);
    if (tapped) {
        if (TableView *table = tableView())
            table->cellTapped(this);
    }
    event->accept();
}

} // namespace ZantoPlatform
