// A message found elsewhere (a search of the conversation): the screen shows
// it in the middle with the pages around it, older above and newer below,
// and marks its row for a moment. When the newest messages are not loaded,
// the newer pages come as the reader scrolls down; a send or a tap on the
// badge goes back to the newest page.
#include "Chat/ZantoChatViewController.h"

#include "Core/ZantoLog.h"
#include "Databases/ZantoMessageDataMng.h"
#include "Messages/Names/ZantoSenderNames.h"
#include "Network/ZantoHttpRequestUtil.h"
#include "Messages/Rows/ZantoChatFillView.h"
#include "Platform/UIKit/TableView.h"
#include "Platform/UIKit/TableViewCell.h"
#include "Widgets/ZantoRefreshUtil.h"

#include <QtCore/QSet>
#include <QtCore/QTimer>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::IndexPath;
using ZantoPlatform::TableView;

namespace {

const char kMarkName[] = "zantoFoundRowMark";

} // namespace

bool ZantoChatViewController::showMessage(const QString &msgId)
{
    if (msgId.isEmpty())
        return false;
    if (!viewIfLoaded()) {
        m_openAtMsgId = msgId;
        return true;
    }
    if (rowsHoldMessage(msgId)) {
        m_showingMsgId = msgId;
        finishShowMessage(msgId);
        return true;
    }
    return loadAroundMessage(msgId);
}

bool ZantoChatViewController::loadAroundMessage(const QString &msgId)
{
    ZantoMessageDataMng *store = ZantoMessageDataMng::shareMessageDataMng();
    const std::optional<ZantoMessageDataList> found = store->getMessageByMsgId(msgId, m_fromUserType);
    const ZantoMessageDataPtr target = found && !found->isEmpty() ? found->constFirst() : nullptr;
    if (!target || target->chatId != m_chatId || !target->sendTime.isValid()) {
        ZLOG_WARN(u"the message to show is not in this conversation: "_s + msgId);
        return false;
    }
    const int size = pageSize();
    const ZantoMessageDataList newer =
        store->getChatMessageAfter(m_chatId, target->sendTime, size, m_fromUserType).value_or(ZantoMessageDataList());
    // A page of newer messages below it; when more are newer still, they
    // are read as the reader scrolls down.
    m_newerPending = newer.size() >= size;
    QDateTime before;
    if (m_newerPending) {
        m_newestLoadedTime = newer.constLast()->sendTime;
        before = m_newestLoadedTime.addMSecs(1);
    }
    const int count = int(newer.size()) + 1 + size;
    const std::optional<ZantoChatMsgDataList> page =
        store->getPageChatMessageByChatId(m_chatId, before, count, 0, m_fromUserType);
    if (!page) {
        m_newerPending = false;
        return false;
    }
    // The divider of unread messages belongs to the newest end.
    m_unreadResolved = true;
    m_holdAtDivider = false;
    m_newMsgArray.clear();
    setNewMsgView();
    m_lastMsgTime = QDateTime();
    m_msgDataList.clear();
    m_liveMsgIds.clear();
    if (m_chatTableView)
        ZantoRefreshUtil::setHeaderHidden(false, m_chatTableView);
    ++m_windowGeneration;
    m_newerScheduled = false;
    m_showingMsgId = msgId;
    showChatData(*page, true, false, count, msgId);
    return true;
}

void ZantoChatViewController::finishShowMessage(const QString &msgId)
{
    if (msgId.isEmpty() || msgId != m_showingMsgId)
        return;
    const qint64 index = getMsgDataIndexByMsgId(msgId);
    if (index < 0 || !m_chatTableView)
        return;
    m_scrollingToBottom = false;
    m_chatTableView->scrollToRow(IndexPath{0, int(index)}, TableView::ScrollPosition::Middle, false);
    markRow(msgId);
    // Not on screen yet: placed again once it appears (its size may change).
    if (viewIfLoaded() && viewIfLoaded()->isVisible())
        m_showingMsgId.clear();
}

void ZantoChatViewController::markRow(const QString &msgId)
{
    m_markedMsgId = msgId;
    if (!m_markTimer) {
        m_markTimer = new QTimer(this);
        m_markTimer->setSingleShot(true);
        connect(m_markTimer, &QTimer::timeout, this, [this] {
            const qint64 index = getMsgDataIndexByMsgId(m_markedMsgId);
            m_markedMsgId.clear();
            if (m_chatTableView && index >= 0) {
                if (ZantoPlatform::TableViewCell *cell = m_chatTableView->cellForRow(IndexPath{0, int(index)}))
                    applyRowMark(cell, m_resultList.value(index));
            }
        });
    }
    m_markTimer->start(kRowMarkMs);
    const qint64 index = getMsgDataIndexByMsgId(msgId);
    if (m_chatTableView && index >= 0) {
        if (ZantoPlatform::TableViewCell *cell = m_chatTableView->cellForRow(IndexPath{0, int(index)}))
            applyRowMark(cell, m_resultList.value(index));
    }
}

void ZantoChatViewController::applyRowMark(ZantoPlatform::TableViewCell *cell, const ZantoChatCellDataPtr &cellData)
{
    if (!cell)
        return;
    QWidget *content = cell->contentView();
    auto *mark = content->findChild<ZantoChatFillView *>(QLatin1StringView(kMarkName), Qt::FindDirectChildrenOnly);
    const bool marked = !m_markedMsgId.isEmpty() && cellData && cellData->data
                        && cellData->data->msgType != ZantoMsgType::TimeRow && cellData->data->msgId == m_markedMsgId;
    if (!marked) {
        if (mark)
            mark->hide();
        return;
    }
    if (!mark) {
        mark = new ZantoChatFillView(QColor(0x20, 0xab, 0xfe, 46), content);
        mark->setObjectName(QLatin1StringView(kMarkName));
        mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    mark->setGeometry(content->rect());
    mark->show();
    mark->lower();
}

void ZantoChatViewController::loadNewerPage()
{
    if (!m_newerPending) {
        m_newerScheduled = false;
        return;
    }
    const int size = pageSize();
    const std::optional<ZantoChatMsgDataList> newer = ZantoMessageDataMng::shareMessageDataMng()->getPageChatMessageAfter(
        m_chatId, m_newestLoadedTime, size, m_fromUserType);
    if (!newer) {
        m_newerScheduled = false;
        return;
    }
    if (newer->size() < size)
        m_newerPending = false;
    if (!newer->isEmpty())
        m_newestLoadedTime = newer->constLast()->msgTime;
    if (!m_isQEVGroup) {
        appendNewerPage(*newer, std::nullopt);
        return;
    }
    // A group's rows name their senders: looked up as for any page (an
    // answer after the screen went back to the newest page belongs to a
    // window that is gone).
    const ZantoChatMsgDataList page = *newer;
    ZantoSenderNames::lookUp(page, this, &m_windowGeneration,
                             [this, page](const ZantoQEVUserDict &users) { appendNewerPage(page, users); });
}

void ZantoChatViewController::appendNewerPage(const ZantoChatMsgDataList &page,
                                              const std::optional<ZantoQEVUserMap> &qevUserDict)
{
    m_newerScheduled = false;
    ZantoChatCellDataList rows;
    for (const ZantoChatMsgDataPtr &message : page) {
        if (listsMessage(message->msgId))
            continue;
        m_msgDataList.prepend(message);
        addChatMsgItem(message, qevUserDict, std::nullopt, rows);
    }
    appendRows(rows, false);
    trimLoadedWindow(false);
}

void ZantoChatViewController::leaveMessageWindow()
{
    if (!m_newerPending)
        return;
    m_newerPending = false;
    m_newerScheduled = false;
    ++m_windowGeneration;
    m_showingMsgId.clear();
    loadLocalData(true, true, QString());
}
