#include "Platform/UIKit/CollectionView.h"

#include "Platform/PlatformLog.h"
#include "Platform/UIKit/CollectionViewCell.h"
#include "Platform/UIKit/CollectionViewDataSource.h"
#include "Platform/UIKit/CollectionViewDelegate.h"

#include <QtCore/QSet>

namespace ZantoPlatform {

CollectionView::CollectionView(const CollectionViewFlowLayout &layout, QWidget *parent)
    : ScrollView(parent)
    , m_layout(layout)
{
    setShowsHorizontalScrollIndicator(false);
}

CollectionView::~CollectionView() = default;

CollectionViewFlowLayout CollectionView::layout() const { return m_layout; }

void CollectionView::setLayout(const CollectionViewFlowLayout &layout)
{
    m_layout = layout;
    if (m_loaded)
        computeLayout();
}

CollectionViewDataSource *CollectionView::dataSource() const { return m_dataSource; }
void CollectionView::setDataSource(CollectionViewDataSource *dataSource) { m_dataSource = dataSource; }
CollectionViewDelegate *CollectionView::delegate() const { return m_delegate; }
void CollectionView::setDelegate(CollectionViewDelegate *delegate) { m_delegate = delegate; }

void CollectionView::registerCell(const QString &identifier, CellFactory factory)
{
    m_factories.insert(identifier, std::move(factory));
}

CollectionViewCell *CollectionView::dequeueReusableCell(const QString &identifier, const IndexPath &)
{
    auto it = m_pool.find(identifier);
    if (it != m_pool.end() && !it->isEmpty()) {
        CollectionViewCell *cell = it->takeLast();
        cell->prepareForReuse();
        return cell;
    }
    const CellFactory factory = m_factories.value(identifier);
    if (!factory) {
        ZPLOG_WARN(QStringLiteral("no cell registered as \"%1\"").arg(identifier));
        return nullptr;
    }
    CollectionViewCell *cell = factory();
    if (cell) {
        cell->m_reuseIdentifier = identifier;
        cell->setParent(contentView());
    }
    return cell;
}

void CollectionView::reloadData()
{
    m_loaded = true;
    const QList<CollectionViewCell *> cells = m_visible.values();
    for (CollectionViewCell *cell : cells)
        enqueue(cell);
    m_visible.clear();
    computeLayout();
}

void CollectionView::layoutIfNeeded()
{
    if (!m_loaded || m_laidOutWidth != viewport()->width())
        reloadData();
}

void CollectionView::computeLayout()
{
    std::vector<std::vector<QSizeF>> sizes;
    const int sections = m_dataSource ? std::max(0, m_dataSource->numberOfSections(this)) : 0;
    sizes.resize(size_t(sections));
    for (int s = 0; s < sections; ++s) {
        const int items = std::max(0, m_dataSource->numberOfItems(this, s));
        sizes[size_t(s)].reserve(size_t(items));
        for (int i = 0; i < items; ++i) {
            QSizeF size = m_delegate ? m_delegate->sizeForItem(this, IndexPath{s, i}) : QSizeF();
            if (!size.isValid())
                size = m_layout.itemSize();
            sizes[size_t(s)].push_back(size);
        }
    }
    const double width = viewport()->width();
    CollectionViewFlowLayout::Result result = m_layout.layout(width, sizes);
    m_frames = std::move(result.frames);
    m_laidOutWidth = width;
    setContentSize(QSizeF(width, result.contentHeight));
    const double maxY = maximumContentOffsetY();
    if (contentOffset().y() > maxY)
        setContentOffset(QPointF(contentOffset().x(), maxY));
    layoutVisible();
}

void CollectionView::layoutContent()
{
    if (m_loaded)
        layoutVisible();
}

void CollectionView::resizeEvent(QResizeEvent *event)
{
    ScrollView::resizeEvent(event);
    if (m_loaded && m_laidOutWidth != viewport()->width())
        computeLayout();
}

void CollectionView::layoutVisible()
{
    if (m_inLayout)
        return;
    m_inLayout = true;
    const QRectF visible(contentOffset(), QSizeF(viewport()->size()));
    QSet<IndexPath> wanted;
    for (int s = 0; s < int(m_frames.size()); ++s) {
        const std::vector<QRectF> &frames = m_frames[size_t(s)];
        for (int i = 0; i < int(frames.size()); ++i) {
            if (frames[size_t(i)].intersects(visible))
                wanted.insert(IndexPath{s, i});
        }
    }
    const QList<IndexPath> shown = m_visible.keys();
    for (const IndexPath &ip : shown) {
        if (!wanted.contains(ip))
            enqueue(m_visible.take(ip));
    }
    for (const IndexPath &ip : std::as_const(wanted)) {
        CollectionViewCell *cell = m_visible.value(ip);
        const QRect frame = m_frames[size_t(ip.section)][size_t(ip.row)].toAlignedRect();
        if (!cell) {
            cell = m_dataSource ? m_dataSource->cellForItem(this, ip) : nullptr;
            if (!cell) {
                ZPLOG_WARN(QStringLiteral("cellForItem returned no cell for %1,%2").arg(ip.section).arg(ip.row));
                continue;
            }
            for (auto &pool : m_pool)
                pool.removeAll(cell);
            if (cell->parentWidget() != contentView())
                cell->setParent(contentView());
            m_visible.insert(ip, cell);
            cell->setGeometry(frame);
            if (m_delegate)
                m_delegate->willDisplayCell(this, cell, ip);
            cell->show();
        }
        cell->setGeometry(frame);
    }
    m_inLayout = false;
}

void CollectionView::enqueue(CollectionViewCell *cell)
{
    if (!cell)
        return;
    cell->hide();
    cell->setHighlighted(false);
    if (cell->reuseIdentifier().isEmpty()) {
        cell->deleteLater();
        return;
    }
    QList<CollectionViewCell *> &pool = m_pool[cell->reuseIdentifier()];
    if (!pool.contains(cell))
        pool.append(cell);
}

int CollectionView::numberOfSections() const { return int(m_frames.size()); }

int CollectionView::numberOfItems(int section) const
{
    return section >= 0 && section < int(m_frames.size()) ? int(m_frames[size_t(section)].size()) : 0;
}

QRectF CollectionView::frameForItem(const IndexPath &ip) const
{
    if (ip.row < 0 || ip.row >= numberOfItems(ip.section))
        return QRectF();
    return m_frames[size_t(ip.section)][size_t(ip.row)];
}

CollectionViewCell *CollectionView::cellForItem(const IndexPath &indexPath) const
{
    return m_visible.value(indexPath);
}

QList<CollectionViewCell *> CollectionView::visibleCells() const
{
    QList<IndexPath> paths = m_visible.keys();
    std::sort(paths.begin(), paths.end());
    QList<CollectionViewCell *> cells;
    for (const IndexPath &ip : std::as_const(paths))
        cells.append(m_visible.value(ip));
    return cells;
}

std::optional<IndexPath> CollectionView::indexPathForCell(const CollectionViewCell *cell) const
{
    for (auto it = m_visible.cbegin(); it != m_visible.cend(); ++it) {
        if (it.value() == cell)
            return it.key();
    }
    return std::nullopt;
}

std::optional<IndexPath> CollectionView::indexPathForItem(const QPointF &p) const
{
    for (int s = 0; s < int(m_frames.size()); ++s) {
        for (int i = 0; i < int(m_frames[size_t(s)].size()); ++i) {
            if (m_frames[size_t(s)][size_t(i)].contains(p))
                return IndexPath{s, i};
        }
    }
    return std::nullopt;
}

void CollectionView::cellTapped(CollectionViewCell *cell)
{
    const std::optional<IndexPath> ip = indexPathForCell(cell);
    if (!ip)
        return;
    if (m_delegate)
        m_delegate->didSelectItem(this, *ip);
    Q_EMIT itemSelected(*ip);
}

QColor CollectionView::backgroundColor() const { return m_backgroundColor; }

void CollectionView::setBackgroundColor(const QColor &color)
{
    m_backgroundColor = color;
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Base, color);
    pal.setColor(QPalette::Window, color);
    viewport()->setPalette(pal);
    viewport()->setAutoFillBackground(color.isValid() && color.alpha() > 0);
    if (!color.isValid() || color.alpha() == 0) {
        viewport()->setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_TranslucentBackground);
        setAutoFillBackground(false);
    }
}

} // namespace ZantoPlatform
