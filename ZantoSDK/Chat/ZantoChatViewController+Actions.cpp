// What the screen does for the reports of its rows: @-mention a sender,
// open a profile, view pictures, play voice messages, open documents,
// resend, copy, delete, recall and quote (with the quote bar).
#include "Chat/ZantoChatViewController.h"

#include "Chat/Input/ZantoInputBoxView.h"
#include "Messages/Text/ZantoTextView.h"
#include "Messages/Rows/ZantoChatTableViewCell.h"
#include "Messages/Voice/AmrButtonAdapter.h"
#include "Messages/Voice/AmrPlayer.h"
#include "Chat/ZantoChatQuoteView.h"
#include "Core/ZantoCommonUtil.h"
#include "Core/ZantoDateUtil.h"
#include "Core/ZantoFileUtil.h"
#include "Core/ZantoLog.h"
#include "Core/ZantoStringUtil.h"
#include "Core/ZantoValueCoerce.h"
#include "Databases/ZantoChatListDataMng.h"
#include "Databases/ZantoMessageDataMng.h"
#include "Engine/ZantoFaceUtil.h"
#include "Engine/ZantoSocketServer.h"
#include "Network/ZantoHttpUtil.h"
#include "Network/ZantoImageUtil.h"
#include "Network/ZantoNetworkNotifications.h"
#include "Platform/UIKit/AlertController.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/ImageView.h"
#include "Platform/UIKit/TableView.h"
#include "Widgets/QxPhoto.h"
#include "Widgets/QxPhotoBrowser.h"
#include "Widgets/QxPhotoToolbar.h"
#include "Widgets/ZantoPreviewDocument.h"
#include "Widgets/ZantoScreenRoutes.h"
#include "Widgets/ZantoToast.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::IndexPath;

namespace {

// Shown in place of a message the user recalls; written to the row, the stored ext info and the
// chat list entry.
const QString kOwnRecallTip = u"你撤回了一条消息"_s;

// True only for http or https with a host; a local path or a file URL is false.
bool isWebAddress(const QString &location)
{
    const QUrl url(location);
    return (url.scheme() == u"http"_s || url.scheme() == u"https"_s) && !url.host().isEmpty();
}

// Where a message's file may be read from: a web address, or for the
// user's own messages a file inside the user's folder. A peer's message
// naming a local path is not followed.
QString safeLocation(const ZantoChatMsgData &message, const QString &stored)
{
    // getLocalOrServerPath chooses the location for the stored value; an empty or web result is
    // returned unchanged.
    const QString location = message.getLocalOrServerPath(stored);
    if (location.isEmpty() || isWebAddress(location))
        return location;
    // Local paths are followed only for messages the user sent.
    if (!message.isSender) {
        ZLOG_WARN(u"收到的消息指向本地文件，已忽略:%1"_s.arg(message.msgId));
        return QString();
    }
    // An own message's path must resolve inside the user's folder; otherwise the empty result
    // makes callers do nothing.
    const QString absolute = ZantoFileUtil::getAbsolutePath(location);
    if (absolute.isEmpty() || !ZantoFileUtil::isInsideUserDir(absolute)) {
        ZLOG_WARN(u"消息文件不在用户目录中，已忽略:%1"_s.arg(message.msgId));
        return QString();
    }
    return absolute;
}

// Walks up the parents from view to the first cell; null when the view is not inside a row.
ZantoChatTableViewCell *rowOf(QWidget *view)
{
    for (QWidget *w = view; w; w = w->parentWidget()) {
        if (auto *cell = qobject_cast<ZantoChatTableViewCell *>(w))
            return cell;
    }
    return nullptr;
}

} // namespace

// ---- rows

void ZantoChatViewController::configureCell(ZantoChatTableViewCell *cell, const ZantoChatCellDataPtr &cellData)
{
    // Rows get the input's text view and whether the input is visible; with no input they get null
    // and false.
    cell->msgTextView = m_inputBoxView ? m_inputBoxView->msgTextView() : nullptr;
    cell->isQEVGroup = m_isQEVGroup;
    cell->canGroupChat = m_inputBoxView && !m_inputBoxView->isHidden();
    cell->isHistory = false;
    // The blocks hold guarded pointers, so a report arriving after the screen or the row is gone
    // is dropped.
    const QPointer<ZantoChatViewController> self(this);
    const QPointer<ZantoChatTableViewCell> row(cell);
    cell->atUserBlock = [self](const QString &msgId) {
        if (self)
            self->atUserBlock(msgId);
    };
    cell->viewUserInfoBlock = [self](const QString &msgId) {
        if (self)
            self->viewUserInfoBlock(msgId);
    };
    // Picture and document taps also pass the row, to read the record it shows at tap time.
    cell->viewImageBlock = [self, row](ZantoPlatform::ImageView *view, bool isQuote) {
        if (self && row)
            self->viewImageBlock(row, view, isQuote);
    };
    cell->soundPlayBlcok = [self](ZantoPlatform::Button *button) {
        if (self)
            self->soundPlayBlcok(button);
    };
    cell->resendMsgBlcok = [self](const QString &msgId) {
        if (self)
            self->showResendAlert(msgId);
    };
    cell->docViewTapBlock = [self, row](bool isQuote) {
        if (self && row)
            self->docViewTap(row, isQuote);
    };
    cell->quoteTapBlock = [self](const QString &quotedMsgId) {
        if (self)
            self->scrollToQuotedMsg(quotedMsgId);
    };
    cell->menuDidSelectBlock = [self](qint64 code, const QString &msgId) {
        if (self)
            self->menuDidSelectBlock(code, msgId);
    };
    // A row without data keeps its blocks but gets no content.
    if (!cellData)
        return;
    // The playing voice keeps its look and countdown in whichever row shows it.
    const bool playingHere = m_isPlaying && cellData->data && cellData->data->msgId == m_soundMsgId;
    // The check is by message id, since a reused row can show another message; the playing voice
    // gets the player's remaining time, every other row -1.
    cell->setCellContent(cellData, playingHere, playingHere && m_amrPlayer ? m_amrPlayer->getRemainingTime() : -1);
    if (playingHere) {
        // The player's button follows whichever row now shows the playing message.
        m_soundCell = cell;
        if (m_amrPlayer)
            m_amrPlayer->refreshPlayButton(AmrButtonAdapter::forButton(cell->getVoiceButton()));
    } else if (m_soundCell == cell) {
        m_soundCell = nullptr;
        if (m_amrPlayer && m_isPlaying)
            m_amrPlayer->refreshPlayButton(nullptr);
    }
}

// ---- @-mention and profile

void ZantoChatViewController::atUserBlock(const QString &msgId)
{
    const ZantoChatMsgDataPtr message = getMsgDataByMsgId(msgId);
    // Mentions apply only to another user's message, with a visible input.
    if (!message || !m_inputBoxView || m_inputBoxView->isHidden() || message->isSender)
        return;
    ZantoTextView *textView = m_inputBoxView->msgTextView();
    if (!textView || !textView->isNeedAt())
        return;
    // addAtName returns false at the mention limit; then the alert shows the limit instead.
    if (textView->addAtName(message->senderNickName, message->senderQevUserId))
        m_inputBoxView->adjustInputContentText();
    else
        showMaxNumAlert();
}

void ZantoChatViewController::showMaxNumAlert()
{
    // The limit comes from the text view; 0 when there is no input or text view.
    const int max = m_inputBoxView && m_inputBoxView->msgTextView() ? m_inputBoxView->msgTextView()->maxAtNum() : 0;
    auto *alert = new ZantoPlatform::AlertController(view(), QString(), u"选择提醒的人不能超过%1个"_s.arg(max));
    alert->addAction(u"确定"_s);
    alert->present();
}

void ZantoChatViewController::viewUserInfoBlock(const QString &msgId)
{
    // No profile opens while m_isNotQEV is set.
    if (m_isNotQEV)
        return;
    if (const ZantoChatMsgDataPtr message = getMsgDataByMsgId(msgId))
        gotoQEVUserInfo(message);
}

void ZantoChatViewController::gotoQEVUserInfo(const ZantoChatMsgDataPtr &message)
{
    ZantoScreenRoutes *routes = ZantoScreenRoutes::shared();
    // Without a route table the tap is only logged.
    if (!routes) {
        ZLOG_DEBUG(u"用户资料页面暂不可用"_s);
        return;
    }
    // The group id is filled only in a group chat; the id, name and avatar are set below.
    ZantoScreenRoutes::UserInfo user{m_isQEVGroup ? m_groupId : QString(), QString(), QString(), QString()};
    // Own message: the user's id, name and avatar from the socket server; in a group, the sender's
    // from the record; in a one-to-one chat, the peer's held by this screen.
    if (message->isSender) {
        user.qevUserId = ownId();
        user.name = socketServer()->nickName();
        user.headIcon = socketServer()->headIcon();
    } else if (m_isQEVGroup) {
        user.qevUserId = message->senderQevUserId;
        user.name = message->senderNickName;
        user.headIcon = message->headUrl;
    } else {
        user.qevUserId = m_toQevUserId;
        user.name = m_toNickName;
        user.headIcon = m_logoUrl;
    }
    routes->openUserInfo(this, user);
}

// ---- pictures

void ZantoChatViewController::viewImageBlock(ZantoChatTableViewCell *cell, QWidget *srcImageView, bool isQuote)
{
    // A row's own picture opens the conversation's pictures; a quoted one opens by itself.
    if (!isQuote) {
        viewImageBlock(srcImageView);
        return;
    }
    // The quoted data is read from the record the row shows at tap time.
    const ZantoChatMsgDataPtr record = cell ? cell->shownRecord() : nullptr;
    if (record && record->extChatMsgData)
        viewImageBlock(srcImageView, *record->extChatMsgData);
}

void ZantoChatViewController::viewImageBlock(QWidget *srcImageView)
{
    // The input gives up focus before the browser shows.
    inputViewResignActive();
    // The tapped view's stored value chooses the starting picture.
    const QString tapped = ZantoChatTableViewCell::accessibilityValue(srcImageView);
    QxPhotoList photos;
    qsizetype index = 0;
    // m_msgDataList holds the newest first.
    for (auto it = m_msgDataList.crbegin(); it != m_msgDataList.crend(); ++it) {
        // Walking back from the oldest gives the browser the pictures oldest first.
        const ZantoChatMsgData &message = **it;
        // Recalled pictures and other types are left out.
        if (message.msgType != ZantoMsgType::Picture || message.isCancelMessage)
            continue;
        // A picture whose file fails safeLocation is left out of the browser.
        const QString path = safeLocation(message, message.pic);
        if (path.isEmpty())
            continue;
        auto photo = std::make_shared<QxPhoto>();
        // The large variant is used when it is a web address or exists on disk; otherwise the
        // checked path itself.
        const QString large = ZantoImageUtil::getLargeImage(path);
        photo->url = isWebAddress(large) ? QUrl(large) : QUrl(ZantoFileUtil::exists(large) ? large : path);
        photo->info = {{u"smallPicUrl"_s, path}, {u"picsTip"_s, message.picsTip}};
        photo->chatSrcImageView = srcImageView;
        const QString shownPath = message.getLocalOrServerPath(message.pic);
        // Either the unchecked location or the checked path may match the tapped value; with no
        // match the browser starts at 0.
        if (!tapped.isEmpty() && (shownPath == tapped || path == tapped))
            index = photos.size();
        photos.append(photo);
    }
    // No viewable pictures: no browser opens.
    if (photos.isEmpty())
        return;
    auto browser = ZantoPlatform::ViewController::make<QxPhotoBrowser>();
    browser->setPhotos(photos);
    browser->setCurrentPhotoIndex(index);
    // Only a raw pointer is kept here.
    m_photoBrowser = browser.get();
    browser.release()->show(); // owns itself from here on
}

void ZantoChatViewController::viewImageBlock(QWidget *srcImageView, const ZantoExtChatMsgData &quoted)
{
    // A quoted picture opens only from a web address, as a quoted record comes from the server or
    // a peer.
    if (quoted.msgType != ZantoMsgType::Picture || !isWebAddress(quoted.pic))
        return;
    inputViewResignActive();
    auto photo = std::make_shared<QxPhoto>();
    photo->url = QUrl(ZantoImageUtil::getLargeImage(quoted.pic));
    photo->info = {{u"smallPicUrl"_s, quoted.pic}, {u"picsTip"_s, quoted.picsTip}};
    photo->chatSrcImageView = srcImageView;
    auto browser = ZantoPlatform::ViewController::make<QxPhotoBrowser>();
    browser->setPhotos({photo});
    browser->setCurrentPhotoIndex(0);
    m_photoBrowser = browser.get();
    browser.release()->show();
}

// ---- voice

void ZantoChatViewController::soundPlayBlcok(ZantoPlatform::Button *button)
{
    if (!button)
        return;
    // The button's tag is its row index in m_resultList; an index out of range gives null cell
    // data and nothing plays.
    const qint64 index = ZantoChatTableViewCell::viewTag(button);
    const ZantoChatCellDataPtr cellData = m_resultList.value(index);
    const ZantoChatMsgDataPtr message = cellData ? cellData->data : nullptr;
    if (!message || message->msgType != ZantoMsgType::Voice || message->sound.isEmpty())
        return;
    // Any playback stops first; a tap on the voice already playing just stops it.
    if (m_isPlaying) {
        const bool same = m_soundMsgId == message->msgId;
        stopPlay(true);
        if (same)
            return; // a second tap stops
    }
    // Row, id and index are stored before playback, so stopPlay can still find the row after it is
    // reused.
    ZantoChatTableViewCell *cell = rowOf(button);
    m_soundCell = cell;
    m_soundMsgId = message->msgId;
    m_soundPlayIndex = index;

    // Only a received voice becomes played; an own one keeps its status (a
    // failed one keeps its resend button).
    if (!message->isSender && message->status != 1) {
        // Status 1 is written to the screen's record, the row and the database.
        refreshChatMsgStatus(message->msgId, 1, false, QDateTime(), QString(), QString());
        if (cell)
            cell->markAsReaded();
        ZantoMessageDataMng::shareMessageDataMng()->modifyChatMsgStatus(message->msgId, 1, m_fromUserType);
    }

    const QString location = safeLocation(*message, message->sound);
    // The status change above happens even when the file is refused; only playback is skipped.
    if (location.isEmpty())
        return;
    // The player is made on first use, with this screen as its delegate.
    if (!m_amrPlayer) {
        m_amrPlayer = new AmrPlayer(this);
        m_amrPlayer->setAmrPlayerDelegate(this);
    }
    // The message's duration is stored on the button for the adapter to read.
    button->setProperty(AmrButtonAdapter::DurationProperty, message->duration);
    const QPointer<ZantoChatViewController> self(this);
    const QString msgId = message->msgId;
    // The callback is ignored once the screen is gone or another message has started; otherwise it
    // sets m_isPlaying and tells the stored row to show playing.
    m_amrPlayer->startPlayByFileName(location, AmrButtonAdapter::forButton(button), [self, msgId](bool playing) {
        if (!self || self->m_soundMsgId != msgId)
            return;
        self->m_isPlaying = playing;
        if (playing && self->m_soundCell)
            self->m_soundCell->playSound(true);
    });
}

void ZantoChatViewController::stopPlay(bool force)
{
    // Forced, it runs even when not playing (as when a new voice starts); unforced, only while
    // playing.
    if (!force && !m_isPlaying)
        return;
    ZantoChatTableViewCell *cell = m_soundCell;
    // A stored row that now shows another message is not touched; the row at the stored index is
    // tried instead.
    if (cell && (!cell->shownRecord() || cell->shownRecord()->msgId != m_soundMsgId))
        cell = nullptr;
    if (!cell && m_chatTableView && m_soundPlayIndex >= 0)
        cell = qobject_cast<ZantoChatTableViewCell *>(
            m_chatTableView->cellForRow(IndexPath{0, int(m_soundPlayIndex)}));
    // Only a row showing a voice message is told to stop its playing look.
    if (cell && cell->shownRecord() && cell->shownRecord()->msgType == ZantoMsgType::Voice)
        cell->playSound(false);
    const bool wasPlaying = m_isPlaying;
    m_isPlaying = false;
    // The player itself is stopped only on a forced call while playing; the unforced call from the
    // finish report leaves it alone.
    if (force && wasPlaying && m_amrPlayer)
        m_amrPlayer->stopPlay();
}

void ZantoChatViewController::AmrPlayerPlayFinish(const QString &)
{
    // Finish report: resets the row and the flag without stopping the player.
    stopPlay(false);
}

// ---- documents

void ZantoChatViewController::docViewTap(ZantoChatTableViewCell *cell, bool isQuote)
{
    const ZantoChatMsgDataPtr record = cell ? cell->shownRecord() : nullptr;
    if (!record)
        return;
    // A quoted document opens from the record's ext data, from a web address only.
    if (isQuote) {
        if (record->extChatMsgData)
            docViewTap(*record->extChatMsgData);
        return;
    }
    if (record->msgType != ZantoMsgType::File)
        return;
    // Own documents open from the user's folder or the web; a peer's local path is refused.
    const QString location = safeLocation(*record, record->docUrl);
    if (location.isEmpty())
        return;
    std::make_shared<ZantoPreviewDocument>()->preview(QString(), record->docName, location, this);
}

void ZantoChatViewController::docViewTap(const ZantoExtChatMsgData &document)
{
    if (document.msgType != ZantoMsgType::File)
        return;
    // A quoted record comes from the server or a peer: web addresses only.
    if (!isWebAddress(document.docUrl)) {
        ZLOG_WARN(u"引用的文件地址无效，已忽略"_s);
        return;
    }
    std::make_shared<ZantoPreviewDocument>()->preview(QString(), document.docName, document.docUrl, this);
}

// ---- quoted messages

void ZantoChatViewController::scrollToQuotedMsg(const QString &msgId)
{
    const qint64 index = getMsgDataIndexByMsgId(msgId);
    // Already loaded: scroll it to the middle, animated.
    if (index >= 0) {
        m_chatTableView->scrollToRow(IndexPath{0, int(index)}, ZantoPlatform::TableView::ScrollPosition::Middle,
                                     true);
        return;
    }
    const std::optional<ZantoMessageDataList> stored =
        ZantoMessageDataMng::shareMessageDataMng()->getMessageByMsgId(msgId, m_fromUserType);
    const auto found = std::find_if(m_msgDataList.cbegin(), m_msgDataList.cend(),
                                    [&msgId](const ZantoChatMsgDataPtr &m) { return m->msgId == msgId; });
    // Otherwise it must be stored for this chat, not loaded yet, and no newer than the oldest
    // loaded message, which is last() since the list holds the newest first.
    if (!stored || stored->isEmpty() || stored->constFirst()->chatId != m_chatId || found != m_msgDataList.cend()
        || m_msgDataList.isEmpty() || stored->constFirst()->sendTime > m_msgDataList.last()->msgTime) {
        ZLOG_DEBUG(u"引用的消息不在本会话中:%1"_s.arg(msgId));
        return;
    }
    // Older pages until the quoted message is among the rows; a page of a
    // group answers after its senders' names.
    const qsizetype before = m_msgDataList.size();
    // Loads one older page; loadUntilQuoted waits for the rows to change.
    loadLocalData(false, false, QString());
    loadUntilQuoted(msgId, before, 0);
}

void ZantoChatViewController::loadUntilQuoted(const QString &msgId, qsizetype before, int attempts)
{
    const QPointer<ZantoChatViewController> self(this);
    // Checks at 0 ms, then every 20 ms for up to 50 more tries (about one second) while neither
    // the quoted message nor a new row has appeared.
    QTimer::singleShot(attempts == 0 ? 0 : 20, this, [self, msgId, before, attempts] {
        if (!self)
            return;
        if (self->getMsgDataIndexByMsgId(msgId) < 0 && self->m_msgDataList.size() == before) {
            if (attempts < 50)
                self->loadUntilQuoted(msgId, before, attempts + 1);
            return;
        }
        // The rows changed: scrollToQuotedMsg runs again, which scrolls, loads another page, or
        // stops when the message is out of reach.
        self->scrollToQuotedMsg(msgId);
    });
}

// ---- resend

void ZantoChatViewController::showResendAlert(const QString &msgId)
{
    auto *alert = new ZantoPlatform::AlertController(view(), u"重发该消息"_s, QString());
    alert->setTag(100);
    alert->addAction(u"取消"_s, ZantoPlatform::AlertAction::Style::Cancel);
    const QPointer<ZantoChatViewController> self(this);
    // The connection is checked when Confirm is tapped, not when the alert opens.
    alert->addAction(u"确定"_s, ZantoPlatform::AlertAction::Style::Default, [self, msgId] {
        if (self && ZantoCommonUtil::hasConnected(true))
            self->resendChatMsg(msgId);
    });
    alert->present();
}

// ---- the row menu

void ZantoChatViewController::menuDidSelectBlock(qint64 code, const QString &msgId)
{
    switch (code) {
    case ZantoChatTableViewCell::CopyCode:
        copyMsgText(msgId);
        break;
    case ZantoChatTableViewCell::DeleteCode:
        deleteChatMsg(msgId);
        break;
    case ZantoChatTableViewCell::RecallCode:
        recallChatMsg(msgId);
        break;
    case ZantoChatTableViewCell::QuoteCode:
        quoteChatMsg(msgId);
        break;
    // Codes other than these four are ignored.
    default:
        break;
    }
}

void ZantoChatViewController::copyMsgText(const QString &msgId)
{
    const ZantoChatMsgDataPtr message = getMsgDataByMsgId(msgId);
    // Only text messages copy; the text passes through replaceFaceMsg before reaching the
    // clipboard.
    if (!message || message->msgType != ZantoMsgType::Text)
        return;
    QGuiApplication::clipboard()->setText(ZantoFaceUtil::sharedFaceUtil()->replaceFaceMsg(message->msgText));
}

ZantoChatCellDataPtr ZantoChatViewController::getPrevCellData(qint64 index) const
{
    // Null for the first row or an index past the end.
    return index > 0 && index - 1 < m_resultList.size() ? m_resultList.at(index - 1) : nullptr;
}

ZantoChatCellDataPtr ZantoChatViewController::getNextCellData(qint64 index) const
{
    // Null for the last row or a negative index.
    return index >= 0 && index + 1 < m_resultList.size() ? m_resultList.at(index + 1) : nullptr;
}

void ZantoChatViewController::deleteChatMsg(const QString &msgId)
{
    // The index is into m_resultList, which also holds time rows.
    const qint64 index = getMsgDataIndexByMsgId(msgId);
    if (index < 0)
        return;
    const qint64 countBefore = m_resultList.size();
    const ZantoChatMsgDataPtr message = m_resultList.at(index)->data;
    const auto isTimeRow = [](const ZantoChatCellDataPtr &cell) {
        return cell && cell->data && cell->data->msgType == ZantoMsgType::TimeRow;
    };
    QList<qint64> rows{index};
    const ZantoChatCellDataPtr prev = getPrevCellData(index);
    const ZantoChatCellDataPtr next = getNextCellData(index);
    // A time row that would head nothing (next is a time row or none) is removed too; e.g. rows
    // [time, msg, time] lose rows 0 and 1 when row 1 is deleted.
    if (isTimeRow(prev) && (!next || isTimeRow(next)))
        rows.prepend(index - 1);

    // The voice stops before its row goes.
    if (m_isPlaying && m_soundMsgId == msgId)
        stopPlay(true);
    // The message list and row cache drop it by pointer; rows are then removed from the highest
    // index down so the lower index stays valid, and paths end up ascending.
    m_msgDataList.removeAll(message);
    m_rowCache.remove(message.get());
    QList<IndexPath> paths;
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        m_resultList.removeAt(*it);
        paths.prepend(IndexPath{0, int(*it)});
    }
    if (m_chatTableView)
        m_chatTableView->deleteRows(paths, ZantoPlatform::TableView::RowAnimation::None);

    // The database row is removed after the screen updates.
    ZantoMessageDataMng::shareMessageDataMng()->removeMyChatMessageByMsgId(msgId, m_fromUserType);

    // Only deleting the final row, the newest, changes the chat list entry.
    if (index != countBefore - 1)
        return;
    // The newest message went: the list row shows the one before it.
    ZantoChatMsgDataPtr newest;
    // The newest remaining message that is not a time row, scanning from the end.
    for (auto it = m_resultList.crbegin(); it != m_resultList.crend(); ++it) {
        const ZantoChatMsgDataPtr &d = (*it)->data;
        if (d && d->msgType != ZantoMsgType::TimeRow) {
            newest = d;
            break;
        }
    }
    ZantoChatListDataMng *lists = ZantoChatListDataMng::sharedChatListDataMng();
    if (newest) {
        // A recalled message shows its tip when it has one; any other goes through getLastMsg.
        QString lastMsg = newest->isCancelMessage && !newest->msgTip.isNull()
                              ? newest->msgTip
                              : ZantoChatMsgCodec::getLastMsg(*newest, msgContext());
        lists->modifyChatListLastMsg(ownId(), m_chatId, lastMsg, newest->status, newest->msgTime, 0);
    } else {
        // Nothing left: empty text, status 1 and a null time.
        lists->modifyChatListLastMsg(ownId(), m_chatId, QString(), 1, QDateTime(), 0);
    }
    // Posted so the chat list picks up the new last message.
    ZantoCommonUtil::postNotificationName(ZantoChatListChangedNotification);
}

void ZantoChatViewController::recallChatMsg(const QString &msgId)
{
    const qint64 index = getMsgDataIndexByMsgId(msgId);
    if (index < 0)
        return;
    const ZantoChatCellDataPtr cellData = m_resultList.at(index);
    const ZantoChatMsgDataPtr message = cellData->data;
    // Taken before the request, since the rows may change while it runs.
    const bool isLastMsg = index == m_resultList.size() - 1;
    // The ext json carries the user's avatar, the recalled id and its time in milliseconds; a
    // group also gets the user's name.
    QVariantMap extJson{{u"logoUrl"_s, socketServer()->headIcon()},
                        {u"specialMsgId"_s, msgId},
                        {u"specialMsgTime"_s, ZantoDateUtil::toMillisWithDate(message->msgTime)}};
    if (m_isQEVGroup)
        extJson.insert(u"cancelUserName"_s, socketServer()->nickName());
    // A group recall goes to the group endpoint with the group id, a one-to-one recall to the
    // peer's id.
    const QVariantMap params{{u"receiveId"_s, m_isQEVGroup ? m_groupId : m_toQevUserId},
                             {u"sendName"_s, m_sendName},
                             {u"sendObjId"_s, ownId()},
                             {u"extJson"_s, extJson}};
    const QString path = m_isQEVGroup ? u"/msg/cancelGroupMsg.htm"_s : u"/msg/cancelMpMessage.htm"_s;
    const QPointer<ZantoChatViewController> self(this);
    ZantoHttpUtil::sharedHttpUtil()->postRequestQevOpen(
        path, params, [self, cellData, isLastMsg](bool success, const QVariantMap &result) {
            if (!success) {
                const QString reason = ZantoValueCoerce::toText(result.value(u"message"_s));
                ZLOG_DEBUG(u"sdk发送qev撤回消息失败:%1"_s.arg(reason));
                ZantoToast::makeText(reason);
                return;
            }
            if (self)
                self->recallChatMsgSuccess(cellData, isLastMsg, result);
        });
}

void ZantoChatViewController::recallChatMsgSuccess(const ZantoChatCellDataPtr &cellData, bool isLastMsg,
                                                   const QVariantMap &)
{
    const ZantoChatMsgDataPtr message = cellData ? cellData->data : nullptr;
    if (!message)
        return;
    if (m_isPlaying && m_soundMsgId == message->msgId)
        stopPlay(true);
    // The captured record and the one shown now are both marked, as they can be different objects
    // after a rebuild.
    message->isCancelMessage = true;
    message->msgTip = kOwnRecallTip;
    // The rows may have been rebuilt while the request ran (a page reload,
    // a group's look-up): the row showing the message now is found by id.
    const qint64 index = getMsgDataIndexByMsgId(message->msgId);
    if (index >= 0) {
        const ZantoChatCellDataPtr shown = m_resultList.at(index);
        shown->data->isCancelMessage = true;
        shown->data->msgTip = kOwnRecallTip;
        // The row is laid out again before the table reloads.
        relayout(shown);
        reloadData(false);
    }
    ZantoMessageDataMng *messages = ZantoMessageDataMng::shareMessageDataMng();
    const std::optional<ZantoMessageDataList> stored = messages->getMessageByMsgId(message->msgId, m_fromUserType);
    if (stored && !stored->isEmpty()) {
        // The stored ext json gets the recall flag and tip and is written back; text that does not
        // parse starts from an empty object.
        QJsonObject body = QJsonDocument::fromJson(stored->constFirst()->extJson.toUtf8()).object();
        body.insert(u"isCancelMessage"_s, 1);
        body.insert(u"changeLastMsg"_s, kOwnRecallTip);
        messages->modifyChatMsgExtInfo(message->msgId, ZantoStringUtil::toJSONString(body), m_fromUserType);
    }
    // The chat list changes only when the recalled message was the newest when the request was
    // sent.
    if (isLastMsg) {
        ZantoChatListDataMng::sharedChatListDataMng()->modifyChatListLastMsg(ownId(), m_chatId, kOwnRecallTip);
        ZantoCommonUtil::postNotificationName(ZantoChatListChangedNotification);
    }
}

// ---- quote

void ZantoChatViewController::quoteChatMsg(const QString &msgId)
{
    const ZantoChatMsgDataPtr message = getMsgDataByMsgId(msgId);
    // Quoting needs a visible input whose text view takes mentions.
    if (!message || !m_inputBoxView || m_inputBoxView->isHidden())
        return;
    ZantoTextView *textView = m_inputBoxView->msgTextView();
    if (!textView || !textView->isNeedAt())
        return;
    // A quoted message from another user also mentions its sender; at the limit the quote is
    // refused with the alert. Own messages are quoted without a mention.
    if (!message->isSender && !textView->addAtName(message->senderNickName, message->senderQevUserId)) {
        showMaxNumAlert();
        return;
    }
    m_quoteMsgId = msgId;
    m_extChatMsgData = ZantoExtChatMsgData::getExtChatMsgData(message);
    showQuoteView();
    m_inputBoxView->adjustInputContentText();
}

void ZantoChatViewController::showQuoteView()
{
    if (!m_extChatMsgData)
        return;
    // An existing bar is replaced.
    if (m_quoteView) {
        // Closing may come from the bar's own tap.
        m_quoteView->hide();
        m_quoteView->deleteLater();
    }
    QWidget *root = view();
    // The bar is laid out once, for the root view's width at this moment.
    auto *bar = new ZantoChatQuoteView(*m_extChatMsgData, root->width(), root);
    const QPointer<ZantoChatViewController> self(this);
    bar->closeBlock = [self] {
        if (self)
            self->hideQuoteView();
    };
    bar->picTapBlock = [self](QWidget *picView) {
        // The blocks read m_extChatMsgData at tap time, not the bar's own copy.
        if (self && self->m_extChatMsgData)
            self->viewImageBlock(picView, *self->m_extChatMsgData);
    };
    bar->docTapBlock = [self] {
        if (self && self->m_extChatMsgData)
            self->docViewTap(*self->m_extChatMsgData);
    };
    m_quoteView = bar;
    m_quoteCloseView = bar->closeView();
    // Kept so layoutViews can make room for the bar.
    m_quoteViewHeight = bar->quoteViewHeight();
    bar->show();
    layoutViews();
}

void ZantoChatViewController::hideQuoteView()
{
    if (m_quoteView) {
        // Closing may come from the bar's own tap.
        m_quoteView->hide();
        m_quoteView->deleteLater();
    }
    m_quoteView = nullptr;
    m_quoteCloseView = nullptr;
    m_quoteMsgId.clear();
    m_extChatMsgData.reset();
    // The layout runs again only when a bar was taking room.
    if (m_quoteViewHeight != 0) {
        m_quoteViewHeight = 0;
        layoutViews();
    }
}

QSizeF ZantoChatViewController::getQuoteTextSize(ZantoLabel *label, const QString &text, double maxWidth)
{
    return ZantoChatQuoteView::getQuoteTextSize(label, text, maxWidth);
}

void ZantoChatViewController::placeQuoteView()
{
    QWidget *root = viewIfLoaded();
    if (!m_quoteView || !root)
        return;
    // The bar goes just under the table; QRect::bottom() is the last pixel row, hence + 1. Without
    // a table it sits at the root's bottom minus its height.
    const int top = m_chatTableView ? m_chatTableView->geometry().bottom() + 1 : root->height() - int(m_quoteViewHeight);
    // Full root width, the height rounded up (112.5 becomes 113), raised above its siblings.
    m_quoteView->setGeometry(0, top, root->width(), int(std::ceil(m_quoteViewHeight)));
    m_quoteView->raise();
}
