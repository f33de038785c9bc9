/*
 * Builds and runs one row of the log list: a title label, a check image that is hidden unless the
 * row is a check item, and a thin line at the bottom. setCellContent fills the row from its data
 * and the edit flag. A left-button release inside the row, or activate, goes through selectItem.
 * selectItem flips the selected state, swaps the radio image, updates the accessible checked state
 * and reports the tag and new state through selectUserBlock. The row is laid out again from its
 * own width on each resize, and the stored full title is elided again to fit.
 */
#include "Pages/ZantoLogsTableViewCell.h"
#include "Pages/ZantoPlainToolTip.h"

#include "Platform/UIKit/Accessibility.h"
#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/BundleImage.h"
#include "Platform/UIKit/Font.h"
#include "Platform/UIKit/ImageView.h"
#include "Platform/UIKit/Label.h"
#include "Widgets/ZantoStyleUtil.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QMouseEvent>

using namespace Qt::Literals::StringLiterals;

ZantoLogsTableViewCell::ZantoLogsTableViewCell(Style style, const QString &reuseIdentifier, QWidget *parent)
    : TableViewCell(style, reuseIdentifier, parent)
{
    initSubViews();
}

void ZantoLogsTableViewCell::initSubViews()
{
    const double width = ZantoPlatform::Application::shared()->mainScreenSize().width();
    m_titleLabel = new ZantoPlatform::Label(contentView());
    // This first geometry only gives the label a width before any title is set; layoutForWidth
    // below replaces it.
    m_titleLabel->setGeometry(QRectF(10, 17.5, 200, 25).toRect());
    m_titleLabel->setFont(ZantoPlatform::systemFont(16));
    // File names are shown as they are, never as markup.
    m_titleLabel->setTextFormat(Qt::PlainText);

    m_checkImageView = new ZantoPlatform::ImageView(contentView());
    m_checkImageView->setHidden(true);
    setCheckImage(u"icon_select_no"_s);

    m_line = ZantoStyleUtil::drawLine(contentView(), QRectF(10, 59.5, width - 20, 0.5));
    layoutForWidth(width);
}

// The name gets the width left after both margins, the 25-point check image and a 10-point gap,
// clamped to 0..200. At a width of 375 that is 320, so 200 is used; at 200 it is 145. The check
// image is pinned 35 points from the right edge.
void ZantoLogsTableViewCell::layoutForWidth(double width)
{
    // 200 points of name, less where the row is narrower than that.
    m_titleLabel->setGeometry(QRectF(10, 17.5, qBound(0.0, width - 10 - 10 - 25 - 10, 200.0), 25).toRect());
    // Elided from the stored full title rather than from the label's current text, so a row that
    // grows wider shows more of the name again.
    m_titleLabel->setText(QFontMetricsF(m_titleLabel->font()).elidedText(m_title, Qt::ElideRight, m_titleLabel->width()));
    m_checkImageView->setGeometry(QRectF(width - 10 - 25, 17.5, 25, 25).toRect());
    if (m_line)
        m_line->setGeometry(QRectF(10, m_line->y(), qMax(0.0, width - 20), m_line->height()).toRect());
}

void ZantoLogsTableViewCell::resizeEvent(QResizeEvent *event)
{
    TableViewCell::resizeEvent(event);
    // A zero-width resize is skipped, which would otherwise shrink the label to nothing and elide
    // the title away.
    if (width() > 0)
        layoutForWidth(width());
}

void ZantoLogsTableViewCell::setCheckImage(const QString &name)
{
    m_checkImageName = name;
    m_checkImageView->setImage(ZantoPlatform::BundleImage::named(name));
}

void ZantoLogsTableViewCell::prepareForReuse()
{
    TableViewCell::prepareForReuse();
    m_title.clear();
    // The check image and selected state are left as they are here; setCellContent sets both every
    // time the row is filled.
    m_titleLabel->clear();
    zantoSetPlainToolTip(m_titleLabel, QString());
}

void ZantoLogsTableViewCell::setCellContent(const ZantoLogsCellData &data, bool checkItem)
{
    m_isCheckItem = checkItem;
    m_checkImageView->setHidden(!checkItem);
    // One line of 200 points: a longer name ends in an ellipsis.
    m_title = data.title;
    // Cut to one line; a screen reader says it whole.
    m_titleLabel->setAccessibleName(m_title);
    // Elided to the label's current width, which is at most 200 and less on a narrow row.
    m_titleLabel->setText(QFontMetricsF(m_titleLabel->font()).elidedText(m_title, Qt::ElideRight, m_titleLabel->width()));
    zantoSetPlainToolTip(m_titleLabel, data.title);
    m_isSelected = data.isChecked;
    setCheckImage(m_isSelected ? u"icon_radio_sel"_s : u"icon_radio"_s);
    // Outside edit mode nullopt is passed, so the row reports no checked state at all.
    ZantoPlatform::Accessibility::setChecked(this, checkItem ? std::optional<bool>(m_isSelected) : std::nullopt);
}

bool ZantoLogsTableViewCell::activate()
{
    // Return or Space picks the row while editing, as a tap does.
    if (!m_isCheckItem)
        return false;
    selectItem();
    return true;
}

void ZantoLogsTableViewCell::selectItem()
{
    if (!m_isCheckItem)
        return;
    // The state flips here first; the owner learns of it only through selectUserBlock with this
    // row's tag.
    m_isSelected = !m_isSelected;
    setCheckImage(m_isSelected ? u"icon_radio_sel"_s : u"icon_radio"_s);
    ZantoPlatform::Accessibility::setChecked(this, m_isSelected);
    if (selectUserBlock)
        selectUserBlock(m_tag, m_isSelected);
}

void ZantoLogsTableViewCell::mouseReleaseEvent(QMouseEvent *event)
{
    // The row's own tap comes first; the table's selection still follows.
    const bool inside = rect().contains(event->position().toPoint());
    // A release outside the row, for example after dragging off it, does not flip the selection.
    if (inside && event->button() == Qt::LeftButton)
        selectItem();
    TableViewCell::mouseReleaseEvent(event);
}
