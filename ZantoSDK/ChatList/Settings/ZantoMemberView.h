#pragma once

#include "ChatList/Settings/ZantoMemberViewCellData.h"
#include "Platform/UIKit/CollectionViewDataSource.h"
#include "Platform/UIKit/CollectionView.h"
#include "Platform/UIKit/CollectionViewDelegate.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

class ZantoMemberViewDelegate;

// The strip of member avatars of a group's settings: fixed 50-point items
// spread over the width, left-aligned, as many columns as fit 60 points
// each. The owner hands it the items; taps and height changes go to the
// delegate.
class ZantoMemberView : public QWidget,
                        public ZantoPlatform::CollectionViewDataSource,
                        public ZantoPlatform::CollectionViewDelegate
{
    Q_OBJECT
public:
    explicit ZantoMemberView(const QRectF &frame, QWidget *parent = nullptr);
    ~ZantoMemberView() override;

    // Columns for a strip `width` wide (at least 2) and the space between them.
    static int columnsForWidth(double width);
    static double itemSpacingForWidth(double width);

    // Not owned; the owner outlives the strip or clears it.
    ZantoMemberViewDelegate *delegate() const { return m_delegate; }
    void setDelegate(ZantoMemberViewDelegate *delegate) { m_delegate = delegate; }
    qint64 memberViewStyle() const { return m_memberViewStyle; }
    void setMemberViewStyle(qint64 style) { m_memberViewStyle = style; }

    // The items last handed in.
    const ZantoMemberViewCellDataList &resultArray() const { return m_resultArray; }
    // Shows the items; an empty list keeps what is shown.
    void setResultArray(const ZantoMemberViewCellDataList &items);
    // The items shown.
    const ZantoMemberViewCellDataList &shownItems() const { return m_dataArray; }
    ZantoPlatform::CollectionView *collectionView() const { return m_collectionView; }

    // CollectionViewDataSource / CollectionViewDelegate
    int numberOfItems(ZantoPlatform::CollectionView *collectionView, int section) override;
    ZantoPlatform::CollectionViewCell *cellForItem(ZantoPlatform::CollectionView *collectionView,
                                                   const ZantoPlatform::IndexPath &indexPath) override;
    void didSelectItem(ZantoPlatform::CollectionView *collectionView, const ZantoPlatform::IndexPath &indexPath) override;

protected:
    // The columns and their spacing follow the strip's width.
    void resizeEvent(QResizeEvent *event) override;

private:
    ZantoMemberViewDelegate *m_delegate = nullptr;
    qint64 m_memberViewStyle = 0;
    ZantoMemberViewCellDataList m_resultArray;
    ZantoMemberViewCellDataList m_dataArray;
    QPointer<ZantoPlatform::CollectionView> m_collectionView;
    double m_itemSpacing = 0;
    double m_lineSpacing = 5;
    QSizeF m_itemSize{50, 50};
};
