// Older pages read ahead of a reader going back: a page from the store
// takes a few milliseconds, so each is read while a few screens of rows
// still lie above the reader, and a wheel turned without a pause moves back
// through the conversation instead of pulling at its top.
#include "Chat/ZantoChatViewController.h"

#include "Platform/UIKit/TableView.h"
#include "Widgets/ZantoRefreshHeader.h"
#include "Widgets/ZantoRefreshUtil.h"

#include <QtCore/QTimer>

#include <utility>

using ZantoPlatform::IndexPath;
using ZantoPlatform::TableView;

namespace {

// Screens of rows kept above a reader going back.
constexpr double kReadAheadScreens = 3;

} // namespace

void ZantoChatViewController::watchReaderGoingBack(TableView *tableView)
{
    // The row that was on top of the screen at the last scroll: shown lower
    // now, the reader moved back. Rows put in or taken out above leave it
    // where it showed, and so does the table's keeping of its place; a
    // reader held at the newest end (the list grew shorter or its view
    // taller) goes nowhere.
    const double y = tableView->contentOffset().y();
    bool goingBack = false;
    const bool atNewest = y >= tableView->maximumContentOffsetY() - 0.5;
    if (const ZantoChatCellDataPtr last = atNewest ? nullptr : m_readerRow.lock()) {
        const qsizetype at = m_resultList.indexOf(last);
        goingBack = at >= 0 && tableView->rectForRow(IndexPath{0, int(at)}).top() - y > m_readerRowTop + 0.5;
    }
    const ReaderPlace place = readerPlace();
    m_readerRow = place.row;
    m_readerRowTop = place.top;
    if (goingBack)
        readOlderAhead();
}

void ZantoChatViewController::readOlderAhead()
{
    if (m_olderScheduled || !m_chatTableView || m_msgDataList.isEmpty() || m_willScrollAtMessage || headerHidden())
        return;
    if (const ZantoRefreshHeader *header = ZantoRefreshUtil::header(m_chatTableView); header && header->isRefreshing())
        return; // a pulled page is on its way
    const double above = m_chatTableView->contentOffset().y() - m_chatTableView->minimumContentOffsetY();
    if (above > kReadAheadScreens * m_chatTableView->height())
        return;
    m_olderScheduled = true;
    const quint64 ticket = ++m_olderTicket;
    // In the loop's next turn: the wheel's event (or the page before) ends
    // first, and painting goes on between pages.
    QTimer::singleShot(0, this, [this, ticket] {
        if (!m_olderScheduled || ticket != m_olderTicket)
            return;
        if (m_willScrollAtMessage || headerHidden()) {
            m_olderScheduled = false;
            return;
        }
        // No message to scroll to: the rows on screen stay where they are.
        loadLocalData(false, false, QString());
    });
}

void ZantoChatViewController::olderPageShown()
{
    if (!std::exchange(m_olderScheduled, false))
        return;
    readOlderAhead();
}

ZantoChatViewController::ReaderPlace ZantoChatViewController::readerPlace() const
{
    ReaderPlace place;
    if (!m_chatTableView)
        return place;
    const double y = m_chatTableView->contentOffset().y();
    const std::optional<IndexPath> top = m_chatTableView->indexPathForRow(QPointF(1, y + 1));
    if (!top || top->row < 0)
        return place;
    // The first message row from the top: a time row may be made anew when
    // rows come in above it (the first one is drawn apart), a message's row
    // is kept.
    for (qsizetype i = top->row; i < m_resultList.size(); ++i) {
        const ZantoChatCellDataPtr &row = m_resultList.at(i);
        if (row->data && row->data->msgType == ZantoMsgType::TimeRow)
            continue;
        place.row = row;
        place.top = m_chatTableView->rectForRow(IndexPath{0, int(i)}).top() - y;
        break;
    }
    return place;
}

void ZantoChatViewController::restoreReaderPlace(const ReaderPlace &place)
{
    if (!place.row || !m_chatTableView)
        return;
    const qsizetype at = m_resultList.indexOf(place.row);
    if (at < 0)
        return;
    const double x = m_chatTableView->contentOffset().x();
    m_chatTableView->setContentOffset(QPointF(x, m_chatTableView->rectForRow(IndexPath{0, int(at)}).top() - place.top));
}
