// Row models: each laid out for the table's width, those near the reader
// first and the rest in short slices; the heights the table learns; the text
// layouts kept for a few screens of rows.
#include "Chat/ZantoChatViewController.h"

#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/TableView.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QSet>
#include <QtCore/QTimer>

#include <vector>

using ZantoPlatform::IndexPath;
using ZantoPlatform::TableView;

namespace {

// Row models that keep their text layouts (a few screens' worth).
constexpr int kKeptLayouts = 400;

} // namespace

ZantoChatCellDataPtr ZantoChatViewController::cellFor(const ZantoChatMsgDataPtr &message, bool isShowName,
                                                      bool isFirst)
{
    ZantoChatCellDataPtr cell = m_rowCache.messageRow(message);
    cell->isShowName = isShowName;
    cell->isFisrtCellData = isFirst;
    sizeRow(cell);
    return cell;
}

ZantoChatCellDataPtr ZantoChatViewController::timeCellFor(const QDateTime &time, bool isFirst)
{
    bool made = false;
    ZantoChatCellDataPtr cell = m_rowCache.timeRow(time, isFirst, &made);
    if (!made && cell->sizedWidth() == rowWidth()) {
        // Its text is measured again when it is shown.
        return cell;
    }
    sizeRow(cell);
    return cell;
}

void ZantoChatViewController::relayout(const ZantoChatCellDataPtr &cell)
{
    // Rows are laid out for the table's width (a window may be wider than
    // a phone's screen).
    const int before = cell->layoutPasses();
    cell->calcHeight(rowWidth());
    m_layoutCount += cell->layoutPasses() - before;
    touchLayout(cell);
}

void ZantoChatViewController::sizeNearReader(const ZantoChatCellDataList &rows, qsizetype anchor)
{
    if (m_unsizedRows.isEmpty())
        return;
    const QSet<const ZantoChatCellData *> unsized = [this] {
        QSet<const ZantoChatCellData *> set;
        for (const ZantoChatCellDataPtr &cell : std::as_const(m_unsizedRows))
            set.insert(cell.get());
        return set;
    }();
    m_unsizedRows.clear();
    const double viewport = m_chatTableView && m_chatTableView->height() > 0
                                ? m_chatTableView->height()
                                : ZantoPlatform::Application::shared()->mainScreenSize().height();
    // Two screens' worth around the anchor (mostly above it: the reader
    // lands with the anchor at the bottom or the top) are measured now.
    const double budget = 2 * viewport;
    anchor = qBound<qsizetype>(0, anchor, rows.size() - 1);
    std::vector<bool> measured(size_t(rows.size()), false);
    const auto measure = [&](qsizetype i) {
        const ZantoChatCellDataPtr &cell = rows.at(i);
        if (unsized.contains(cell.get()))
            sizeRow(cell);
        measured[size_t(i)] = true;
        return cell->cellHeight;
    };
    double above = 0;
    for (qsizetype i = anchor; i >= 0 && above < budget; --i)
        above += measure(i);
    double below = 0;
    for (qsizetype i = anchor + 1; i < rows.size() && below < budget; ++i)
        below += measure(i);
    // The rest, nearest to the anchor first.
    m_pendingLayouts.clear();
    for (qsizetype d = 1; d < rows.size(); ++d) {
        for (const qsizetype i : {anchor - d, anchor + d}) {
            if (i < 0 || i >= rows.size() || measured[size_t(i)] || !unsized.contains(rows.at(i).get()))
                continue;
            rows.at(i)->estimateHeight(rowWidth());
            m_pendingLayouts.push_back(rows.at(i));
        }
    }
    if (m_pendingLayouts.empty() || m_pendingLayoutsScheduled)
        return;
    m_pendingLayoutsScheduled = true;
    QTimer::singleShot(0, this, [this] { layoutPendingRows(); });
}

void ZantoChatViewController::layoutPendingRows()
{
    m_pendingLayoutsScheduled = false;
    // Short slices: input and painting go on between them.
    QElapsedTimer slice;
    slice.start();
    QList<const ZantoChatCellData *> changed;
    while (!m_pendingLayouts.empty() && slice.elapsed() < 4) {
        const ZantoChatCellDataPtr cell = m_pendingLayouts.front().lock();
        m_pendingLayouts.pop_front();
        if (!cell)
            continue;
        const double guessed = cell->cellHeight;
        sizeRow(cell);
        if (cell->cellHeight != guessed)
            changed.append(cell.get());
    }
    fixShownHeights(changed);
    if (!m_pendingLayouts.empty()) {
        m_pendingLayoutsScheduled = true;
        QTimer::singleShot(0, this, [this] { layoutPendingRows(); });
    }
}

void ZantoChatViewController::fixShownHeights(const QList<const ZantoChatCellData *> &changed)
{
    if (changed.isEmpty() || !m_chatTableView)
        return;
    const QSet<const ZantoChatCellData *> set(changed.cbegin(), changed.cend());
    QList<IndexPath> paths;
    for (qsizetype i = 0; i < m_resultList.size(); ++i) {
        if (set.contains(m_resultList.at(i).get()))
            paths.append(IndexPath{0, int(i)});
    }
    if (paths.isEmpty())
        return;
    // The table keeps the rows on screen where they are; a reader at the
    // newest row stays there.
    const bool atBottom = m_scrollingToBottom
                          || m_chatTableView->contentOffset().y() + m_chatTableView->height()
                                 >= m_chatTableView->contentSize().height() - 20;
    m_chatTableView->reloadRows(paths);
    if (atBottom && m_resultList.size() >= 2) {
        m_chatTableView->scrollToRow(IndexPath{0, int(m_resultList.size()) - 1}, TableView::ScrollPosition::Bottom,
                                     false);
        m_scrollingToBottom = false;
    }
}

void ZantoChatViewController::sizeRow(const ZantoChatCellDataPtr &cell)
{
    if (m_deferSizing && cell->sizingMeasuresText(rowWidth())) {
        m_unsizedRows.append(cell);
        return;
    }
    const int before = cell->layoutPasses();
    if (!cell->ensureSized(rowWidth()))
        return;
    m_layoutCount += cell->layoutPasses() - before;
    touchLayout(cell);
}

double ZantoChatViewController::rowWidth() const
{
    if (m_chatTableView && m_chatTableView->width() > 0)
        return m_chatTableView->width();
    return ZantoPlatform::Application::shared()->mainScreenSize().width();
}

void ZantoChatViewController::resizeRows()
{
    // Every row gets its height for the new width (the table's scrolling
    // needs them all); the reader stays at the bottom when they were there,
    // and at the divider when the screen opened there.
    const bool atBottom = !m_holdAtDivider && m_chatTableView
                          && m_chatTableView->contentOffset().y() + m_chatTableView->height()
                                 >= m_chatTableView->contentSize().height() - 20;
    for (const ZantoChatCellDataPtr &cell : std::as_const(m_resultList))
        sizeRow(cell);
    reloadData(atBottom);
    keepDividerAtTop();
}

bool ZantoChatViewController::keepDividerAtTop()
{
    const qint64 divider = unreadDividerIndex();
    if (!m_holdAtDivider || divider < 0 || !m_chatTableView || m_chatTableView->height() <= 0)
        return false;
    m_chatTableView->scrollToRow(IndexPath{0, int(divider)}, TableView::ScrollPosition::Top, false);
    return true;
}

void ZantoChatViewController::touchLayout(const ZantoChatCellDataPtr &cell)
{
    const auto found = m_layoutLruIndex.constFind(cell.get());
    if (found != m_layoutLruIndex.cend())
        m_layoutLru.erase(found.value());
    m_layoutLru.push_front({cell.get(), cell});
    m_layoutLruIndex.insert(cell.get(), m_layoutLru.begin());
    while (m_layoutLru.size() > size_t(kKeptLayouts)) {
        const LayoutEntry oldest = m_layoutLru.back();
        m_layoutLru.pop_back();
        m_layoutLruIndex.remove(oldest.first);
        const ZantoChatCellDataPtr evicted = oldest.second.lock();
        if (!evicted)
            continue;
        // Frames and height stay; the texts are measured again when the row
        // is shown next.
        evicted->releaseTexts();
    }
}
