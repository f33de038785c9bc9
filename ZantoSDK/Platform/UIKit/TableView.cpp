/*
 * Lays out a sectioned list of rows. For each section it keeps the content-coordinate tops and
 * heights of all its rows, and it creates cells only for rows that meet the viewport. reloadData
 * rebuilds that geometry from the data source and the delegate, and defers the work while the
 * table is hidden or has no width. Insert, delete and reload calls are queued and applied
 * together, outside or at the end of a beginUpdates block, by editing the arrays in place and
 * keeping the row at the viewport's top still. layoutVisible runs from each scroll and size change
 * through layoutContent. It hands cells that went off screen to pools keyed by reuse identifier
 * and asks the data source for rows that came into view. The selection, the keyboard's current row
 * with its focus frame, and screen-reader announcements follow their rows across updates.
 */
#include "Platform/UIKit/TableView.h"

#include "Platform/UIKit/Accessibility.h"
#include "Platform/UIKit/Font.h"
#include "Platform/UIKit/Label.h"
#include "Platform/UIKit/TableViewCell.h"
#include "Platform/UIKit/TableViewDataSource.h"
#include "Platform/UIKit/TableViewDelegate.h"
#include "Platform/PlatformLog.h"
#include "Platform/UIKit/internal/FocusFrame.h"
#include "Platform/UIKit/internal/KeyboardFocus.h"
#include "Platform/UIKit/internal/TableIndexStrip.h"

#include <QtCore/QSet>
#include <QtGui/QAccessible>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include <algorithm>

namespace ZantoPlatform {

namespace {
// The height of a header that has only a title, used when neither the delegate nor the table gives
// one.
constexpr double kDefaultTitleHeaderHeight = 28;
// The space above a grouped-style section that has neither a header view nor a title.
constexpr double kGroupedGap = 18;

double widgetHeight(QWidget *w)
{
    if (!w)
        return 0;
    // A widget that has been explicitly resized keeps its height; otherwise its size hint decides,
    // so header and footer views can be sized either way.
    return w->testAttribute(Qt::WA_Resized) ? w->height() : w->sizeHint().height();
}

QWidget *makeTitleHeader(const QString &title)
{
    auto *header = new QWidget;
    header->setAutoFillBackground(true);
    QPalette pal = header->palette();
    pal.setColor(QPalette::Window, QColor(0xf7, 0xf7, 0xf7));
    header->setPalette(pal);
    auto *label = new Label(title, header);
    label->setObjectName(QStringLiteral("titleLabel"));
    label->setFont(systemFont(14, QFont::DemiBold));
    label->setTextColor(QColor(0x33, 0x33, 0x33));
    label->move(15, 0);
    header->setProperty("zanto_title_header", true);
    return header;
}
} // namespace

TableView::TableView(QWidget *parent, Style style)
    : ScrollView(parent)
    , m_style(style)
{
    // The index strip calls back with the position of the tapped title.
    m_indexStrip = new TableIndexStrip(this, [this](int index) { selectSectionIndexTitle(index); });
    // Tab reaches the table; a click on a row leaves the focus where it is
    // (the conversation's input box keeps it).
    setFocusPolicy(Qt::TabFocus);
    Accessibility::install();
    // The focus frame lives in the content view, so it scrolls with the rows it outlines.
    m_focusFrame = new FocusFrame(contentView());
    setBackgroundColor(style == Style::Grouped ? QColor(0xef, 0xef, 0xf4) : QColor(Qt::white));
}

TableView::~TableView()
{
    // Section header and footer widgets are deleted here, as they are before each rebuild.
    clearHeaders();
}

TableView::Style TableView::style() const { return m_style; }
TableViewDataSource *TableView::dataSource() const { return m_dataSource; }

void TableView::setDataSource(TableViewDataSource *dataSource)
{
    m_dataSource = dataSource;
    // Before the first layout, setting a source only stores it; afterwards the table reloads at
    // once.
    if (m_laidOut)
        reloadData();
}

TableViewDelegate *TableView::delegate() const { return m_delegate; }

void TableView::setDelegate(TableViewDelegate *delegate)
{
    m_delegate = delegate;
    if (m_laidOut)
        reloadData();
}

void TableView::reloadData()
{
    // The table counts as laid out from here on, and queued row changes are dropped because the
    // full load supersedes them.
    m_laidOut = true;
    m_pendingDeletes.clear();
    m_pendingInserts.clear();
    m_pendingReloads.clear();
    m_pendingSectionReloads.clear();
    if (!canLoadNow()) {
        m_loadPending = true;
        // Hidden rows would hold what they showed until the table is shown
        // again; the coming load asks for every row anyway.
        const QList<TableViewCell *> cells = m_visible.values();
        m_visible.clear();
        for (TableViewCell *cell : cells)
            enqueue(cell);
        // The cells just enqueued are prepared for reuse right away, since no layout pass follows
        // to do it.
        clearReleased();
        return;
    }
    loadNow();
}

bool TableView::canLoadNow() const
{
    // Loading waits for a visible table with a non-zero viewport width, the width at which rows
    // are laid out.
    return isVisible() && viewport()->width() > 0;
}

bool TableView::isLoadPending() const
{
    return m_loadPending;
}

void TableView::ensureLoaded() const
{
    // Every query calls this so a pending load runs before geometry is read; the const_cast lets a
    // const accessor trigger it.
    if (m_loadPending)
        const_cast<TableView *>(this)->loadNow();
}

void TableView::loadNow()
{
    m_loadPending = false;
    // The cell that showed the current row before the load, used to tell whether the row is now in
    // another cell.
    TableViewCell *currentBefore = m_current ? m_visible.value(*m_current) : nullptr;
    const QList<TableViewCell *> cells = m_visible.values();
    for (TableViewCell *cell : cells)
        enqueue(cell);
    m_visible.clear();
    m_selected.reset();
    // Each full load drops the selection, while the current row is kept and checked against the
    // new counts by placeFocusFrame.
    rebuildGeometry();
    // Keep the offset inside the new content.
    const QPointF offset = contentOffset();
    const double maxY = maximumContentOffsetY();
    // A load that shortened the content pulls the offset back inside it before any cells are
    // placed.
    if (offset.y() > maxY)
        setContentOffset(QPointF(offset.x(), maxY));
    layoutVisible();
    if (m_dataSource)
        m_indexStrip->setTitles(m_dataSource->sectionIndexTitles(this));
    else
        m_indexStrip->setTitles({});
    layoutIndexStrip();
    if (m_pendingScroll) {
        // The pending scroll is cleared as it is taken, so scrollToRow cannot find and store it
        // again.
        const auto [ip, position] = *std::exchange(m_pendingScroll, std::nullopt);
        scrollToRow(ip, position, false);
    }
    announceCurrentRow(currentBefore);
}

// A reload shows the current row in another cell: a screen reader that
// followed the focus is told where it is now.
void TableView::announceCurrentRow(TableViewCell *before)
{
    TableViewCell *now = m_current ? m_visible.value(*m_current) : nullptr;
    placeFocusFrame();
    // The announcement is made only when the row now sits in a different cell, the table has
    // focus, and an accessibility client is active.
    if (now && now != before && hasFocus() && QAccessible::isActive()) {
        QAccessibleEvent event(now, QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
    }
}

double TableView::askRowHeight(const IndexPath &ip)
{
    double h = m_delegate ? m_delegate->heightForRow(this, ip) : TableViewDelegate::automaticDimension;
    // A negative answer falls back to the table's rowHeight, and the default used without a
    // delegate goes through the same test. Zero is kept, and such rows are never shown.
    return h < 0 ? m_rowHeight : h;
}

void TableView::insertRows(const QList<IndexPath> &indexPaths, RowAnimation)
{
    // Changes accumulate and are applied at once unless a beginUpdates block is open; the
    // animation argument is not used.
    m_pendingInserts += indexPaths;
    if (m_updateDepth == 0)
        applyUpdates();
}

void TableView::deleteRows(const QList<IndexPath> &indexPaths, RowAnimation)
{
    m_pendingDeletes += indexPaths;
    if (m_updateDepth == 0)
        applyUpdates();
}

void TableView::reloadRows(const QList<IndexPath> &indexPaths, RowAnimation)
{
    m_pendingReloads += indexPaths;
    if (m_updateDepth == 0)
        applyUpdates();
}

void TableView::reloadSections(const QList<int> &sections, RowAnimation)
{
    m_pendingSectionReloads += sections;
    if (m_updateDepth == 0)
        applyUpdates();
}

void TableView::beginUpdates()
{
    ++m_updateDepth;
}

void TableView::endUpdates()
{
    // A surplus endUpdates is ignored, so the depth never goes below 0.
    if (m_updateDepth == 0)
        return;
    if (--m_updateDepth == 0)
        applyUpdates();
}

void TableView::applyUpdates()
{
    const QList<IndexPath> deletes = std::exchange(m_pendingDeletes, {});
    const QList<IndexPath> inserts = std::exchange(m_pendingInserts, {});
    const QList<IndexPath> reloads = std::exchange(m_pendingReloads, {});
    const QList<int> sectionReloads = std::exchange(m_pendingSectionReloads, {});
    if (deletes.isEmpty() && inserts.isEmpty() && reloads.isEmpty() && sectionReloads.isEmpty())
        return;
    // Nothing shown yet: the coming load asks for everything anyway.
    if (!m_laidOut || m_loadPending)
        return;
    if (!m_dataSource)
        return;
    const int sectionCount = std::max(0, m_dataSource->numberOfSections(this));
    // Updates only edit rows inside known sections, so a changed section count falls back to a
    // full load.
    if (sectionCount != int(m_sections.size())) {
        ZPLOG_WARN(QStringLiteral("row update with %1 sections instead of %2: reloading everything")
                       .arg(sectionCount)
                       .arg(m_sections.size()));
        loadNow();
        return;
    }

    // The row on top of the viewport stays where it is.
    const double viewTop = contentOffset().y();
    std::optional<IndexPath> anchor;
    double anchorShift = 0;
    // Finds the first row whose bottom lies below the viewport top and how far its top sits from
    // that top. Example: rows at 0, 44 and 88, each 44 high, with the top at 50: upper_bound lands
    // on 88, row 1 spans 44 to 88, so the anchor is row 1 with a shift of -6.
    for (int s = 0; s < int(m_sections.size()) && !anchor; ++s) {
        const SectionGeometry &g = m_sections[size_t(s)];
        if (g.bottom <= viewTop || g.rowTops.empty())
            continue;
        auto it = std::upper_bound(g.rowTops.begin(), g.rowTops.end(), viewTop);
        size_t r = it == g.rowTops.begin() ? 0 : size_t(it - g.rowTops.begin() - 1);
        // A row that ends exactly at the view top, or above a footer gap, hands over to the next
        // row.
        if (g.rowTops[r] + g.rowHeights[r] <= viewTop && r + 1 < g.rowTops.size())
            ++r;
        anchor = IndexPath{s, int(r)};
        anchorShift = g.rowTops[r] - viewTop;
    }

    QSet<int> touched;
    for (const IndexPath &ip : deletes)
        touched.insert(ip.section);
    for (const IndexPath &ip : inserts)
        touched.insert(ip.section);
    for (const IndexPath &ip : reloads)
        touched.insert(ip.section);
    for (int s : sectionReloads)
        touched.insert(s);

    // Per touched section, the changes as sorted row lists. Only the
    // changed rows are asked for heights, and nothing of the section's size
    // is allocated (the height and top arrays are edited in place).
    struct Change
    {
        bool whole = false;
        std::vector<int> deleted;  // old rows
        std::vector<int> inserted; // new rows
        std::vector<int> reloaded; // old rows
        // Where an old row went: -1 when deleted.
        int newRow(int old) const
        {
            // A section reloaded as a whole treats every old row as gone, so all its cells are
            // given back.
            if (whole || std::binary_search(deleted.begin(), deleted.end(), old))
                return -1;
            // The old row moves up by the deletions before it, then down by each insertion at or
            // above its running position. Example: deleted {1, 3} and inserted {0}: old row 4
            // becomes 2, then 3.
            int n = old - int(std::lower_bound(deleted.begin(), deleted.end(), old) - deleted.begin());
            for (int ins : inserted) {
                if (ins <= n)
                    ++n;
                else
                    break;
            }
            return n;
        }
        bool isReloaded(int old) const
        {
            return whole || std::binary_search(reloaded.begin(), reloaded.end(), old);
        }
    };
    auto sortedUnique = [](std::vector<int> &v) {
        std::sort(v.begin(), v.end());
        v.erase(std::unique(v.begin(), v.end()), v.end());
    };
    QHash<int, Change> changes;
    for (int s : std::as_const(touched)) {
        if (s < 0 || s >= int(m_sections.size()))
            continue;
        SectionGeometry &g = m_sections[size_t(s)];
        const int oldCount = int(g.rowTops.size());
        const int newCount = std::max(0, m_dataSource->numberOfRows(this, s));
        Change c;
        // A section reloaded as a whole skips the count check below and asks every row's height
        // again.
        c.whole = sectionReloads.contains(s);
        // Out-of-range rows are dropped: deletes and reloads are checked against the old count,
        // inserts against the new one.
        for (const IndexPath &ip : deletes)
            if (ip.section == s && ip.row >= 0 && ip.row < oldCount)
                c.deleted.push_back(ip.row);
        for (const IndexPath &ip : inserts)
            if (ip.section == s && ip.row >= 0 && ip.row < newCount)
                c.inserted.push_back(ip.row);
        for (const IndexPath &ip : reloads)
            if (ip.section == s && ip.row >= 0 && ip.row < oldCount)
                c.reloaded.push_back(ip.row);
        sortedUnique(c.deleted);
        sortedUnique(c.inserted);
        sortedUnique(c.reloaded);
        // Example: 10 old rows with 2 deleted and 1 inserted must leave 9; any other count from
        // the source reloads everything.
        if (!c.whole && newCount != oldCount - int(c.deleted.size()) + int(c.inserted.size())) {
            ZPLOG_WARN(QStringLiteral("section %1 has %2 rows after an update that leaves %3: reloading everything")
                           .arg(s)
                           .arg(newCount)
                           .arg(oldCount - int(c.deleted.size()) + int(c.inserted.size())));
            loadNow();
            return;
        }
        std::vector<double> &heights = g.rowHeights;
        std::vector<double> &tops = g.rowTops;
        // Starting past the end means a section with no valid changes recomputes no tops.
        int first = newCount; // the first row whose top may have moved
        if (c.whole) {
            heights.resize(size_t(newCount));
            for (int n = 0; n < newCount; ++n)
                heights[size_t(n)] = askRowHeight(IndexPath{s, n});
            first = 0;
        } else {
            // Where the reloaded rows are now, before the arrays change.
            std::vector<int> reloadedNew;
            for (int old : c.reloaded) {
                const int n = c.newRow(old);
                if (n >= 0)
                    reloadedNew.push_back(n);
            }
            if (!c.deleted.empty()) {
                first = std::min(first, c.deleted.front());
                // Compacts the heights in place, skipping deleted indices. Example: heights [a, b,
                // c, d] with row 1 deleted become [a, c, d].
                size_t out = size_t(c.deleted.front());
                auto next = c.deleted.begin();
                for (size_t in = out; in < heights.size(); ++in) {
                    if (next != c.deleted.end() && int(in) == *next) {
                        ++next;
                        continue;
                    }
                    heights[out++] = heights[in];
                }
                heights.resize(out);
            }
            if (!c.inserted.empty()) {
                first = std::min(first, c.inserted.front());
                // Walks down from the end, moving each kept height to its new slot and leaving the
                // inserted slots for the loop below; rows above the first insertion are already in
                // place. Example: [a, b, c] with row 1 inserted becomes [a, _, b, c].
                size_t src = heights.size();
                heights.resize(size_t(newCount));
                auto ins = c.inserted.rbegin();
                for (int n = newCount - 1; n >= c.inserted.front(); --n) {
                    if (ins != c.inserted.rend() && *ins == n) {
                        ++ins;
                        continue;
                    }
                    heights[size_t(n)] = heights[--src];
                }
                for (int n : c.inserted)
                    heights[size_t(n)] = askRowHeight(IndexPath{s, n});
            }
            for (int n : reloadedNew) {
                first = std::min(first, n);
                heights[size_t(n)] = askRowHeight(IndexPath{s, n});
            }
        }
        tops.resize(size_t(newCount));
        const double sectionTop = g.top + g.headerHeight;
        first = std::max(0, first);
        // Tops restart from the row before the first change, so rows above it keep their tops.
        double y = first == 0 ? sectionTop : tops[size_t(first) - 1] + heights[size_t(first) - 1];
        for (int n = first; n < newCount; ++n) {
            tops[size_t(n)] = y;
            y += heights[size_t(n)];
        }
        // A section's bottom includes its footer, and an empty section ends right after its
        // header.
        g.bottom = (newCount > 0 ? tops.back() + heights.back() : sectionTop) + g.footerHeight;
        changes.insert(s, std::move(c));
    }

    // Rows on screen follow their rows; deleted and reloaded ones are reused.
    TableViewCell *currentBefore = m_current ? m_visible.value(*m_current) : nullptr;
    QHash<IndexPath, TableViewCell *> visible;
    // Cells in untouched sections keep their paths. In touched sections a moved row keeps its cell
    // under its new path, while deleted and reloaded rows give their cells back to the pools.
    for (auto it = m_visible.cbegin(); it != m_visible.cend(); ++it) {
        auto change = changes.constFind(it.key().section);
        if (change == changes.cend()) {
            visible.insert(it.key(), it.value());
            continue;
        }
        const int n = change->isReloaded(it.key().row) ? -1 : change->newRow(it.key().row);
        if (n < 0)
            enqueue(it.value());
        else
            visible.insert(IndexPath{it.key().section, n}, it.value());
    }
    m_visible = std::move(visible);
    if (m_selected) {
        auto change = changes.constFind(m_selected->section);
        if (change != changes.cend()) {
            const int n = change->newRow(m_selected->row);
            // A deleted selection is cleared; a surviving one moves with its row.
            if (n < 0)
                m_selected.reset();
            else
                m_selected->row = n;
        }
    }
    // The keyboard's row follows its row too; a deleted one leaves it where
    // it was, on the row that took its place.
    if (m_current) {
        auto change = changes.constFind(m_current->section);
        if (change != changes.cend()) {
            const int n = change->newRow(m_current->row);
            if (n >= 0)
                m_current->row = n;
        }
    }
    if (anchor) {
        auto change = changes.constFind(anchor->section);
        if (change != changes.cend()) {
            // A deleted anchor hands over to the next row that stayed, or
            // the one before it.
            const int oldCount = int(m_sections[size_t(anchor->section)].rowTops.size()) - int(change->inserted.size())
                               + int(change->deleted.size());
            int n = -1;
            for (int r = anchor->row; r < oldCount && n < 0; ++r)
                n = change->newRow(r);
            for (int r = anchor->row - 1; r >= 0 && n < 0; --r)
                n = change->newRow(r);
            if (n < 0)
                anchor.reset();
            else
                anchor->row = n;
        }
    }

    // Later sections shift by however much the touched ones grew or shrank, which also sets the
    // new content size.
    restackSections();
    if (anchor && anchor->row < int(m_sections[size_t(anchor->section)].rowTops.size())) {
        const double top = m_sections[size_t(anchor->section)].rowTops[size_t(anchor->row)];
        // The anchor row's top goes back to the same distance from the viewport top, clamped to
        // the scroll range; with the -6 above, the view top again sits 6 into that row.
        const double y = std::clamp(top - anchorShift, minimumContentOffsetY(), maximumContentOffsetY());
        if (y != contentOffset().y())
            setContentOffset(QPointF(contentOffset().x(), y));
    } else if (contentOffset().y() > maximumContentOffsetY()) {
        setContentOffset(QPointF(contentOffset().x(), maximumContentOffsetY()));
    }
    layoutVisible();
    announceCurrentRow(currentBefore);
}

// Sections follow each other again after some changed their heights.
void TableView::restackSections()
{
    // Each section is shifted so its top meets the previous section's bottom, or the table
    // header's bottom for the first section; its rows and bottom move by the same amount and its
    // heights are kept.
    double y = m_tableHeader ? widgetHeight(m_tableHeader) : 0;
    for (SectionGeometry &g : m_sections) {
        const double shift = y - g.top;
        if (shift != 0) {
            g.top += shift;
            for (double &t : g.rowTops)
                t += shift;
            g.bottom += shift;
        }
        y = g.bottom;
    }
    if (m_tableFooter)
        y += widgetHeight(m_tableFooter);
    // The content is as wide as the viewport, so the table never scrolls sideways.
    setContentSize(QSizeF(viewport()->width(), y));
}

void TableView::clearHeaders()
{
    for (SectionGeometry &g : m_sections) {
        // The headers are held by QPointer, so one already destroyed elsewhere reads as null and
        // deleting it does nothing.
        delete g.header.data();
        delete g.footer.data();
    }
}

void TableView::rebuildGeometry()
{
    clearHeaders();
    m_sections.clear();
    QWidget *content = contentView();
    double y = 0;
    if (m_tableHeader)
        y += widgetHeight(m_tableHeader);
    const int sectionCount = m_dataSource ? std::max(0, m_dataSource->numberOfSections(this)) : 0;
    m_sections.resize(size_t(sectionCount));
    for (int s = 0; s < sectionCount; ++s) {
        SectionGeometry &g = m_sections[size_t(s)];
        g.top = y;
        const QString title = m_dataSource->titleForHeader(this, s);
        QWidget *header = m_delegate ? m_delegate->viewForHeader(this, s) : nullptr;
        double hh = m_delegate ? m_delegate->heightForHeader(this, s) : TableViewDelegate::automaticDimension;
        // With no height from the delegate, the fallbacks run in order: the table-wide header
        // height, the header view's own height, the title default, the grouped gap, and then 0.
        if (hh < 0) {
            if (m_sectionHeaderHeight >= 0)
                hh = m_sectionHeaderHeight;
            else if (header)
                hh = widgetHeight(header);
            else if (!title.isEmpty())
                hh = kDefaultTitleHeaderHeight;
            else
                hh = m_style == Style::Grouped ? kGroupedGap : 0;
        }
        // A delegate's header view wins over the title, and a title becomes a generated header
        // only when it gets a positive height.
        if (!header && !title.isEmpty() && hh > 0)
            header = makeTitleHeader(title);
        if (header) {
            // Headers and footers are reparented into the content view so they scroll with the
            // rows.
            header->setParent(content);
            header->show();
        }
        g.header = header;
        g.headerHeight = hh;
        y += hh;
        const int rows = std::max(0, m_dataSource->numberOfRows(this, s));
        g.rowTops.reserve(size_t(rows));
        g.rowHeights.reserve(size_t(rows));
        for (int r = 0; r < rows; ++r) {
            const double h = askRowHeight(IndexPath{s, r});
            g.rowTops.push_back(y);
            g.rowHeights.push_back(h);
            y += h;
        }
        QWidget *footer = m_delegate ? m_delegate->viewForFooter(this, s) : nullptr;
        double fh = m_delegate ? m_delegate->heightForFooter(this, s) : TableViewDelegate::automaticDimension;
        if (fh < 0)
            fh = m_sectionFooterHeight >= 0 ? m_sectionFooterHeight : (footer ? widgetHeight(footer) : 0);
        if (footer) {
            footer->setParent(content);
            footer->show();
        }
        g.footer = footer;
        g.footerHeight = fh;
        y += fh;
        g.bottom = y;
    }
    if (m_tableFooter)
        y += widgetHeight(m_tableFooter);
    setContentSize(QSizeF(viewport()->width(), y));
}

void TableView::enqueue(TableViewCell *cell)
{
    if (!cell)
        return;
    // A row let go of while it holds the focus (a held press gave it) hands
    // it to the list: hidden with it, it would jump to the screen's first
    // control.
    if (QWidget *focus = QApplication::focusWidget(); focus && (focus == cell || cell->isAncestorOf(focus)))
        setFocus(Qt::OtherFocusReason);
    // The cell is hidden and unhighlighted at once; prepareForReuse runs later, in clearReleased
    // or on dequeue.
    cell->hide();
    cell->setHighlighted(false);
    // A cell without a reuse identifier can never be dequeued again, so it is scheduled for
    // deletion instead of pooled.
    if (cell->reuseIdentifier().isEmpty()) {
        cell->deleteLater();
        return;
    }
    QList<TableViewCell *> &pool = m_pool[cell->reuseIdentifier()];
    // The contains check stops a cell enqueued twice from sitting in its pool twice.
    if (!pool.contains(cell))
        pool.append(cell);
    m_released.append(cell);
}

void TableView::clearReleased()
{
    const QList<QPointer<TableViewCell>> released = std::exchange(m_released, {});
    for (const QPointer<TableViewCell> &cell : released) {
        // Only cells still in their pool are prepared. One dequeued or shown again since its
        // release is left alone, and a deleted one reads as null.
        if (cell && m_pool.value(cell->reuseIdentifier()).contains(cell.data()))
            cell->prepareForReuse();
    }
}

TableViewCell *TableView::dequeueReusableCell(const QString &identifier)
{
    auto it = m_pool.find(identifier);
    if (it == m_pool.end() || it->isEmpty())
        return nullptr;
    // The most recently released cell is handed out first.
    TableViewCell *cell = it->takeLast();
    cell->prepareForReuse();
    return cell;
}

void TableView::layoutContent()
{
    // The first layout, or the first one after a deferred reload, does the full load instead of
    // just placing cells.
    if (!m_laidOut || m_loadPending) {
        m_laidOut = true;
        if (canLoadNow())
            loadNow();
        else
            m_loadPending = true;
        return;
    }
    layoutVisible();
}

void TableView::showEvent(QShowEvent *event)
{
    ScrollView::showEvent(event);
    // A table reloaded while hidden loads as soon as it is shown with a width.
    if ((!m_laidOut || m_loadPending) && canLoadNow()) {
        m_laidOut = true;
        loadNow();
    }
}

void TableView::layoutVisible()
{
    // Calls made while a pass is already running return at once.
    if (m_inLayout)
        return;
    m_inLayout = true;
    QWidget *content = contentView();
    const double width = viewport()->width();
    const double offsetY = contentOffset().y();
    const double top = offsetY;
    const double bottom = offsetY + viewport()->height();

    QSet<IndexPath> wanted;
    for (int s = 0; s < int(m_sections.size()); ++s) {
        const SectionGeometry &g = m_sections[size_t(s)];
        if (g.bottom < top || g.top > bottom)
            continue;
        const auto &tops = g.rowTops;
        // First row whose bottom lies below the visible top.
        auto it = std::upper_bound(tops.begin(), tops.end(), top);
        size_t r = it == tops.begin() ? 0 : size_t(it - tops.begin() - 1);
        for (; r < tops.size() && tops[r] <= bottom; ++r) {
            // Zero-height rows are never shown, and a row that only touches the visible top counts
            // as visible.
            if (tops[r] + g.rowHeights[r] >= top && g.rowHeights[r] > 0)
                wanted.insert(IndexPath{s, int(r)});
        }
    }
    const QList<IndexPath> shown = m_visible.keys();
    for (const IndexPath &ip : shown) {
        // Rows that left the view give their cells back first, so cellForRow below can dequeue
        // them.
        if (!wanted.contains(ip))
            enqueue(m_visible.take(ip));
    }
    QList<IndexPath> ordered(wanted.begin(), wanted.end());
    // Cells are requested from the top row down.
    std::sort(ordered.begin(), ordered.end());
    for (const IndexPath &ip : std::as_const(ordered)) {
        TableViewCell *cell = m_visible.value(ip);
        const SectionGeometry &g = m_sections[size_t(ip.section)];
        if (!cell) {
            cell = m_dataSource ? m_dataSource->cellForRow(this, ip) : nullptr;
            if (!cell) {
                ZPLOG_WARN(QStringLiteral("cellForRow returned no cell for %1,%2").arg(ip.section).arg(ip.row));
                cell = new TableViewCell(TableViewCell::Style::Default, QString(), content);
            }
            // A cell from the data source is removed from every pool, so a pooled cell it returned
            // cannot be handed out twice.
            for (auto &pool : m_pool)
                pool.removeAll(cell);
            if (cell->parentWidget() != content)
                cell->setParent(content);
            m_visible.insert(ip, cell);
            // Fresh cells get their selection state and geometry before willDisplayCell, so the
            // delegate sees them as they will appear.
            cell->setSelected(m_selected && *m_selected == ip);
            cell->setGeometry(0, int(g.rowTops[size_t(ip.row)]), int(width), int(g.rowHeights[size_t(ip.row)]));
            if (m_delegate)
                m_delegate->willDisplayCell(this, cell, ip);
            cell->show();
        }
        // The geometry is set again for every shown cell, since rows can move after an update or a
        // width change.
        cell->setGeometry(0, int(g.rowTops[size_t(ip.row)]), int(width), int(g.rowHeights[size_t(ip.row)]));
        cell->setSeparator(m_separatorStyle == SeparatorStyle::SingleLine, m_separatorColor, m_separatorInset);
    }

    // Headers: pinned at the visible top in the plain style.
    const double pinY = offsetY + contentInset().top;
    for (const SectionGeometry &g : m_sections) {
        if (g.header) {
            double y = g.top;
            if (m_style == Style::Plain)
                y = std::max(g.top, std::min(pinY, g.bottom - g.footerHeight - g.headerHeight));
            g.header->setGeometry(0, int(y), int(width), int(g.headerHeight));
            if (QWidget *label = g.header->findChild<QWidget *>(QStringLiteral("titleLabel")))
                label->setGeometry(15, 0, int(width) - 30, int(g.headerHeight));
            // Raised so a pinned header stays above the rows it covers.
            g.header->raise();
        }
        if (g.footer)
            g.footer->setGeometry(0, int(g.bottom - g.footerHeight), int(width), int(g.footerHeight));
    }
    if (m_tableHeader) {
        m_tableHeader->setGeometry(0, 0, int(width), int(widgetHeight(m_tableHeader)));
        m_tableHeader->show();
    }
    if (m_tableFooter) {
        // The table footer follows the last section, or the table header when there are no
        // sections.
        const double y = m_sections.empty() ? widgetHeight(m_tableHeader) : m_sections.back().bottom;
        m_tableFooter->setGeometry(0, int(y), int(width), int(widgetHeight(m_tableFooter)));
        m_tableFooter->show();
    }
    m_inLayout = false;
    // Cells released during this pass and not reused are prepared for reuse now that the pass is
    // over.
    clearReleased();
    placeFocusFrame();
    // The delegate's didScroll fires on every layout pass, not only after scrolls.
    if (m_delegate)
        m_delegate->didScroll(this);
}

void TableView::resizeEvent(QResizeEvent *event)
{
    ScrollView::resizeEvent(event);
    // A load that was deferred for lack of width runs as soon as a resize gives the viewport one.
    if (m_loadPending && canLoadNow())
        loadNow();
    layoutIndexStrip();
}

void TableView::layoutIndexStrip()
{
    const QRect vp = viewport()->geometry();
    // The strip runs down the viewport's right edge at full height, raised above the rows.
    m_indexStrip->setGeometry(vp.right() + 1 - TableIndexStrip::stripWidth, vp.top(), TableIndexStrip::stripWidth,
                              vp.height());
    m_indexStrip->raise();
}

double TableView::rowHeight() const { return m_rowHeight; }
// Negative row heights clamp to 0.
void TableView::setRowHeight(double height) { m_rowHeight = std::max(0.0, height); }
double TableView::sectionHeaderHeight() const { return m_sectionHeaderHeight; }
// A negative value leaves each header's height to its own view, the title default or the grouped
// gap.
void TableView::setSectionHeaderHeight(double height) { m_sectionHeaderHeight = height; }
double TableView::sectionFooterHeight() const { return m_sectionFooterHeight; }
void TableView::setSectionFooterHeight(double height) { m_sectionFooterHeight = height; }
double TableView::estimatedRowHeight() const { return m_estimatedRowHeight; }
void TableView::setEstimatedRowHeight(double height) { m_estimatedRowHeight = height; }
double TableView::estimatedSectionHeaderHeight() const { return m_estimatedHeaderHeight; }
void TableView::setEstimatedSectionHeaderHeight(double height) { m_estimatedHeaderHeight = height; }
double TableView::estimatedSectionFooterHeight() const { return m_estimatedFooterHeight; }
void TableView::setEstimatedSectionFooterHeight(double height) { m_estimatedFooterHeight = height; }

QWidget *TableView::tableHeaderView() const { return m_tableHeader; }

void TableView::setTableHeaderView(QWidget *view)
{
    if (m_tableHeader == view)
        return;
    // The previous view is deleted, not just detached.
    delete m_tableHeader.data();
    m_tableHeader = view;
    if (view)
        view->setParent(contentView());
    if (m_laidOut)
        reloadData();
}

QWidget *TableView::tableFooterView() const { return m_tableFooter; }

void TableView::setTableFooterView(QWidget *view)
{
    if (m_tableFooter == view)
        return;
    delete m_tableFooter.data();
    m_tableFooter = view;
    if (view)
        view->setParent(contentView());
    if (m_laidOut)
        reloadData();
}

int TableView::numberOfSections() const
{
    ensureLoaded();
    return int(m_sections.size());
}

int TableView::numberOfRows(int section) const
{
    ensureLoaded();
    if (section < 0 || section >= int(m_sections.size()))
        return 0;
    return int(m_sections[size_t(section)].rowTops.size());
}

TableViewCell *TableView::cellForRow(const IndexPath &indexPath) const
{
    ensureLoaded();
    // Only rows on screen have cells, so any other path gives null.
    return m_visible.value(indexPath);
}

QList<TableViewCell *> TableView::visibleCells() const
{
    ensureLoaded();
    QList<TableViewCell *> cells;
    const QList<IndexPath> paths = indexPathsForVisibleRows();
    for (const IndexPath &ip : paths)
        cells.append(m_visible.value(ip));
    return cells;
}

QList<IndexPath> TableView::indexPathsForVisibleRows() const
{
    ensureLoaded();
    QList<IndexPath> paths = m_visible.keys();
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell *cell) const
{
    for (auto it = m_visible.cbegin(); it != m_visible.cend(); ++it) {
        if (it.value() == cell)
            return it.key();
    }
    return std::nullopt;
}

std::optional<IndexPath> TableView::indexPathForRow(const QPointF &p) const
{
    ensureLoaded();
    for (int s = 0; s < int(m_sections.size()); ++s) {
        const SectionGeometry &g = m_sections[size_t(s)];
        // Sections without rows are skipped, as are points above the first row or at or below the
        // bottom.
        if (g.rowTops.empty() || p.y() < g.rowTops.front() || p.y() >= g.bottom)
            continue;
        auto it = std::upper_bound(g.rowTops.begin(), g.rowTops.end(), p.y());
        // The point is at or below the first top, so upper_bound is past the first element and r
        // is a valid row.
        const size_t r = size_t(it - g.rowTops.begin() - 1);
        // A point in the footer below the last row matches no row.
        if (p.y() < g.rowTops[r] + g.rowHeights[r])
            return IndexPath{s, int(r)};
    }
    return std::nullopt;
}

QRectF TableView::rectForRow(const IndexPath &ip) const
{
    ensureLoaded();
    if (ip.section < 0 || ip.section >= int(m_sections.size()))
        return QRectF();
    const SectionGeometry &g = m_sections[size_t(ip.section)];
    if (ip.row < 0 || ip.row >= int(g.rowTops.size()))
        return QRectF();
    return QRectF(0, g.rowTops[size_t(ip.row)], viewport()->width(), g.rowHeights[size_t(ip.row)]);
}

QRectF TableView::rectForSection(int section) const
{
    ensureLoaded();
    if (section < 0 || section >= int(m_sections.size()))
        return QRectF();
    const SectionGeometry &g = m_sections[size_t(section)];
    return QRectF(0, g.top, viewport()->width(), g.bottom - g.top);
}

QRectF TableView::rectForHeader(int section) const
{
    ensureLoaded();
    if (section < 0 || section >= int(m_sections.size()))
        return QRectF();
    const SectionGeometry &g = m_sections[size_t(section)];
    return QRectF(0, g.top, viewport()->width(), g.headerHeight);
}

QWidget *TableView::headerView(int section) const
{
    if (section < 0 || section >= int(m_sections.size()))
        return nullptr;
    return m_sections[size_t(section)].header;
}

void TableView::scrollToRow(const IndexPath &ip, ScrollPosition position, bool animated)
{
    if (m_loadPending) {
        // Done by the coming load, at the real width.
        m_pendingScroll = std::make_pair(ip, position);
        return;
    }
    const QRectF r = rectForRow(ip);
    // A null rect means the path is out of range, so nothing scrolls.
    if (r.isNull())
        return;
    const EdgeInsets inset = contentInset();
    const double vh = viewport()->height();
    double y = contentOffset().y();
    switch (position) {
    case ScrollPosition::None:
        // None moves the least amount needed and leaves a fully visible row where it is.
        if (r.top() < y + inset.top)
            y = r.top() - inset.top;
        else if (r.bottom() > y + vh - inset.bottom)
            y = r.bottom() - vh + inset.bottom;
        break;
    case ScrollPosition::Top:
        y = r.top() - inset.top;
        break;
    case ScrollPosition::Middle:
        // Example: a row from 400 to 444 in a 300-high viewport with no insets gives 422 - 150 =
        // 272.
        y = r.center().y() - inset.top - (vh - inset.top - inset.bottom) / 2;
        break;
    case ScrollPosition::Bottom:
        y = r.bottom() - vh + inset.bottom;
        break;
    }
    // Every position is clamped to the scroll range, so rows near either end stop at the edge.
    y = std::clamp(y, minimumContentOffsetY(), maximumContentOffsetY());
    setContentOffset(QPointF(contentOffset().x(), y), animated);
}

bool TableView::allowsSelection() const { return m_allowsSelection; }
void TableView::setAllowsSelection(bool allows) { m_allowsSelection = allows; }
std::optional<IndexPath> TableView::indexPathForSelectedRow() const { return m_selected; }

void TableView::selectRow(const IndexPath &ip, bool animated, ScrollPosition position)
{
    // Invalid paths are ignored; the old row's cell, if shown, is visibly deselected.
    if (rectForRow(ip).isNull())
        return;
    if (m_selected && *m_selected != ip) {
        if (TableViewCell *old = m_visible.value(*m_selected))
            old->setSelected(false, animated);
    }
    m_selected = ip;
    if (TableViewCell *cell = m_visible.value(ip))
        cell->setSelected(true, animated);
    // Any position other than None also scrolls, with the same animation flag.
    if (position != ScrollPosition::None)
        scrollToRow(ip, position, animated);
}

void TableView::deselectRow(const IndexPath &ip, bool animated)
{
    if (TableViewCell *cell = m_visible.value(ip))
        cell->setSelected(false, animated);
    if (m_selected && *m_selected == ip)
        m_selected.reset();
}

void TableView::cellTapped(TableViewCell *cell)
{
    if (!m_allowsSelection)
        return;
    const std::optional<IndexPath> ip = indexPathForCell(cell);
    if (!ip)
        return;
    // The delegate hears of the old row's deselection before the new selection. Tapping the
    // selected row again reports didSelectRow again.
    if (m_selected && *m_selected != *ip) {
        const IndexPath old = *m_selected;
        deselectRow(old, false);
        if (m_delegate)
            m_delegate->didDeselectRow(this, old);
    }
    selectRow(*ip, false);
    if (m_delegate)
        m_delegate->didSelectRow(this, *ip);
}

std::optional<IndexPath> TableView::currentIndexPath() const
{
    return m_current;
}

void TableView::setCurrentIndexPath(const IndexPath &ip)
{
    // Paths outside the current counts are ignored; a valid one is scrolled into view by the least
    // amount and gets the focus frame.
    if (ip.section < 0 || ip.section >= numberOfSections() || ip.row < 0 || ip.row >= numberOfRows(ip.section))
        return;
    m_current = ip;
    scrollToRow(ip, ScrollPosition::None, false);
    placeFocusFrame();
    TableViewCell *cell = m_visible.value(ip);
    if (cell && hasFocus() && QAccessible::isActive()) {
        QAccessibleEvent event(cell, QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
    }
}

void TableView::activateRow(const IndexPath &ip)
{
    scrollToRow(ip, ScrollPosition::None, false);
    TableViewCell *cell = m_visible.value(ip);
    // A cell whose activate returns false, meaning the cell did not take the activation, is
    // treated as tapped and goes through selection.
    if (cell && !cell->activate())
        cellTapped(cell);
}

bool TableView::openMenuOfRow(const IndexPath &ip)
{
    scrollToRow(ip, ScrollPosition::None, false);
    TableViewCell *cell = m_visible.value(ip);
    return cell && cell->openMenu();
}

std::optional<IndexPath> TableView::rowAfter(const IndexPath &from, int step) const
{
    IndexPath ip = from;
    const int sections = numberOfSections();
    for (;;) {
        ip.row += step;
        // Leaving a section's range moves to the next or previous section, starting at its first
        // or last row, and keeps going past empty sections.
        while (ip.section >= 0 && ip.section < sections && (ip.row < 0 || ip.row >= numberOfRows(ip.section))) {
            ip.section += step;
            if (ip.section < 0 || ip.section >= sections)
                return std::nullopt;
            ip.row = step > 0 ? 0 : numberOfRows(ip.section) - 1;
        }
        if (ip.section < 0 || ip.section >= sections)
            return std::nullopt;
        // Zero-height rows are skipped, since they are never shown.
        if (!rectForRow(ip).isEmpty())
            return ip;
    }
}

std::optional<IndexPath> TableView::firstVisibleRow() const
{
    QList<IndexPath> shown = m_visible.keys();
    // With no cells shown yet, the first row that has height is used.
    if (shown.isEmpty())
        return rowAfter(IndexPath{0, -1}, 1);
    std::sort(shown.begin(), shown.end());
    // The first row wholly in sight, else the first one shown.
    const double top = contentOffset().y() + contentInset().top;
    for (const IndexPath &ip : std::as_const(shown)) {
        if (rectForRow(ip).top() >= top)
            return ip;
    }
    return shown.first();
}

void TableView::placeFocusFrame()
{
    if (!m_focusFrame)
        return;
    // A current row left out of range by an update or a load is dropped here.
    if (m_current && (m_current->section >= numberOfSections() || m_current->row >= numberOfRows(m_current->section)))
        m_current.reset();
    const QRectF r = m_current ? rectForRow(*m_current) : QRectF();
    if (!hasFocus() || r.isEmpty()) {
        m_focusFrame->hide();
        return;
    }
    m_focusFrame->setGeometry(r.toAlignedRect());
    m_focusFrame->show();
    m_focusFrame->raise();
}

void TableView::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    // Menu or Shift+F10 opens the current row's menu, and repeats of a held key are ignored.
    const bool menuKey = (event->key() == Qt::Key_Menu && mods == Qt::NoModifier)
        || (event->key() == Qt::Key_F10 && mods == Qt::ShiftModifier);
    if (menuKey) {
        if (m_current && !event->isAutoRepeat())
            openMenuOfRow(*m_current);
        event->accept();
        return;
    }
    // Keys with modifiers other than the keypad flag go to the ScrollView unchanged.
    if (mods != Qt::NoModifier) {
        ScrollView::keyPressEvent(event);
        return;
    }
    std::optional<IndexPath> to;
    switch (event->key()) {
    case Qt::Key_Down:
        to = m_current ? rowAfter(*m_current, 1) : firstVisibleRow();
        break;
    case Qt::Key_Up:
        to = m_current ? rowAfter(*m_current, -1) : firstVisibleRow();
        break;
    case Qt::Key_Home:
        to = rowAfter(IndexPath{0, -1}, 1);
        break;
    case Qt::Key_End:
        // End starts one past the last row of the last section and steps back, so trailing
        // zero-height rows are skipped.
        to = rowAfter(IndexPath{numberOfSections() - 1, numberOfRows(numberOfSections() - 1)}, -1);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (m_current && !event->isAutoRepeat())
            activateRow(*m_current);
        event->accept();
        return;
    default:
        ScrollView::keyPressEvent(event);
        return;
    }
    event->accept();
    // Arrow, Home and End keys are accepted even when no row is found, so they never reach the
    // ScrollView handler.
    if (to)
        setCurrentIndexPath(*to);
}

void TableView::contextMenuEvent(QContextMenuEvent *event)
{
    // Some platforms turn the Menu key into this event too, before the key
    // itself; the key then reaches the open menu, which ignores it.
    if (event->reason() != QContextMenuEvent::Keyboard) {
        ScrollView::contextMenuEvent(event);
        return;
    }
    if (m_current)
        openMenuOfRow(*m_current);
    event->accept();
}

void TableView::focusInEvent(QFocusEvent *event)
{
    ScrollView::focusInEvent(event);
    // A current row that no longer exists or has no height is dropped, and the first row wholly in
    // sight takes its place.
    if (m_current && rectForRow(*m_current).isEmpty())
        m_current.reset();
    if (!m_current)
        m_current = firstVisibleRow();
    if (m_current)
        setCurrentIndexPath(*m_current);
}

void TableView::focusOutEvent(QFocusEvent *event)
{
    ScrollView::focusOutEvent(event);
    // placeFocusFrame hides the frame whenever the table lacks focus.
    placeFocusFrame();
}

TableView::SeparatorStyle TableView::separatorStyle() const { return m_separatorStyle; }

void TableView::setSeparatorStyle(SeparatorStyle style)
{
    m_separatorStyle = style;
    layoutVisible();
}

QColor TableView::separatorColor() const { return m_separatorColor; }

void TableView::setSeparatorColor(const QColor &color)
{
    m_separatorColor = color;
    layoutVisible();
}

EdgeInsets TableView::separatorInset() const { return m_separatorInset; }

void TableView::setSeparatorInset(const EdgeInsets &insets)
{
    m_separatorInset = insets;
    layoutVisible();
}

QColor TableView::sectionIndexColor() const { return QColor(); }
void TableView::setSectionIndexColor(const QColor &color) { m_indexStrip->setTextColor(color); }
QColor TableView::sectionIndexBackgroundColor() const { return QColor(); }
void TableView::setSectionIndexBackgroundColor(const QColor &color) { m_indexStrip->setBackgroundColor(color); }
QColor TableView::sectionIndexTrackingBackgroundColor() const { return QColor(); }

void TableView::setSectionIndexTrackingBackgroundColor(const QColor &color)
{
    m_indexStrip->setTrackingBackgroundColor(color);
}

QWidget *TableView::sectionIndexView() const { return m_indexStrip; }
QStringList TableView::sectionIndexTitles() const { return m_indexStrip->titles(); }

void TableView::selectSectionIndexTitle(int index)
{
    const QStringList titles = m_indexStrip->titles();
    if (!m_dataSource || index < 0 || index >= titles.size())
        return;
    const int section = m_dataSource->sectionForSectionIndexTitle(this, titles.at(index), index);
    // A section the data source answers out of range moves nothing, but the signal is still
    // emitted.
    if (section >= 0 && section < int(m_sections.size())) {
        const double y = std::clamp(m_sections[size_t(section)].top - contentInset().top, minimumContentOffsetY(),
                                    maximumContentOffsetY());
        setContentOffset(QPointF(contentOffset().x(), y));
    }
    Q_EMIT sectionIndexTitleSelected(titles.at(index), index);
}

QColor TableView::backgroundColor() const { return m_backgroundColor; }

void TableView::setBackgroundColor(const QColor &color)
{
    m_backgroundColor = color;
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Base, color);
    pal.setColor(QPalette::Window, color);
    viewport()->setPalette(pal);
    // An invalid colour turns the background fill off.
    viewport()->setAutoFillBackground(color.isValid());
}

} // namespace ZantoPlatform
