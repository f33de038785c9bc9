#pragma once

#include "Platform/UIKit/CollectionViewFlowLayout.h"
#include "Platform/UIKit/IndexPath.h"
#include "Platform/UIKit/ScrollView.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtGui/QColor>

#include <functional>
#include <optional>

namespace ZantoPlatform {

class CollectionViewCell;
class FocusFrame;
class CollectionViewDataSource;
class CollectionViewDelegate;

// A vertically scrolling grid of items placed by a flow layout (see
// CollectionViewFlowLayout; leftAligned() for lines that start at the left
// edge). Only visible items exist as widgets; items that scroll out go to a
// reuse pool per identifier. Item classes are registered with a factory.
// Tab reaches the grid as one stop; the arrow keys move a ring over the
// items (left and right along the order, up and down by lines) and Return
// or Space on the ringed item is a tap on it.
class CollectionView : public ScrollView
{
    Q_OBJECT
public:
    using CellFactory = std::function<CollectionViewCell *()>;

    explicit CollectionView(const CollectionViewFlowLayout &layout = CollectionViewFlowLayout(),
                            QWidget *parent = nullptr);
    ~CollectionView() override;

    CollectionViewFlowLayout layout() const;
    void setLayout(const CollectionViewFlowLayout &layout);
    CollectionViewDataSource *dataSource() const;
    void setDataSource(CollectionViewDataSource *dataSource);
    CollectionViewDelegate *delegate() const;
    void setDelegate(CollectionViewDelegate *delegate);

    void registerCell(const QString &identifier, CellFactory factory);
    // A reused cell or a new one from the registered factory (nullptr when
    // nothing is registered under that name).
    CollectionViewCell *dequeueReusableCell(const QString &identifier, const IndexPath &indexPath);

    // Asks the data source and the delegate again and lays out at once at
    // the current width; contentSize() is then the layout's height.
    void reloadData();
    void layoutIfNeeded();

    int numberOfSections() const;
    int numberOfItems(int section) const;
    QRectF frameForItem(const IndexPath &indexPath) const;
    CollectionViewCell *cellForItem(const IndexPath &indexPath) const; // visible items only
    QList<CollectionViewCell *> visibleCells() const;
    std::optional<IndexPath> indexPathForCell(const CollectionViewCell *cell) const;
    std::optional<IndexPath> indexPathForItem(const QPointF &contentPoint) const;

    QColor backgroundColor() const;
    void setBackgroundColor(const QColor &color);

    // The item the arrow keys stand on (shown with a ring while the grid has
    // the focus).
    std::optional<IndexPath> currentIndexPath() const;
    void setCurrentIndexPath(const IndexPath &indexPath);
    // As a tap on the item.
    void activateItem(const IndexPath &indexPath);

Q_SIGNALS:
    void itemSelected(const ZantoPlatform::IndexPath &indexPath);

protected:
    void layoutContent() override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    friend class CollectionViewCell;
    void cellTapped(CollectionViewCell *cell);
    std::optional<IndexPath> itemAfter(const IndexPath &from, int step) const;
    std::optional<IndexPath> itemOnNextLine(const IndexPath &from, int direction) const;
    void placeFocusFrame();
    void computeLayout();
    void layoutVisible();
    void enqueue(CollectionViewCell *cell);
    // The cells let go of and not taken back forget what they showed
    // (prepareForReuse): a pooled cell holds nothing of its last item.
    void clearReleased();

    CollectionViewFlowLayout m_layout;
    CollectionViewDataSource *m_dataSource = nullptr;
    CollectionViewDelegate *m_delegate = nullptr;
    QHash<QString, CellFactory> m_factories;
    QHash<QString, QList<CollectionViewCell *>> m_pool;
    // Let go of during the layout under way: cleared at its end unless an
    // item took them back.
    QList<QPointer<CollectionViewCell>> m_released;
    QHash<IndexPath, CollectionViewCell *> m_visible;
    std::vector<std::vector<QRectF>> m_frames;
    QColor m_backgroundColor;
    double m_laidOutWidth = -1;
    bool m_loaded = false;
    bool m_inLayout = false;
    FocusFrame *m_focusFrame = nullptr;
    std::optional<IndexPath> m_current;
};

} // namespace ZantoPlatform
