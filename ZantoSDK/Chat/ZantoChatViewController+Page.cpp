// The message page: pages read from the store, rows with time rows, the
// table's data source, the new-message badge and the "@我的" marker.
#include "Chat/ZantoChatViewController.h"

#include "Core/ZantoDateUtil.h"
#include "Core/ZantoExtChatMsgData.h"
#include "Core/ZantoLog.h"
#include "Databases/ZantoMessageDataMng.h"
#include "Engine/ZantoSocketServer.h"
#include "Messages/Names/ZantoSenderNames.h"
#include "Network/ZantoHttpRequestUtil.h"
#include "Platform/UIKit/Animation.h"
#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/Label.h"
#include "Platform/UIKit/TableView.h"
#include "Platform/UIKit/TableViewCell.h"
#include "Widgets/ZantoRefreshHeader.h"
#include "Widgets/ZantoRefreshUtil.h"

#if __has_include("Messages/Rows/ZantoChatTableViewCell.h")
#include "Messages/Rows/ZantoChatTableViewCell.h"
#define ZANTO_CHAT_HAS_ROW_VIEW 1
#endif

#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QTimer>
#include <QtWidgets/QLabel>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::IndexPath;
using ZantoPlatform::TableView;
using ZantoPlatform::TableViewCell;

namespace {

const QString kCellIdentifier = u"ChatTableViewCell"_s;
// A time row goes before a message sent more than this after the last one.
constexpr qint64 kTimeRowGapMs = 180 * 1000;
// An own message still "sending" this long after its time has failed.
constexpr int kStaleSendingSeconds = 31;
// Most unread messages the first read takes to reach the first of them.
constexpr qint64 kMostUnreadRead = 500;
// Most messages the screen keeps loaded (some sixty screens): a conversation
// scrolled far back holds its rows in memory only around the reader.
constexpr qsizetype kMostLoaded = 1200;

bool isMessageRow(const ZantoChatCellDataPtr &cell)
{
    return cell->data && cell->data->msgType != -1 && cell->data->msgType != 4;
}

} // namespace

int ZantoChatViewController::pageSize() const
{
    return m_isNotQEV ? 200 : 20;
}

bool ZantoChatViewController::headerHidden() const
{
    if (!m_chatTableView)
        return true;
    ZantoRefreshHeader *header = ZantoRefreshUtil::header(m_chatTableView);
    return !header || header->isRefreshHidden();
}

void ZantoChatViewController::loadLocalData(bool reload, bool scrollToBottom, const QString &scrollToMsgId)
{
    if (reload) {
        if (m_chatTableView)
            ZantoRefreshUtil::setHeaderHidden(false, m_chatTableView);
        m_lastMsgTime = QDateTime();
        m_msgDataList.clear();
        m_liveMsgIds.clear();
        m_olderScheduled = false;
    }
    // The first read reaches the first unread message.
    const int size = reload && !m_unreadResolved && m_openUnread > pageSize()
                         ? int(qMin(m_openUnread, kMostUnreadRead))
                         : pageSize();
    const std::optional<ZantoChatMsgDataList> page = ZantoMessageDataMng::shareMessageDataMng()->getPageChatMessageByChatId(
        m_chatId, m_lastMsgTime, size, 0, m_fromUserType);
    showChatData(page.value_or(ZantoChatMsgDataList()), reload, scrollToBottom, size, scrollToMsgId);
}

void ZantoChatViewController::showChatData(const ZantoChatMsgDataList &page, bool reload, bool scrollToBottom,
                                           int pageSize, const QString &scrollToMsgId)
{
    if (m_chatTableView)
        ZantoRefreshUtil::setHeaderEndRefreshing(m_chatTableView);
    if (page.isEmpty()) {
        if (reload) {
            m_resultList.clear();
            reloadData(false);
        }
        if ((m_isNotQEV || !reload) && m_chatTableView)
            ZantoRefreshUtil::setHeaderHidden(true, m_chatTableView);
        if (m_willScrollAtMessage) {
            scrollTableViewToTop();
            scrollAtMessageEnd();
        }
        if (!reload)
            olderPageShown();
        return;
    }
    m_lastMsgTime = page.last()->msgTime;
    // A message that came live (and was stored late with an older time) is
    // listed once.
    if (m_liveMsgIds.isEmpty()) {
        m_msgDataList.append(page);
    } else {
        for (const ZantoChatMsgDataPtr &m : page) {
            if (!m_liveMsgIds.contains(m->msgId))
                m_msgDataList.append(m);
        }
    }
    m_lastShowTime = QDateTime();
    const int pageCount = int(page.size());
    if (reload && !m_unreadResolved)
        findFirstUnread();

    if (!m_isQEVGroup) {
        if (!reload && !m_resultList.isEmpty() && !m_willScrollAtMessage) {
            prependOlderPage(page, pageSize, scrollToMsgId);
            return;
        }
        reloadChatData(reload, scrollToBottom, pageSize, pageCount, scrollToMsgId, std::nullopt,
                       std::optional<QMap<QString, QString>>());
        return;
    }
    QSet<QString> quoted;
    for (const ZantoChatMsgDataPtr &m : std::as_const(m_msgDataList)) {
        if (m->isQuoteMessage && !m->extChatMsgData && !m->extActionMsgId.isEmpty())
            quoted.insert(m->extActionMsgId);
    }
    const QStringList extIds(quoted.cbegin(), quoted.cend());
    ZantoSenderNames::lookUp(m_msgDataList, this, &m_windowGeneration,
                             [this, reload, scrollToBottom, pageSize, pageCount, scrollToMsgId,
                              extIds](const ZantoQEVUserDict &users) {
                                 reloadChatData(reload, scrollToBottom, pageSize, pageCount, scrollToMsgId, users,
                                                extIds);
                             });
}

void ZantoChatViewController::reloadChatData(bool reload, bool scrollToBottom, int pageSize, int pageCount,
                                             const QString &scrollToMsgId,
                                             const std::optional<ZantoQEVUserMap> &qevUserDict,
                                             const QStringList &extMsgIdList)
{
    if (extMsgIdList.isEmpty()) {
        reloadChatData(reload, scrollToBottom, pageSize, pageCount, scrollToMsgId, qevUserDict,
                       std::optional<QMap<QString, QString>>());
        return;
    }
    const QPointer<ZantoChatViewController> self(this);
    ZantoHttpRequestUtil::sharedHttpRequestUtil()->getGroupMsgById(
        m_groupId, 0, extMsgIdList, ownId(), false,
        [self, reload, scrollToBottom, pageSize, pageCount, scrollToMsgId,
         qevUserDict](const std::optional<QMap<QString, QString>> &dict) {
            if (self)
                self->reloadChatData(reload, scrollToBottom, pageSize, pageCount, scrollToMsgId, qevUserDict, dict);
        });
}

void ZantoChatViewController::reloadChatData(bool reload, bool scrollToBottom, int pageSize, int pageCount,
                                             const QString &scrollToMsgId,
                                             const std::optional<ZantoQEVUserMap> &qevUserDict,
                                             const std::optional<QMap<QString, QString>> &extMsgIdDict)
{
    // Row models of messages that stay are reused: only what changed (or is
    // new) is laid out again.
    ZantoChatCellDataList rows;
    rows.reserve(m_msgDataList.size() * 2);
    m_lastShowTime = QDateTime();
    m_deferSizing = true;
    m_unsizedRows.clear();
    for (qsizetype i = m_msgDataList.size() - 1; i >= 0; --i)
        addChatMsgItem(m_msgDataList.at(i), qevUserDict, extMsgIdDict, rows);
    m_deferSizing = false;
    m_rowCache.keepOnly(rows);
    // Where the reader lands: the newest row, or the row scrolled to.
    qsizetype anchor = rows.size() - 1;
    if (const qint64 at = scrollToMsgId.isEmpty() ? -1 : ZantoChatRowCache::indexOfMessage(rows, scrollToMsgId);
        at >= 0)
        anchor = at;
    if (m_willScrollAtMessage && !m_atMessageIds.isEmpty()) {
        const qint64 at = ZantoChatRowCache::indexOfMessage(rows, m_atMessageIds.first());
        anchor = at >= 0 ? at : 0;
    }
    const qint64 divider = m_unreadDivider ? rows.indexOf(m_unreadDivider) : -1;
    const bool opening = reload && scrollToBottom && divider >= 0 && scrollToMsgId.isEmpty() && !m_willScrollAtMessage;
    if (opening)
        anchor = divider;
    sizeNearReader(rows, anchor);

    if (pageCount < pageSize && (m_isNotQEV || !reload) && m_chatTableView)
        ZantoRefreshUtil::setHeaderHidden(true, m_chatTableView);
    // A page read ahead keeps the reader's rows where they show.
    const ReaderPlace place = !reload && m_olderScheduled && scrollToMsgId.isEmpty() ? readerPlace() : ReaderPlace();
    m_resultList = std::move(rows);
    if (opening) {
        reloadData(false);
        scrollToOpeningPlace();
    } else {
        reloadData(scrollToBottom);
    }
    restoreReaderPlace(place);
    // An older page rebuilt the rows (a group's, or the way to a message
    // that names the user).
    if (!reload) {
        trimLoadedWindow(true);
        olderPageShown();
    }

    if (m_willScrollAtMessage) {
        const qint64 index = m_atMessageIds.isEmpty() ? -1 : getMsgDataIndexByMsgId(m_atMessageIds.first());
        if (index >= 0) {
            scrollTableViewToIndex(index);
            scrollAtMessageEnd();
        } else if (pageCount < pageSize) {
            scrollTableViewToTop();
            scrollAtMessageEnd();
        } else {
            scrollAtMessage();
        }
        return;
    }
    if (!scrollToMsgId.isEmpty()) {
        const qint64 index = getMsgDataIndexByMsgId(scrollToMsgId);
        if (index >= 0)
            scrollTableViewToIndex(index);
        finishShowMessage(scrollToMsgId);
    }
}

void ZantoChatViewController::prependOlderPage(const ZantoChatMsgDataList &page, int pageSize,
                                               const QString &scrollToMsgId)
{
    // The same rows a rebuild gives, built for the new page only. The rows
    // already shown keep their models; where their time rows fall after the
    // seam follows from the times alone, up to the first message where both
    // chains put a time row (from there on they agree).
    ZantoChatCellDataList rows;
    m_lastShowTime = QDateTime();
    for (qsizetype i = page.size() - 1; i >= 0; --i)
        addChatMsgItem(page.at(i), std::nullopt, std::nullopt, rows);
    const qsizetype pageRows = rows.size();
    const ZantoChatCellDataList &old = m_resultList;
    QSet<const ZantoChatCellData *> resized;
    qsizetype keepFrom = old.size();
    for (qsizetype i = 0; i < old.size(); ++i) {
        const ZantoChatCellDataPtr &cell = old.at(i);
        if (!cell->data || cell->data->msgType == ZantoMsgType::TimeRow)
            continue;
        const ZantoChatMsgDataPtr &message = cell->data;
        const bool timeRowNow =
            !m_lastShowTime.isValid() || m_lastShowTime.msecsTo(message->msgTime) > kTimeRowGapMs;
        if (timeRowNow) {
            rows.append(timeCellFor(message->msgTime, false));
            m_lastShowTime = message->msgTime;
        }
        bool isShowName = false;
        if (prepareChatMsg(message, std::nullopt, std::nullopt, isShowName)) {
            sizeRow(cell);
            resized.insert(cell.get());
        }
        rows.append(cell);
        const bool timeRowBefore =
            i > 0 && old.at(i - 1)->data && old.at(i - 1)->data->msgType == ZantoMsgType::TimeRow;
        if (timeRowNow && timeRowBefore) {
            keepFrom = i + 1;
            break;
        }
    }
    // The last time row of the whole list stays what the kept rows ended on.
    if (keepFrom < old.size()) {
        for (qsizetype i = old.size() - 1; i >= 0; --i) {
            if (old.at(i)->data && old.at(i)->data->msgType == ZantoMsgType::TimeRow) {
                m_lastShowTime = old.at(i)->data->msgTime;
                break;
            }
        }
    }
    // The table learns only what changed: the page's rows, the time rows
    // that moved before the chains met and the rows measured again (the
    // other message rows stay).
    QList<IndexPath> removed;
    QList<IndexPath> added;
    for (qsizetype i = 0; i < pageRows; ++i)
        added.append(IndexPath{0, int(i)});
    qsizetype a = 0;
    qsizetype b = pageRows;
    while (a < keepFrom || b < rows.size()) {
        if (a < keepFrom && b < rows.size() && old.at(a) == rows.at(b) && !resized.contains(old.at(a).get())) {
            ++a;
            ++b;
        } else if (a < keepFrom
                   && (b >= rows.size() || (old.at(a)->data && old.at(a)->data->msgType == ZantoMsgType::TimeRow))) {
            removed.append(IndexPath{0, int(a++)});
        } else if (b < rows.size()
                   && (a >= keepFrom || (rows.at(b)->data && rows.at(b)->data->msgType == ZantoMsgType::TimeRow))) {
            added.append(IndexPath{0, int(b++)});
        } else {
            removed.append(IndexPath{0, int(a++)});
            added.append(IndexPath{0, int(b++)});
        }
    }
    if (page.size() < pageSize && m_chatTableView)
        ZantoRefreshUtil::setHeaderHidden(true, m_chatTableView);
    // Edited at its front, where the list keeps room: the rows kept are
    // neither copied nor moved (there may be a hundred thousand).
    m_resultList.remove(0, keepFrom);
    for (qsizetype i = rows.size() - 1; i >= 0; --i)
        m_resultList.prepend(std::move(rows[i]));
    if (m_chatTableView) {
        m_chatTableView->beginUpdates();
        m_chatTableView->deleteRows(removed);
        m_chatTableView->insertRows(added);
        m_chatTableView->endUpdates();
    }
    // The reader's place: the message that was the oldest, near the top.
    for (qsizetype i = 0; !scrollToMsgId.isEmpty() && i < m_resultList.size(); ++i) {
        const ZantoChatMsgDataPtr &data = m_resultList.at(i)->data;
        if (data && data->msgType != ZantoMsgType::TimeRow && data->msgType != ZantoMsgType::Tip
            && data->msgId == scrollToMsgId) {
            scrollTableViewToIndex(i);
            break;
        }
    }
    trimLoadedWindow(true);
    olderPageShown();
}

void ZantoChatViewController::trimLoadedWindow(bool dropNewest)
{
    // Loaded messages are newest first, rows oldest first.
    const qsizetype loaded = m_msgDataList.size();
    if (loaded <= kMostLoaded)
        return;
    // Pages are read strictly before or after a time: messages of one time
    // are kept or dropped together.
    const auto time = [this](qsizetype i) { return m_msgDataList.at(i)->msgTime; };
    qsizetype keep = kMostLoaded;
    if (dropNewest) {
        while (keep < loaded && time(loaded - keep - 1) == time(loaded - keep))
            ++keep;
    } else {
        while (keep < loaded && time(keep) == time(keep - 1))
            ++keep;
    }
    if (keep >= loaded)
        return;
    // The kept message at the edge, and its row.
    const ZantoChatMsgDataPtr edge = m_msgDataList.at(dropNewest ? loaded - keep : keep - 1);
    qsizetype edgeRow = -1;
    if (dropNewest) {
        for (qsizetype i = m_resultList.size() - 1; i >= 0 && edgeRow < 0; --i)
            edgeRow = m_resultList.at(i)->data == edge ? i : -1;
    } else {
        for (qsizetype i = 0; i < m_resultList.size() && edgeRow < 0; ++i)
            edgeRow = m_resultList.at(i)->data == edge ? i : -1;
    }
    if (edgeRow < 0) {
        ZLOG_WARN(u"the loaded messages and rows differ: nothing dropped"_s);
        return;
    }
    // The rows dropped: every one past the edge's row, or every one before
    // it and the time and divider rows that go with it.
    qsizetype from = edgeRow + 1;
    qsizetype to = m_resultList.size();
    if (!dropNewest) {
        to = edgeRow;
        while (to > 0 && !isMessageRow(m_resultList.at(to - 1)))
            --to;
        from = 0;
    }
    QList<IndexPath> paths;
    paths.reserve(to - from);
    for (qsizetype i = from; i < to; ++i)
        paths.append(IndexPath{0, int(i)});
    m_resultList.remove(from, to - from);
    if (dropNewest)
        m_msgDataList.remove(0, loaded - keep);
    else
        m_msgDataList.remove(keep, loaded - keep);
    m_rowCache.keepOnly(m_resultList);
    if (m_chatTableView) {
        // The table keeps the row on top of the screen where it is.
        m_chatTableView->beginUpdates();
        m_chatTableView->deleteRows(paths);
        m_chatTableView->endUpdates();
    }
    if (dropNewest) {
        // Read again as the reader scrolls down, as after a jump; a newer
        // page's time rows follow the last one kept.
        m_newerPending = true;
        m_newerScheduled = false;
        m_newestLoadedTime = edge->msgTime;
        m_lastShowTime = QDateTime();
        for (qsizetype i = m_resultList.size() - 1; i >= 0 && !m_lastShowTime.isValid(); --i) {
            if (m_resultList.at(i)->data && m_resultList.at(i)->data->msgType == -1)
                m_lastShowTime = m_resultList.at(i)->data->msgTime;
        }
    } else {
        // Read again from the top.
        m_lastMsgTime = edge->msgTime;
        if (m_chatTableView)
            ZantoRefreshUtil::setHeaderHidden(false, m_chatTableView);
    }
}

void ZantoChatViewController::addChatMsgItem(const ZantoChatMsgDataPtr &message,
                                             const std::optional<ZantoQEVUserMap> &qevUserDict,
                                             const std::optional<QMap<QString, QString>> &extMsgIdDict,
                                             ZantoChatCellDataList &to)
{
    if (!message)
        return;
    if (!m_lastShowTime.isValid() || m_lastShowTime.msecsTo(message->msgTime) > kTimeRowGapMs) {
        to.append(timeCellFor(message->msgTime, !m_lastShowTime.isValid()));
        m_lastShowTime = message->msgTime;
    }
    if (!m_firstUnreadMsgId.isEmpty() && message->msgId == m_firstUnreadMsgId) {
        if (!m_unreadDivider) {
            auto divider = std::make_shared<ZantoChatMsgData>();
            divider->msgType = ZantoMsgType::Tip;
            divider->msgText = unreadDividerText();
            divider->msgTip = divider->msgText;
            m_unreadDivider = std::make_shared<ZantoChatCellData>();
            m_unreadDivider->data = divider;
        }
        // Its time keeps the time rows of a later older page where they are.
        m_unreadDivider->data->msgTime = message->msgTime;
        sizeRow(m_unreadDivider);
        to.append(m_unreadDivider);
    }
    bool isShowName = false;
    prepareChatMsg(message, qevUserDict, extMsgIdDict, isShowName);
    to.append(cellFor(message, isShowName, false));
}

QString ZantoChatViewController::unreadDividerText()
{
    return u"以下为新消息"_s;
}

void ZantoChatViewController::findFirstUnread()
{
    m_unreadResolved = true;
    if (m_openUnread <= 0)
        return;
    // The newest messages of others, as many as were unread (the oldest
    // loaded one when the store holds fewer).
    qint64 left = m_openUnread;
    for (const ZantoChatMsgDataPtr &m : std::as_const(m_msgDataList)) {
        if (!m || m->isSender || m->msgId.isEmpty())
            continue;
        m_firstUnreadMsgId = m->msgId;
        if (--left == 0)
            break;
    }
}

qint64 ZantoChatViewController::unreadDividerIndex() const
{
    return m_unreadDivider ? m_resultList.indexOf(m_unreadDivider) : -1;
}

void ZantoChatViewController::scrollToOpeningPlace()
{
    // Unread messages that fit below the divider on one screen are read at
    // the newest end; more start at the divider.
    const qint64 divider = unreadDividerIndex();
    if (divider >= 0 && m_chatTableView) {
        const double viewport = m_chatTableView->height() > 0
                                    ? m_chatTableView->height()
                                    : ZantoPlatform::Application::shared()->mainScreenSize().height();
        // Measured on the table, which lays out now what it put off (a
        // panel raised by a restored draft does that): a later load would
        // move the reader off the divider it is held at.
        const double unreadHeight =
            m_chatTableView->rectForRow(IndexPath{0, int(m_resultList.size()) - 1}).bottom()
            - m_chatTableView->rectForRow(IndexPath{0, int(divider)}).top();
        m_holdAtDivider = unreadHeight > viewport;
    } else {
        m_holdAtDivider = false;
    }
    if (!m_holdAtDivider) {
        scrollTableViewToBottom();
        return;
    }
    m_scrollingToBottom = false;
    m_chatTableView->scrollToRow(IndexPath{0, int(divider)}, TableView::ScrollPosition::Top, false);
    // The unread messages below the screen are what the jump to the newest
    // passes over: the badge counts them until each comes into sight.
    QSet<int> shown;
    for (const IndexPath &path : m_chatTableView->indexPathsForVisibleRows())
        shown.insert(path.row);
    for (qsizetype i = divider + 1; i < m_resultList.size(); ++i) {
        const ZantoChatMsgDataPtr &m = m_resultList.at(i)->data;
        if (m && !m->isSender && m->msgType != ZantoMsgType::TimeRow && !m->msgId.isEmpty() && !shown.contains(int(i))
            && !m_newMsgArray.contains(m->msgId))
            m_newMsgArray.append(m->msgId);
    }
    setNewMsgView();
}

bool ZantoChatViewController::prepareChatMsg(const ZantoChatMsgDataPtr &message,
                                             const std::optional<ZantoQEVUserMap> &qevUserDict,
                                             const std::optional<QMap<QString, QString>> &extMsgIdDict,
                                             bool &isShowName)
{
    isShowName = false;
    if (message->msgType == ZantoMsgType::Tip)
        return false;
    bool changed = false;
    if (message->isSender && message->status == 0
        && qAbs(message->msgTime.secsTo(ZantoDateUtil::now())) >= kStaleSendingSeconds) {
        // Shown as failed; the store keeps its status until an answer.
        message->status = 2;
        changed = true;
    }
    isShowName = ZantoSenderNames::nameSender(*message, socketServer()->nickName(), qevUserDict, m_toNickName);
    if (message->isQuoteMessage && !message->extChatMsgData && extMsgIdDict) {
        const QString json = extMsgIdDict->value(message->extActionMsgId);
        if (!json.isEmpty()) {
            message->extChatMsgData = ZantoExtChatMsgData::parseContentJsonStr(json);
            if (message->extChatMsgData && message->isSender && message->extChatMsgData->senderNickName.isEmpty())
                message->extChatMsgData->senderNickName = socketServer()->nickName();
            changed = true;
        }
    }
    return changed;
}

void ZantoChatViewController::refreshNewData()
{
    if (m_msgDataList.isEmpty()) {
        loadLocalData(false, false, QString());
        return;
    }
    loadLocalData(false, false, m_msgDataList.last()->msgId);
}

bool ZantoChatViewController::listsMessage(const QString &msgId) const
{
    return std::any_of(m_msgDataList.cbegin(), m_msgDataList.cend(),
                       [&msgId](const ZantoChatMsgDataPtr &m) { return m && m->msgId == msgId; });
}

bool ZantoChatViewController::rowsHoldMessage(const QString &msgId) const
{
    // Every kind but time rows: notices are messages too.
    return !msgId.isEmpty() && std::any_of(m_resultList.cbegin(), m_resultList.cend(), [&msgId](const ZantoChatCellDataPtr &c) {
               return c->data && c->data->msgType != ZantoMsgType::TimeRow && c->data->msgId == msgId;
           });
}

ZantoChatMsgDataPtr ZantoChatViewController::getMsgDataByMsgId(const QString &msgId) const
{
    const qint64 index = getMsgDataIndexByMsgId(msgId);
    return index < 0 ? nullptr : m_resultList.at(index)->data;
}

qint64 ZantoChatViewController::getMsgDataIndexByMsgId(const QString &msgId) const
{
    return ZantoChatRowCache::indexOfMessage(m_resultList, msgId);
}

void ZantoChatViewController::reloadData()
{
    reloadData(true);
}

void ZantoChatViewController::reloadData(bool scrollToBottom)
{
    if (!m_chatTableView)
        return;
    m_chatTableView->reloadData();
    if (scrollToBottom)
        scrollTableViewToBottom();
}

void ZantoChatViewController::appendRows(const ZantoChatCellDataList &rows, bool scrollToBottom)
{
    if (rows.isEmpty())
        return;
    const int first = int(m_resultList.size());
    m_resultList.append(rows);
    if (!m_chatTableView)
        return;
    QList<IndexPath> paths;
    for (int i = 0; i < rows.size(); ++i)
        paths.append(IndexPath{0, first + i});
    m_chatTableView->insertRows(paths);
    if (scrollToBottom)
        scrollTableViewToBottom();
}

void ZantoChatViewController::scrollTableViewToTop()
{
    m_scrollingToBottom = false;
    if (m_chatTableView && !m_resultList.isEmpty())
        m_chatTableView->scrollToRow(IndexPath{0, 0}, TableView::ScrollPosition::Top, true);
}

void ZantoChatViewController::scrollTableViewToBottom()
{
    m_holdAtDivider = false;
    if (m_chatTableView && m_resultList.size() >= 2) {
        m_scrollingToBottom = true;
        m_lastScrollOffsetY = m_chatTableView->contentOffset().y();
        m_chatTableView->scrollToRow(IndexPath{0, int(m_resultList.size()) - 1}, TableView::ScrollPosition::Bottom,
                                     true);
        if (m_chatTableView->contentOffset().y() >= m_chatTableView->maximumContentOffsetY() - 1)
            m_scrollingToBottom = false;
    }
}

void ZantoChatViewController::scrollTableViewToIndex(qint64 index)
{
    m_scrollingToBottom = false;
    if (m_chatTableView && index >= 0 && index < m_resultList.size())
        m_chatTableView->scrollToRow(IndexPath{0, int(index)}, TableView::ScrollPosition::Top, false);
}

void ZantoChatViewController::reloadAtIndex(qint64 index)
{
    reloadAtIndexs({index});
}

void ZantoChatViewController::reloadAtIndexs(const QList<qint64> &indexes)
{
    if (!m_chatTableView)
        return;
    QList<IndexPath> paths;
    for (qint64 index : indexes) {
        if (index >= 0 && index < m_resultList.size())
            paths.append(IndexPath{0, int(index)});
    }
    if (!paths.isEmpty())
        m_chatTableView->reloadRows(paths);
}

int ZantoChatViewController::numberOfRows(TableView *, int)
{
    return int(m_resultList.size());
}

double ZantoChatViewController::heightForRow(TableView *, const IndexPath &indexPath)
{
    if (indexPath.row < 0 || indexPath.row >= m_resultList.size())
        return 0;
    return m_resultList.at(indexPath.row)->cellHeight;
}

TableViewCell *ZantoChatViewController::cellForRow(TableView *tableView, const IndexPath &indexPath)
{
    const ZantoChatCellDataPtr cellData = m_resultList.value(indexPath.row);
    if (cellData) {
        const double known = cellData->cellHeight;
        relayout(cellData);
        if (cellData->cellHeight != known) {
            // Shown before its turn came: the table learns its height next.
            const std::weak_ptr<ZantoChatCellData> weak = cellData;
            QTimer::singleShot(0, this, [this, weak] {
                if (const ZantoChatCellDataPtr cell = weak.lock())
                    fixShownHeights({cell.get()});
            });
        }
    }
#ifdef ZANTO_CHAT_HAS_ROW_VIEW
    auto *cell = qobject_cast<ZantoChatTableViewCell *>(tableView->dequeueReusableCell(kCellIdentifier));
    if (!cell)
        cell = new ZantoChatTableViewCell();
    cell->setTag(indexPath.row);
    configureCell(cell, cellData);
    applyRowMark(cell, cellData);
#else
    TableViewCell *cell = tableView->dequeueReusableCell(kCellIdentifier);
    if (!cell)
        cell = new TableViewCell(TableViewCell::Style::Default, kCellIdentifier);
    cell->setSelectionStyle(TableViewCell::SelectionStyle::None);
    if (cellData && cellData->data) {
        const ZantoChatMsgData &d = *cellData->data;
        cell->textLabel()->setText(d.msgType == ZantoMsgType::TimeRow ? ZantoDateUtil::getChatFriendlyTime(d.msgTime)
                                                   : (d.msgTip.isEmpty() ? d.msgText : d.msgTip));
    }
#endif
    if (!m_newMsgArray.isEmpty() && cellData && cellData->data) {
        m_newMsgArray.removeAll(cellData->data->msgId);
        setNewMsgView();
    }
    if (cellData && cellData->data && cellData->data->isAtMessage)
        setAtViewLocation(cellData->data->msgId);
    return cell;
}

void ZantoChatViewController::didSelectRow(TableView *tableView, const IndexPath &indexPath)
{
    tableView->deselectRow(indexPath, true);
}

void ZantoChatViewController::didScroll(TableView *tableView)
{
    // The reader moved away from the divider it was opened at: later
    // layout changes keep their own place.
    if (m_holdAtDivider && !tableView->isLoadPending()) {
        const qint64 divider = unreadDividerIndex();
        if (divider < 0 || std::abs(tableView->rectForRow(IndexPath{0, int(divider)}).top()
                                    - tableView->contentOffset().y()) > 1)
            m_holdAtDivider = false;
    }
    dropReadFromBadge(tableView);
    watchReaderGoingBack(tableView);
    // Opened at a message: the newer pages come as the reader nears the end.
    if (m_newerPending && !m_newerScheduled
        && tableView->contentOffset().y() >= tableView->maximumContentOffsetY() - tableView->height()) {
        m_newerScheduled = true;
        QTimer::singleShot(0, this, [this] { loadNewerPage(); });
    }
    // The scroll to the newest row ends when it arrives or when anything
    // (a wheel, a drag) moves the table back up.
    if (!m_scrollingToBottom)
        return;
    const double y = tableView->contentOffset().y();
    if (y >= tableView->maximumContentOffsetY() - 1 || y < m_lastScrollOffsetY)
        m_scrollingToBottom = false;
    m_lastScrollOffsetY = y;
}

void ZantoChatViewController::dropReadFromBadge(TableView *tableView)
{
    // The badge counts what lies below the screen: rows that came up into
    // it are read, and at the newest end nothing is left below.
    if (m_newMsgArray.isEmpty())
        return;
    const double y = tableView->contentOffset().y();
    const double bottom = y + tableView->viewport()->height();
    const bool atEnd = !m_newerPending && y >= tableView->maximumContentOffsetY() - 1;
    const qsizetype before = m_newMsgArray.size();
    m_newMsgArray.removeIf([&](const QString &msgId) {
        if (atEnd)
            return true;
        const qint64 index = getMsgDataIndexByMsgId(msgId);
        return index >= 0 && tableView->rectForRow(IndexPath{0, int(index)}).top() <= bottom;
    });
    if (m_newMsgArray.size() != before)
        setNewMsgView();
}

void ZantoChatViewController::setNewMsgView()
{
    if (!m_newMsgImageView)
        return;
    if (m_newMsgArray.isEmpty()) {
        if (!m_newMsgImageView->isHidden()) {
            const QPointer<QWidget> badge(m_newMsgImageView.data());
            QTimer::singleShot(500, this, [this, badge] {
                if (badge && m_newMsgArray.isEmpty())
                    badge->hide();
            });
        }
        return;
    }
    m_newMsgImageView->show();
    m_newMsgImageView->raise();
    m_newMsgImageView->setText(m_newMsgArray.size() >= 100 ? u"99+"_s : QString::number(m_newMsgArray.size()));
}

void ZantoChatViewController::newMsgBadgeTap()
{
    // Everything the badge counted lies above the newest row: the table
    // goes there and nothing is pending any more.
    m_newMsgArray.clear();
    if (m_newMsgImageView)
        m_newMsgImageView->hide();
    if (m_newerPending) {
        leaveMessageWindow();
        return;
    }
    scrollTableViewToBottom();
}

bool ZantoChatViewController::isCellInScreen(TableViewCell *cell) const
{
    // The table hands out visible rows only.
    return cell != nullptr && cell->isVisible();
}

void ZantoChatViewController::setAtViewLocation()
{
    setAtButton(!m_atMessageIds.isEmpty());
}

void ZantoChatViewController::setAtViewLocation(const QString &msgId)
{
    if (m_atMessageIds.removeAll(msgId) > 0)
        setAtViewLocation();
}

void ZantoChatViewController::setAtButton(bool show)
{
    if (!m_atButton)
        return;
    const double w = view()->width() > 0 ? view()->width()
                                        : ZantoPlatform::Application::shared()->mainScreenSize().width();
    if (show) {
        if (m_atButton->isHidden()) {
            m_atButton->setProperty("tag", 0);
            m_atButton->setGeometry(QRectF(w, 15, 77.5, 36).toRect());
            m_atButton->show();
            m_atButton->raise();
            m_atButton->move(int(w - 77.5), 15);
        }
    } else if (!m_atButton->isHidden()) {
        m_atButton->hide();
        m_atButton->move(int(w), 15);
    }
}

void ZantoChatViewController::atButtonClick()
{
    if (m_atMessageIds.isEmpty()) {
        setAtViewLocation();
        return;
    }
    if (m_atButton && m_atButton->property("tag").toInt() == 111)
        return;
    if (m_atButton)
        m_atButton->setProperty("tag", 111);
    const qint64 index = getMsgDataIndexByMsgId(m_atMessageIds.first());
    if (index >= 0) {
        scrollTableViewToIndex(index);
        scrollAtMessageEnd();
    } else {
        m_willScrollAtMessage = true;
        scrollAtMessage();
    }
}

void ZantoChatViewController::scrollAtMessage()
{
    scrollTableViewToTop();
    // The next page goes through the event loop: a long way back stays a
    // series of short steps.
    const QPointer<ZantoChatViewController> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->refreshNewData();
    });
}

void ZantoChatViewController::scrollAtMessageEnd()
{
    m_atMessageIds.clear();
    setAtViewLocation();
    m_willScrollAtMessage = false;
    if (m_atButton)
        m_atButton->setProperty("tag", 0);
}
