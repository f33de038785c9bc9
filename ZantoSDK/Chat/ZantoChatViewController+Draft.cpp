// The draft: what the box holds stays with the conversation (in the store)
// when the user leaves, the application leaves the foreground or typing
// pauses, and comes back when the conversation opens again; sending
// clears it.
#include "Chat/ZantoChatViewController.h"

#include "Core/ZantoCommonUtil.h"
#include "Core/ZantoDateUtil.h"
#include "Core/ZantoLog.h"
#include "Databases/ZantoChatDraftDataMng.h"
#include "Databases/ZantoChatListDataMng.h"
#include "Messages/Text/ZantoTextView.h"
#include "Network/ZantoNetworkNotifications.h"

#include <QtCore/QTimer>

using namespace Qt::Literals::StringLiterals;

namespace {

// Typing that pauses this long is kept: a process that dies keeps it.
constexpr int kDraftPauseMs = 600;

} // namespace

void ZantoChatViewController::restoreDraft()
{
    ZantoTextView *textView = m_inputBoxView ? m_inputBoxView->msgTextView() : nullptr;
    if (!textView)
        return;
    if (!m_draftTimer) {
        m_draftTimer = new QTimer(this);
        m_draftTimer->setSingleShot(true);
        m_draftTimer->setInterval(kDraftPauseMs);
        connect(m_draftTimer, &QTimer::timeout, this, [this] { saveDraft(false); });
        connect(textView, &ZantoPlatform::TextView::textDidChange, this, [this] {
            if (m_draftTimer)
                m_draftTimer->start();
        });
    }
    const std::optional<ZantoChatDraft> draft =
        ZantoChatDraftDataMng::sharedChatDraftDataMng()->getDraft(ownId(), m_chatId);
    if (!draft)
        return;
    m_savedDraft = draft->draft;
    textView->setTextWithEmoji(draft->draft);
    textView->restoreAtNames(draft->atUserDict, draft->atUserList);
    m_draftTimer->stop();
}

void ZantoChatViewController::saveDraft(bool announce)
{
    if (m_draftTimer)
        m_draftTimer->stop();
    ZantoTextView *textView = m_inputBoxView ? m_inputBoxView->msgTextView() : nullptr;
    if (!textView || m_chatId.isEmpty())
        return;
    ZantoChatDraft draft;
    draft.chatId = m_chatId;
    draft.draft = textView->plainText();
    if (draft.draft.trimmed().isEmpty())
        draft.draft.clear();
    if (draft.draft != m_savedDraft) {
        draft.atUserDict = textView->atUserDict();
        draft.atUserList = textView->atUserList();
        if (!ZantoChatDraftDataMng::sharedChatDraftDataMng()->saveDraft(ownId(), draft)) {
            ZLOG_WARN(u"the draft of the conversation was not kept"_s);
            return;
        }
        m_savedDraft = draft.draft;
        m_draftAnnounced = false;
        if (!draft.draft.isEmpty())
            ensureListRow();
    }
    if (announce)
        announceDraft();
}

void ZantoChatViewController::clearDraft()
{
    if (m_draftTimer)
        m_draftTimer->stop();
    if (m_savedDraft.isEmpty())
        return;
    if (!ZantoChatDraftDataMng::sharedChatDraftDataMng()->removeDraft(ownId(), m_chatId)) {
        ZLOG_WARN(u"the draft of the conversation was not cleared"_s);
        return;
    }
    m_savedDraft.clear();
    // The send that follows tells the list.
    m_draftAnnounced = true;
}

void ZantoChatViewController::ensureListRow()
{
    // A conversation opened where the list has no row for it (a group the
    // host opened, never written in) gets one, so that its draft shows
    // there as any other's does.
    if (ZantoChatListDataMng::sharedChatListDataMng()->getChatList(ownId(), m_chatId))
        return;
    const ZantoChatListDataPtr row = listRow();
    row->lastMsgTime = ZantoDateUtil::now();
    row->lastMsgStatus = 1;
    enterInList(row, [] {});
}

void ZantoChatViewController::announceDraft()
{
    if (m_draftAnnounced)
        return;
    m_draftAnnounced = true;
    // The list shows the draft in the row of the conversation.
    ZantoCommonUtil::postNotificationName(ZantoChatListChangedNotification);
}
