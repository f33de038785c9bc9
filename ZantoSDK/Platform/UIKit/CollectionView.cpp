/*
 * Keeps a scrolling grid in step with its data source. computeLayout asks the data source for
 * counts and the delegate for sizes, has the flow layout turn them into one frame per item, and
 * sets the content height. layoutVisible then creates widgets only for frames that meet the
 * viewport. Cells that leave the view are hidden and pooled by reuse identifier, and those not
 * taken back within the same pass are cleared by clearReleased. Nothing is laid out until
 * reloadData has run once (m_loaded); the keyboard ring follows m_current, which is dropped
 * whenever its item no longer has a frame.
 */
#include "Platform/UIKit/CollectionView.h"

#include "Platform/PlatformLog.h"
#include "Platform/UIKit/CollectionViewCell.h"
#include "Platform/UIKit/CollectionViewDataSource.h"
#include "Platform/UIKit/CollectionViewDelegate.h"
#include "Platform/UIKit/Accessibility.h"
#include "Platform/UIKit/internal/FocusFrame.h"

#include <QtCore/QSet>
#include <QtGui/QAccessible>
#include <QtGui/QKeyEvent>

#include <cmath>
#include <utility>

namespace ZantoPlatform {

CollectionView::CollectionView(const CollectionViewFlowLayout &layout, QWidget *parent)
    : ScrollView(parent)
    , m_layout(layout)
{
    // The content is always exactly as wide as the viewport (see computeLayout), so there is never
    // anything to scroll sideways.
    setShowsHorizontalScrollIndicator(false);
    // Tab reaches the grid; a click on an item leaves the focus where it is.
    setFocusPolicy(Qt::TabFocus);
    Accessibility::install();
    // The ring is a child of the content view, so it scrolls with the items and is placed in
    // content coordinates, the same space as m_frames.
    m_focusFrame = new FocusFrame(contentView());
}

CollectionView::~CollectionView() = default;

CollectionViewFlowLayout CollectionView::layout() const { return m_layout; }

void CollectionView::setLayout(const CollectionViewFlowLayout &layout)
{
    m_layout = layout;
    // Before the first reloadData there is no data to lay out; the new layout is simply kept until
    // then.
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
    // A pooled cell is taken from the end of its list and cleared again before it is handed out;
    // the factory is called only when that identifier's pool is empty. The index path is not used.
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
        // The identifier is what enqueue later pools the cell under; a cell without one is deleted
        // instead of pooled.
        cell->m_reuseIdentifier = identifier;
        cell->setParent(contentView());
    }
    return cell;
}

void CollectionView::reloadData()
{
    m_loaded = true;
    // Every shown cell goes back to the pool first, so layoutVisible asks the data source for
    // every visible item again rather than keeping stale content.
    const QList<CollectionViewCell *> cells = m_visible.values();
    for (CollectionViewCell *cell : cells)
        enqueue(cell);
    m_visible.clear();
    computeLayout();
}

void CollectionView::layoutIfNeeded()
{
    // m_laidOutWidth starts at -1, so an unloaded grid always reloads; a loaded one reloads only
    // when the width has changed since its last layout.
    if (!m_loaded || m_laidOutWidth != viewport()->width())
        reloadData();
}

void CollectionView::computeLayout()
{
    // One size per item: the delegate's answer when it is valid, otherwise the layout's item size.
    // Negative counts from the data source are read as zero.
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
    // Only the height comes from the layout; the content width is the viewport width.
    const double width = viewport()->width();
    CollectionViewFlowLayout::Result result = m_layout.layout(width, sizes);
    m_frames = std::move(result.frames);
    m_laidOutWidth = width;
    setContentSize(QSizeF(width, result.contentHeight));
    // When the content shrinks, an offset beyond the new maximum is pulled back to it, so the view
    // never rests past the end of the content.
    const double maxY = maximumContentOffsetY();
    if (contentOffset().y() > maxY)
        setContentOffset(QPointF(contentOffset().x(), maxY));
    layoutVisible();
}

void CollectionView::layoutContent()
{
    // Does nothing before the first reloadData; after it, refreshes which cells exist for the
    // current offset.
    if (m_loaded)
        layoutVisible();
}

void CollectionView::resizeEvent(QResizeEvent *event)
{
    ScrollView::resizeEvent(event);
    // Only a width change alters where items flow, so a resize that keeps the width does not
    // recompute the frames.
    if (m_loaded && m_laidOutWidth != viewport()->width())
        computeLayout();
}

void CollectionView::layoutVisible()
{
    // Guards against re-entry: setGeometry, show and the delegate and data source callbacks below
    // can lead back here, and a nested pass would change m_visible while this one is walking it.
    if (m_inLayout)
        return;
    m_inLayout = true;
    // The viewport rectangle in content coordinates, the space the frames are in.
    const QRectF visible(contentOffset(), QSizeF(viewport()->size()));
    QSet<IndexPath> wanted;
    // Every frame is tested, so the cost grows with the total item count, not with the number
    // visible.
    for (int s = 0; s < int(m_frames.size()); ++s) {
        const std::vector<QRectF> &frames = m_frames[size_t(s)];
        for (int i = 0; i < int(frames.size()); ++i) {
            if (frames[size_t(i)].intersects(visible))
                wanted.insert(IndexPath{s, i});
        }
    }
    // Cells whose items left the view are pooled first, so the data source can hand them out again
    // for items coming into view in this same pass.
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
                // A missing cell is skipped, leaving a gap at that frame; the item is asked for
                // again on the next pass.
                continue;
            }
            // However the data source got the cell, it must not stay in a pool while shown, or a
            // later dequeue could hand it out a second time. Leaving the pool also spares it from
            // clearReleased.
            for (auto &pool : m_pool)
                pool.removeAll(cell);
            if (cell->parentWidget() != contentView())
                cell->setParent(contentView());
            m_visible.insert(ip, cell);
            // Geometry is set before willDisplayCell, so the delegate sees the cell at its final
            // frame.
            cell->setGeometry(frame);
            if (m_delegate)
                m_delegate->willDisplayCell(this, cell, ip);
            cell->show();
        }
        // Cells already shown are moved too, since their frames can change after a relayout at a
        // new width.
        cell->setGeometry(frame);
    }
    m_inLayout = false;
    // Runs only after every item is placed, so a cell released and taken back in this same pass is
    // no longer in its pool and keeps its content.
    clearReleased();
    placeFocusFrame();
}

void CollectionView::enqueue(CollectionViewCell *cell)
{
    // Pooled cells are hidden and unhighlighted. A cell with no identifier did not come from
    // dequeueReusableCell's factory path, so it is deleted later rather than pooled. A cell enters
    // a pool at most once.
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
    m_released.append(cell);
}

void CollectionView::clearReleased()
{
    // std::exchange empties m_released before the loop, so prepareForReuse cannot touch the list
    // being walked; QPointer skips cells deleted in the meantime.
    const QList<QPointer<CollectionViewCell>> released = std::exchange(m_released, {});
    for (const QPointer<CollectionViewCell> &cell : released) {
        if (cell && m_pool.value(cell->reuseIdentifier()).contains(cell.data()))
            cell->prepareForReuse();
    }
}

// Counts come from the last layout, not from the data source, so they stay as they were until the
// next layout.
int CollectionView::numberOfSections() const { return int(m_frames.size()); }

int CollectionView::numberOfItems(int section) const
{
    return section >= 0 && section < int(m_frames.size()) ? int(m_frames[size_t(section)].size()) : 0;
}

QRectF CollectionView::frameForItem(const IndexPath &ip) const
{
    // An out-of-range section has 0 items, so any row fails this check; the null rect returned is
    // what callers take to mean there is no such item.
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
    // Sorted into IndexPath order, since the hash keeps none of its own.
    std::sort(paths.begin(), paths.end());
    QList<CollectionViewCell *> cells;
    for (const IndexPath &ip : std::as_const(paths))
        cells.append(m_visible.value(ip));
    return cells;
}

std::optional<IndexPath> CollectionView::indexPathForCell(const CollectionViewCell *cell) const
{
    // A linear search over the visible cells only; a pooled or unknown cell gives nullopt.
    for (auto it = m_visible.cbegin(); it != m_visible.cend(); ++it) {
        if (it.value() == cell)
            return it.key();
    }
    return std::nullopt;
}

std::optional<IndexPath> CollectionView::indexPathForItem(const QPointF &p) const
{
    // The point is in content coordinates; the first frame containing it wins.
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
    // Only a visible cell maps to an item; a tap on a cell the grid no longer shows is ignored.
    if (const std::optional<IndexPath> ip = indexPathForCell(cell))
        activateItem(*ip);
}

void CollectionView::activateItem(const IndexPath &ip)
{
    // Paths with no frame in the last layout are ignored, so the delegate and the signal only see
    // items that exist.
    if (frameForItem(ip).isNull())
        return;
    if (m_delegate)
        m_delegate->didSelectItem(this, ip);
    Q_EMIT itemSelected(ip);
}

std::optional<IndexPath> CollectionView::currentIndexPath() const
{
    return m_current;
}

void CollectionView::setCurrentIndexPath(const IndexPath &ip)
{
    const QRectF frame = frameForItem(ip);
    if (frame.isNull())
        return;
    m_current = ip;
    scrollRectToVisible(frame);
    placeFocusFrame();
    CollectionViewCell *cell = m_visible.value(ip);
    // A screen reader is told of the move only while the grid itself has focus and the item's cell
    // exists.
    if (cell && hasFocus() && QAccessible::isActive()) {
        QAccessibleEvent event(cell, QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
    }
}

std::optional<IndexPath> CollectionView::itemAfter(const IndexPath &from, int step) const
{
    // Steps one item in reading order across sections, skipping empty ones. With sections of 3, 0
    // and 2 items, from {0,2} and step 1: row 3 is out of range, section 1 has no row 0, so {2,0}
    // is returned. From {0,-1} it yields the first item.
    IndexPath ip{from.section, from.row + step};
    while (ip.section >= 0 && ip.section < numberOfSections()) {
        if (ip.row >= 0 && ip.row < numberOfItems(ip.section))
            return ip;
        ip.section += step;
        // Going backwards starts at the new section's last row; past either end numberOfItems is
        // 0, and the loop condition ends the search anyway.
        ip.row = step > 0 ? 0 : numberOfItems(ip.section) - 1;
    }
    return std::nullopt;
}

std::optional<IndexPath> CollectionView::itemOnNextLine(const IndexPath &from, int direction) const
{
    // The nearest line above (or below) the item, and on it the item whose
    // middle lies closest to the item's middle.
    const QRectF here = frameForItem(from);
    std::optional<IndexPath> best;
    double bestLine = 0;
    double bestDistance = 0;
    for (int s = 0; s < numberOfSections(); ++s) {
        for (int i = 0; i < numberOfItems(s); ++i) {
            const QRectF r = m_frames[size_t(s)][size_t(i)];
            // Only items wholly past the current item's top or bottom edge count as being on
            // another line.
            const bool beyond = direction > 0 ? r.top() >= here.bottom() : r.bottom() <= here.top();
            if (!beyond)
                continue;
            // Bottoms are negated for upward moves, so the smallest value is the nearest line in
            // either direction. Ties on the line go to the smallest distance between centres: from
            // a centre at x 150, candidates centred at 60 and 180 give 90 and 30, so 180 wins; on
            // equal distance the earlier item stays, because the test is strict.
            const double line = direction > 0 ? r.top() : -r.bottom();
            const double distance = std::abs(r.center().x() - here.center().x());
            if (!best || line < bestLine || (line == bestLine && distance < bestDistance)) {
                best = IndexPath{s, i};
                bestLine = line;
                bestDistance = distance;
            }
        }
    }
    return best;
}

void CollectionView::placeFocusFrame()
{
    if (!m_focusFrame)
        return;
    // Drops a current item that the last layout no longer has, for example after the data shrank.
    if (m_current && frameForItem(*m_current).isNull())
        m_current.reset();
    if (!hasFocus() || !m_current) {
        m_focusFrame->hide();
        return;
    }
    m_focusFrame->setGeometry(frameForItem(*m_current).toAlignedRect());
    m_focusFrame->show();
    // Raised so the ring draws over the cells, which are its siblings under the content view.
    m_focusFrame->raise();
}

void CollectionView::keyPressEvent(QKeyEvent *event)
{
    // The keypad flag is ignored so the keypad's arrows and Enter work; any other modifier, or a
    // grid with no items, leaves the key to the scroll view.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const std::optional<IndexPath> first = itemAfter(IndexPath{0, -1}, 1);
    if (mods != Qt::NoModifier || !first) {
        ScrollView::keyPressEvent(event);
        return;
    }
    // Without a current item, any arrow key just lands on the first item.
    const IndexPath from = m_current.value_or(*first);
    std::optional<IndexPath> to;
    switch (event->key()) {
    case Qt::Key_Right:
        to = m_current ? itemAfter(from, 1) : first;
        break;
    case Qt::Key_Left:
        to = m_current ? itemAfter(from, -1) : first;
        break;
    case Qt::Key_Down:
        to = m_current ? itemOnNextLine(from, 1) : first;
        break;
    case Qt::Key_Up:
        to = m_current ? itemOnNextLine(from, -1) : first;
        break;
    case Qt::Key_Home:
        to = first;
        break;
    case Qt::Key_End: {
        const int last = numberOfSections() - 1;
        // Starts one past the last row of the last section and steps back, which skips trailing
        // empty sections.
        to = itemAfter(IndexPath{last, numberOfItems(last)}, -1);
        break;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Auto-repeat is ignored so holding the key activates only once; the key is consumed
        // either way.
        if (m_current && !event->isAutoRepeat())
            activateItem(*m_current);
        event->accept();
        return;
    default:
        ScrollView::keyPressEvent(event);
        return;
    }
    // Arrow keys are consumed even at an edge with no next item, so they do not fall through to
    // scrolling.
    event->accept();
    if (to)
        setCurrentIndexPath(*to);
}

void CollectionView::focusInEvent(QFocusEvent *event)
{
    ScrollView::focusInEvent(event);
    // On focus the ring returns to the last item if it still exists, otherwise goes to the first;
    // setCurrentIndexPath scrolls to it and shows the ring.
    if (!m_current || frameForItem(*m_current).isNull())
        m_current = itemAfter(IndexPath{0, -1}, 1);
    if (m_current)
        setCurrentIndexPath(*m_current);
}

void CollectionView::focusOutEvent(QFocusEvent *event)
{
    ScrollView::focusOutEvent(event);
    // Hides the ring, since placeFocusFrame shows it only while the grid has focus.
    placeFocusFrame();
}

QColor CollectionView::backgroundColor() const { return m_backgroundColor; }

void CollectionView::setBackgroundColor(const QColor &color)
{
    m_backgroundColor = color;
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Base, color);
    pal.setColor(QPalette::Window, color);
    viewport()->setPalette(pal);
    // A valid colour with some opacity is filled by the viewport; an invalid or fully transparent
    // one makes the viewport and the view translucent, so whatever lies behind shows through.
    viewport()->setAutoFillBackground(color.isValid() && color.alpha() > 0);
    if (!color.isValid() || color.alpha() == 0) {
        viewport()->setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_TranslucentBackground);
        setAutoFillBackground(false);
    }
}

} // namespace ZantoPlatform
