/*
 * Lays out a strip of fixed 50-point avatar items in a left-aligned collection view whose spacing
 * between items comes from the strip's width, and acts as that view's data source and delegate.
 * The owner hands items to setResultArray. That call reloads the collection, grows both the
 * collection and the strip to the content height, and then tells the delegate. A change of width
 * recomputes the spacing in resizeEvent, and a tap on an item is passed to the delegate with that
 * item.
 */
#include "ChatList/Settings/ZantoMemberView.h"

#include "ChatList/Settings/OnlyIMGCollectionViewCell.h"
#include "ChatList/Settings/ZantoMemberViewDelegate.h"
#include "Platform/UIKit/CollectionView.h"
#include "Platform/UIKit/CollectionViewFlowLayout.h"

#include <cmath>

using ZantoPlatform::CollectionView;
using ZantoPlatform::IndexPath;

namespace {
constexpr double kItemSide = 50;
constexpr double kColumnWidth = 60;
} // namespace

int ZantoMemberView::columnsForWidth(double width)
{
    // Halves round away from zero; a strip under 90 points still gets two
    // columns so that the spacing stays defined.
    return qMax(2, int(std::round(width / kColumnWidth)));
}

double ZantoMemberView::itemSpacingForWidth(double width)
{
    const int columns = columnsForWidth(width);
    // Spreads the leftover width over the gaps between columns. At 320 points there are 5 columns,
    // so the gap is (320 - 250) / 4 = 17.5. At 80 points the two forced columns need 100, and the
    // negative gap is clamped to 0.
    return qMax(0.0, (width - kItemSide * columns) / (columns - 1));
}

ZantoMemberView::ZantoMemberView(const QRectF &frame, QWidget *parent) : QWidget(parent)
{
    setGeometry(frame.toRect());
    const double w = frame.width();
    m_itemSpacing = itemSpacingForWidth(w);
    m_lineSpacing = 5;
    m_itemSize = QSizeF(kItemSide, kItemSide);

    ZantoPlatform::CollectionViewFlowLayout layout = ZantoPlatform::CollectionViewFlowLayout::leftAligned();
    layout.setItemSize(m_itemSize);
    layout.setMinimumInteritemSpacing(m_itemSpacing);
    layout.setMinimumLineSpacing(m_lineSpacing);
    // The collection view is a child widget, so the strip owns it and deletes it.
    auto *collection = new CollectionView(layout, this);
    collection->setGeometry(QRectF(0, 0, w, frame.height()).toRect());
    collection->setBackgroundColor(Qt::transparent);
    collection->setShowsVerticalScrollIndicator(false);
    collection->setAccessibleName(QStringLiteral("群成员"));
    collection->setDataSource(this);
    collection->setDelegate(this);
    collection->registerCell(OnlyIMGCollectionViewCell::reuseIdentifier,
                             [] { return new OnlyIMGCollectionViewCell; });
    m_collectionView = collection;
}

ZantoMemberView::~ZantoMemberView()
{
    // The child collection view is still alive after this body runs, until the QWidget base
    // deletes it. Clearing the data source and delegate first stops it from calling back into the
    // half-destroyed strip.
    if (m_collectionView) {
        m_collectionView->setDataSource(nullptr);
        m_collectionView->setDelegate(nullptr);
    }
}

void ZantoMemberView::setResultArray(const ZantoMemberViewCellDataList &items)
{
    m_resultArray = items;
    // The list handed in is always kept. An empty one leaves the shown items and the height as
    // they were.
    if (items.isEmpty() || !m_collectionView)
        return;
    m_dataArray = items;
    m_collectionView->show();
    m_collectionView->reloadData();
    m_collectionView->layoutIfNeeded();
    const double height = m_collectionView->contentSize().height();
    // Rounds the height up so a fractional content height never clips the last row of items.
    m_collectionView->resize(m_collectionView->width(), int(std::ceil(height)));
    resize(width(), int(std::ceil(height)));
    if (m_delegate)
        m_delegate->memberViewHeightChange();
}

void ZantoMemberView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Resizes that keep the width, such as the height-only resize done in setResultArray, return
    // here without laying out again.
    if (!m_collectionView || m_collectionView->width() == width())
        return;
    m_itemSpacing = itemSpacingForWidth(width());
    ZantoPlatform::CollectionViewFlowLayout layout = m_collectionView->layout();
    layout.setMinimumInteritemSpacing(m_itemSpacing);
    m_collectionView->setLayout(layout);
    m_collectionView->resize(width(), m_collectionView->height());
    m_collectionView->layoutIfNeeded();
}

int ZantoMemberView::numberOfItems(CollectionView *, int)
{
    return int(m_dataArray.size());
}

ZantoPlatform::CollectionViewCell *ZantoMemberView::cellForItem(CollectionView *collectionView,
                                                                const IndexPath &indexPath)
{
    auto *cell = static_cast<OnlyIMGCollectionViewCell *>(
        collectionView->dequeueReusableCell(OnlyIMGCollectionViewCell::reuseIdentifier, indexPath));
    // Skips a null cell and any index outside the current items.
    if (cell && indexPath.row >= 0 && indexPath.row < m_dataArray.size())
        cell->setCellContent(m_dataArray.at(indexPath.row));
    return cell;
}

void ZantoMemberView::didSelectItem(CollectionView *, const IndexPath &indexPath)
{
    if (!m_delegate || indexPath.row < 0 || indexPath.row >= m_dataArray.size())
        return;
    m_delegate->memberViewSelectItemItem(m_dataArray.at(indexPath.row));
}
