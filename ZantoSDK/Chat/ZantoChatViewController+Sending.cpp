// The outgoing pipeline: echo with status 0, store, tag link, session and
// list row, upload, send (socket for "singleChat", HTTP otherwise), status
// changes and resend.
#include "Chat/ZantoChatViewController.h"

#include "Chat/Input/ZantoInputBoxView.h"
#include "Messages/Text/ZantoTextView.h"
#include "Core/ZantoCommonUtil.h"
#include "Core/ZantoDateUtil.h"
#include "Core/ZantoLog.h"
#include "Core/ZantoRuntimeState.h"
#include "Core/ZantoValueCoerce.h"
#include "Databases/ZantoChannelDataMng.h"
#include "Databases/ZantoChatListDataMng.h"
#include "Databases/ZantoMessageDataMng.h"
#include "Databases/ZantoMessageTagDataMng.h"
#include "Databases/ZantoSessionDataMng.h"
#include "Databases/ZantoTagChannelDataMng.h"
#include "Engine/ZantoAsyncUtil.h"
#include "Engine/ZantoEngineNotifications.h"
#include "Engine/ZantoSocketJsonPDU.h"
#include "Engine/ZantoSocketServer.h"
#include "Network/ZantoFileUpload.h"
#include "Network/ZantoHttpRequestUtil.h"
#include "Network/ZantoNetworkNotifications.h"
#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/TableView.h"

#if __has_include("Messages/Rows/ZantoChatTableViewCell.h")
#include "Messages/Rows/ZantoChatTableViewCell.h"
// Defined only when the row header is present; showUploadProgress then also pushes the progress to
// the visible row, and otherwise only the cell data gets it.
#define ZANTO_CHAT_HAS_ROW_VIEW 1
#endif

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QTimeZone>
#include <QtCore/QTimer>
#include <QtCore/QUrl>

#include <cmath>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::IndexPath;

namespace {

// Tip set on a picture whose upload failed without resultCode 101 while the screen lived; it goes
// both to the row and to the stored ext info.
const QString kRefusedPictureTip = u"图片包含违规内容，未能成功发送"_s;

// What a send needs to finish when the screen is gone before its upload
// answered: the stored message must not stay "sending".
struct Orphan
{
    // msgId picks the stored message, chatId and ownId pick the conversation's list row, and
    // userType goes to the message store with msgId, as m_fromUserType does for a live screen.
    QString msgId;
    QString chatId;
    QString ownId;
    qint64 userType = 0;

    // Marks the stored message and its list row as status 2 with the current time and tells list
    // screens to reload; there is no table view to touch here.
    void fail() const
    {
        const QDateTime now = ZantoDateUtil::now();
        ZantoMessageDataMng::shareMessageDataMng()->modifyChatMsgStatusAndDate(msgId, 2, userType, now);
        ZantoChatListDataMng::sharedChatListDataMng()->modifyChatListMsgStatusAndDate(ownId, chatId, 2, now);
        ZantoCommonUtil::postNotificationName(ZantoChatListChangedNotification);
    }
};

} // namespace

// Snapshot of the conversation, copied by value into callbacks so they can still store and send
// after the screen is gone.
ZantoChatMsgContext ZantoChatViewController::msgContext() const
{
    ZantoChatMsgContext context;
    context.qevUserId = ownId();
    context.nickName = socketServer()->nickName();
    context.headIcon = socketServer()->headIcon();
    context.tagCode = m_tagCode;
    context.chatId = m_chatId;
    context.sendName = m_sendName;
    context.groupId = m_groupId;
    context.toQevUserId = m_toQevUserId;
    context.fromUserType = m_fromUserType;
    context.fromUserPid = m_fromUserPid;
    context.fromChildPid = m_fromChildPid;
    context.toUserId = m_toUserId;
    context.toUserType = m_toUserType;
    context.toUserPid = m_toUserPid;
    context.toChildPid = m_toChildPid;
    context.clazzId = m_clazzId;
    context.acceptsMentions = m_isQEVGroup;
    // Mentions are read only in a QEV group with an input box; elsewhere atUserIds stays empty.
    if (m_isQEVGroup && m_inputBoxView) {
        if (const ZantoTextView *textView = m_inputBoxView->msgTextView())
            context.atUserIds = textView->atUserDict().values();
    }
    // A pending quote goes out with the next text message.
    context.quoteMsgId = m_quoteMsgId;
    context.quoteData = m_extChatMsgData;
    return context;
}

bool ZantoChatViewController::isLocalLocation(const QString &location)
{
    return QUrl(location).host().isEmpty();
}

// ---- input panel

void ZantoChatViewController::inputBoxViewWithText(const QString &, const QString &text)
{
    // Whitespace-only text sends nothing and leaves the box as it is.
    if (text.trimmed().isEmpty())
        return;
    // The box empties first; its mentions stay until the message is saved
    // with them. The draft goes with the text.
    if (m_inputBoxView && m_inputBoxView->msgTextView())
        m_inputBoxView->msgTextView()->setTextWithEmoji(QString());
    clearDraft();
    sendTextMsg(text);
}

void ZantoChatViewController::inputBoxViewWithImage(const QString &, const QImage &image)
{
    sendImageMsg(image);
}

void ZantoChatViewController::inputBoxViewWithImages(const QString &, const QList<QImage> &images)
{
    // The quote view is hidden before the pictures are composed.
    hideQuoteView();
    // Every picture shows at once, sending, from the picture itself; the
    // compression runs off the GUI thread, one after another, which keeps
    // the messages in the order the pictures were picked.
    QList<PendingPicture> pending;
    for (const QImage &image : images) {
        // A null image gets no row and no message.
        if (image.isNull())
            continue;
        // Each picture has its own PDU, and its sequence doubles as the msgId, so progress and
        // status updates can find the row by msgId.
        auto pdu = std::make_shared<ZantoSocketJsonPDU>();
        ZantoChatMsgDataPtr message = getChatMsgData(ZantoMsgType::Picture);
        const QSizeF size = image.deviceIndependentSize();
        // A temporary "width,height" from the device-independent size, truncated; for example
        // 1200×800 pixels at ratio 2 gives "600,400". The compressed result replaces it in
        // sendCompressedImage.
        message->picsTip = u"%1,%2"_s.arg(int(size.width())).arg(int(size.height()));
        message->msgId = pdu->sequence();
        message->sequence = pdu->sequence();
        showSendingRow(message, image);
        pending.append(PendingPicture{image, message, pdu});
    }
    // One context is taken after all rows are shown, and every picture in this batch is sent with
    // it.
    compressPictures(this, msgContext(), pending);
}

// Works as a chain: it takes the first picture, compresses it, and in the answer handles that
// picture and calls itself with the rest. The next compression therefore starts only after the
// previous answer, and an empty list ends the chain.
void ZantoChatViewController::compressPictures(const QPointer<ZantoChatViewController> &screen,
                                               const ZantoChatMsgContext &context, QList<PendingPicture> pending)
{
    if (pending.isEmpty())
        return;
    const PendingPicture next = pending.takeFirst();
    // Also when the screen closes meanwhile: the pictures it showed are
    // kept, as failed sends.
    ZantoFileUpload::compressChatImageAsync(
        next.image, QCoreApplication::instance(), [screen, context, next, pending](const QVariantMap &compressed) {
            if (screen)
                screen->sendCompressedImage(next.message, next.pdu, compressed);
            else
                keepUnsentPicture(context, next.message, compressed);
            compressPictures(screen, context, pending);
        });
}

// Used when the screen closed during compression: the picture is stored straight away as status 2,
// with no row and no upload. If compression gave no local path, nothing is stored.
void ZantoChatViewController::keepUnsentPicture(const ZantoChatMsgContext &context, const ZantoChatMsgDataPtr &message,
                                                const QVariantMap &compressed)
{
    const QString localPath = compressed.value(u"localPath"_s).toString();
    if (localPath.isEmpty())
        return;
    message->pic = localPath;
    message->picsTip = compressed.value(u"picsTip"_s).toString();
    message->status = 2;
    auto stored = std::make_shared<ZantoMessageData>(ZantoChatMsgCodec::convertToMessageData(*message, context));
    if (!ZantoMessageDataMng::shareMessageDataMng()->updateMessageTable(stored))
        ZLOG_WARN(u"未发送的图片未能写入本地:%1"_s.arg(message->msgId));
}

void ZantoChatViewController::inputBoxViewStartRecordAudio(const QString &)
{
    // Playback is stopped before recording starts.
    stopPlay(true);
}

void ZantoChatViewController::inputBoxViewWithAudio(const QString &, const QString &audioPath, qint32 duration)
{
    hideQuoteView();
    sendAudioMsg(audioPath, duration);
}

void ZantoChatViewController::inputBoxViewWithDoc(const QString &, const QString &docName, const QString &docType,
                                                  const QString &docSize, const QString &docPath)
{
    hideQuoteView();
    sendDocMsg(docName, docType, docSize, docPath);
}

void ZantoChatViewController::inputBoxViewHeightChanged(const QString &, double boxHeight)
{
    // The new height is kept for layoutViews, which is run at once.
    m_inputBoxHeight = boxHeight;
    layoutViews();
}

// ---- composing

ZantoChatMsgDataPtr ZantoChatViewController::getChatMsgData(int kind) const
{
    // A fresh outgoing message stamped now with status 0. msgId and sequence are left empty; each
    // caller fills them from its PDU.
    auto message = std::make_shared<ZantoChatMsgData>();
    message->isSender = true;
    message->headUrl = socketServer()->headIcon();
    message->msgType = kind;
    message->msgTime = ZantoDateUtil::now();
    message->status = 0;
    return message;
}

void ZantoChatViewController::sendTextMsg(const QString &text)
{
    auto pdu = std::make_shared<ZantoSocketJsonPDU>();
    ZantoChatMsgDataPtr message = getChatMsgData(ZantoMsgType::Text);
    message->msgText = text;
    message->msgId = pdu->sequence();
    message->sequence = pdu->sequence();
    const QPointer<ZantoChatViewController> self(this);
    // saveChatMsgData stores and shows the message, then calls this only once the list row is
    // entered. That can be after the screen closed, hence the QPointer.
    saveChatMsgData(message, [self, message, pdu](const ZantoChatMsgContext &context) {
        if (self) {
            // The mentions went out with this message; the next one starts clean.
            if (self->m_inputBoxView && self->m_inputBoxView->msgTextView())
                self->m_inputBoxView->msgTextView()->removeAllAtNames();
            self->hideQuoteView();
        }
        // Sent also when the screen closed before the list row was stored.
        sendSaved(self, context, message, pdu, false);
    });
}

void ZantoChatViewController::sendImageMsg(const QImage &image)
{
    // A single image goes through the multi-picture path, so a null image sends nothing.
    inputBoxViewWithImages(QString(), {image});
}

void ZantoChatViewController::sendCompressedImage(const ZantoChatMsgDataPtr &message,
                                                  const std::shared_ptr<ZantoBaseJsonPDU> &pdu,
                                                  const QVariantMap &compressed)
{
    const QString localPath = compressed.value(u"localPath"_s).toString();
    // No local path means compression failed; the message is never passed to saveChatMsgData.
    if (localPath.isEmpty()) {
        ZLOG_WARN(u"图片压缩失败，未发送"_s);
        // Nothing was stored: the row says it failed.
        updateChatMsgDataStatus(message, 2);
        return;
    }
    message->pic = localPath;
    message->picsTip = compressed.value(u"picsTip"_s).toString();
    // The compressed bytes are captured by value, because the upload starts only after the list
    // row is entered.
    const QByteArray large = compressed.value(u"largeImage"_s).toByteArray();
    const QByteArray middle = compressed.value(u"middleImage"_s).toByteArray();
    const QPointer<ZantoChatViewController> self(this);
    // msgId is copied for the progress callback, which finds the row by it.
    const QString msgId = message->msgId;
    saveChatMsgData(message, [self, message, pdu, large, middle, msgId](const ZantoChatMsgContext &context) {
        // A missing uploader with a live screen also fails the send through failSend.
        if (!self || !self->m_fileUpload) {
            // The screen, and the upload with it, is gone.
            failSend(nullptr, context, message);
            return;
        }
        self->m_fileUpload->uploadChatImage(
            large, middle,
            [self, context, message, pdu](bool success, const QString &url, const QVariantMap &result) {
                uploadImageAnswer(self, context, message, pdu, success, url, result);
            },
            [self, msgId](double done) {
                if (self)
                    self->showUploadProgress(msgId, done);
            });
    });
}

// With a live screen the row, the store and the list row all change through
// updateChatMsgDataStatus. Without it, Orphan changes the store and the list row only.
void ZantoChatViewController::failSend(const QPointer<ZantoChatViewController> &screen,
                                       const ZantoChatMsgContext &context, const ZantoChatMsgDataPtr &message)
{
    if (screen)
        screen->updateChatMsgDataStatus(message, 2);
    else
        Orphan{message->msgId, context.chatId, context.qevUserId, context.fromUserType}.fail();
}

void ZantoChatViewController::uploadImageAnswer(const QPointer<ZantoChatViewController> &screen,
                                                const ZantoChatMsgContext &context, const ZantoChatMsgDataPtr &message,
                                                const std::shared_ptr<ZantoBaseJsonPDU> &pdu, bool success,
                                                const QString &url, const QVariantMap &result)
{
    if (success) {
        // localPath keeps the file on disk and pic becomes the remote url. changed=true makes
        // sendSaved skip a message deleted meanwhile and rewrite its ext info with the local path.
        message->localPath = message->pic;
        message->pic = url;
        sendSaved(screen, context, message, pdu, true);
        return;
    }
    ZLOG_DEBUG(u"聊天图片云上传失败"_s);
    // With {"resultCode":101}, or with no screen, this is a plain failure. With any other code the
    // row gets the refused-picture tip, timed by the answer's sendTime or by now when that is nil.
    if (!screen || ZantoValueCoerce::toInteger(result.value(u"resultCode"_s)) == 101) {
        failSend(screen, context, message);
        return;
    }
    const QVariant sendTime = result.value(u"sendTime"_s);
    screen->updateImgValidityFailMsgDataStatus(message, ZantoValueCoerce::isNil(sendTime)
                                                            ? ZantoDateUtil::now()
                                                            : ZantoDateUtil::toDate(sendTime));
}

void ZantoChatViewController::sendAudioMsg(const QString &audioPath, qint32 duration)
{
    auto pdu = std::make_shared<ZantoSocketJsonPDU>();
    ZantoChatMsgDataPtr message = getChatMsgData(ZantoMsgType::Voice);
    message->sound = audioPath;
    message->duration = duration;
    message->msgId = pdu->sequence();
    message->sequence = pdu->sequence();
    const QPointer<ZantoChatViewController> self(this);
    saveChatMsgData(message, [self, message, pdu](const ZantoChatMsgContext &context) {
        // The upload belongs to the screen (m_fileUpload), so a closed screen can only fail the
        // stored message.
        if (self)
            self->startUpload(message, pdu);
        else
            failSend(nullptr, context, message); // the upload went with the screen
    });
}

void ZantoChatViewController::sendDocMsg(const QString &docName, const QString &docType, const QString &docSize,
                                         const QString &docPath)
{
    auto pdu = std::make_shared<ZantoSocketJsonPDU>();
    ZantoChatMsgDataPtr message = getChatMsgData(ZantoMsgType::File);
    message->docName = docName;
    message->docType = docType;
    message->docSize = docSize;
    message->docUrl = docPath;
    message->msgId = pdu->sequence();
    message->sequence = pdu->sequence();
    const QPointer<ZantoChatViewController> self(this);
    saveChatMsgData(message, [self, message, pdu](const ZantoChatMsgContext &context) {
        if (self)
            self->startUpload(message, pdu);
        else
            failSend(nullptr, context, message); // the upload went with the screen
    });
}

// Runs for first sends of voice and files and for resends whose file is still local. The context
// is taken once and captured by every callback built here.
void ZantoChatViewController::startUpload(const ZantoChatMsgDataPtr &message,
                                          const std::shared_ptr<ZantoBaseJsonPDU> &pdu)
{
    const QPointer<ZantoChatViewController> self(this);
    const ZantoChatMsgContext context = msgContext();
    if (!m_fileUpload) {
        failSend(self, context, message);
        return;
    }
    // Voice and file answers differ only in the field holding the location.
    // An answer after the screen closed still sends (or fails) the message.
    const auto fileUploaded = [&](QString ZantoChatMsgData::*location, const QString &failureLine) {
        return [self, context, message, pdu, location, failureLine](bool success, const QString &url) {
            if (!success) {
                ZLOG_DEBUG(failureLine);
                failSend(self, context, message);
                return;
            }
            message->localPath = (*message).*location;
            (*message).*location = url;
            sendSaved(self, context, message, pdu, true);
        };
    };
    const QString msgId = message->msgId;
    const auto progress = [self, msgId](double done) {
        if (self)
            self->showUploadProgress(msgId, done);
    };
    switch (message->msgType) {
    case ZantoMsgType::Picture:
        // Picture is uploaded from its path in pic, which is the case on resend; first sends
        // upload compressed bytes in sendCompressedImage.
        m_fileUpload->uploadChatImage(
            message->pic,
            [self, context, message, pdu](bool success, const QString &url, const QVariantMap &result) {
                uploadImageAnswer(self, context, message, pdu, success, url, result);
            },
            progress);
        break;
    case ZantoMsgType::Voice:
        m_fileUpload->uploadChatAmr(ZantoUploadContent(message->sound),
                                    fileUploaded(&ZantoChatMsgData::sound, u"聊天语音云上传失败"_s), progress);
        break;
    case ZantoMsgType::File:
        m_fileUpload->uploadChatDoc(ZantoUploadContent(message->docUrl), message->docType,
                                    fileUploaded(&ZantoChatMsgData::docUrl, u"聊天文件云上传失败"_s), progress);
        break;
    default:
        // Types with nothing to upload, such as text, are sent directly without the
        // deleted-message check.
        sendSaved(self, context, message, pdu, false);
        break;
    }
}

// ---- resend

void ZantoChatViewController::resendChatMsg(const QString &msgId)
{
    // Only a message of our own that is found by msgId can be resent; other types are ignored.
    const ZantoChatMsgDataPtr message = getMsgDataByMsgId(msgId);
    if (!message || !message->isSender)
        return;
    switch (message->msgType) {
    case ZantoMsgType::Text:
        resendTextMsg(message);
        break;
    case ZantoMsgType::Picture:
        resendImageMsg(message);
        break;
    case ZantoMsgType::Voice:
        resendAudioMsg(message);
        break;
    case ZantoMsgType::File:
        resendDocMsg(message);
        break;
    default:
        break;
    }
}

void ZantoChatViewController::resendTextMsg(const ZantoChatMsgDataPtr &message)
{
    // All four resend entry points share resendMessage.
    resendMessage(message);
}

void ZantoChatViewController::resendImageMsg(const ZantoChatMsgDataPtr &message)
{
    resendMessage(message);
}

void ZantoChatViewController::resendAudioMsg(const ZantoChatMsgDataPtr &message)
{
    resendMessage(message);
}

void ZantoChatViewController::resendDocMsg(const ZantoChatMsgDataPtr &message)
{
    resendMessage(message);
}

void ZantoChatViewController::resendMessage(const ZantoChatMsgDataPtr &message)
{
    // A new PDU gives a new sequence while msgId stays the same. The sequence is set before the
    // status update so that updateChatMsgDataStatus stores it, and status 0 moves the row to the
    // bottom.
    auto pdu = std::make_shared<ZantoSocketJsonPDU>();
    message->sequence = pdu->sequence();
    updateChatMsgDataStatus(message, 0);
    QString location;
    switch (message->msgType) {
    case ZantoMsgType::Picture:
        location = message->pic;
        break;
    case ZantoMsgType::Voice:
        location = message->sound;
        break;
    case ZantoMsgType::File:
        location = message->docUrl;
        break;
    default:
        break;
    }
    if (message->msgType != ZantoMsgType::Text && !location.isEmpty() && isLocalLocation(location))
        startUpload(message, pdu);
    else
        sendChatMessageWithChange(message, pdu, false);
}

// ---- echo, store, session and list row

void ZantoChatViewController::saveChatMsgData(const ZantoChatMsgDataPtr &message,
                                              std::function<void(const ZantoChatMsgContext &)> sent)
{
    // A new message goes to the newest end: read it first when it is not
    // loaded (a resend stays where its row is).
    if (!m_msgDataList.contains(message))
        leaveMessageWindow();
    const ZantoChatMsgContext context = msgContext();
    // A failed write is only logged; the row, the list and the send still go ahead.
    auto stored = std::make_shared<ZantoMessageData>(ZantoChatMsgCodec::convertToMessageData(*message, context));
    if (!ZantoMessageDataMng::shareMessageDataMng()->updateMessageTable(stored))
        ZLOG_WARN(u"发送的消息未能写入本地:%1"_s.arg(message->msgId));

    // A new message gets its row here. A picture already shown during compression is instead laid
    // out again with its final path and size.
    if (!m_msgDataList.contains(message)) {
        showSendingRow(message, QImage());
    } else {
        // Shown while it was prepared (a picture being compressed): its row
        // takes what the preparation found.
        const qint64 index = getMsgDataIndexByMsgId(message->msgId);
        if (index >= 0) {
            relayout(m_resultList.at(index));
            reloadAtIndex(index);
        }
    }

    // Another screen of this conversation (a second window) shows it too.
    ZantoCommonUtil::postNotificationName(
        ZantoChatChangedNotification,
        QVariantMap{{u"noticeType"_s, kSentElsewhereNotice}, {u"chatId"_s, stored->chatId}, {u"msgId"_s, message->msgId}});

    // Links the stored message to the screen's tag code.
    ZantoMessageTagDataMng::shareMessageTagDataMng()->updateMessageTagTable(
        ZantoMessageTagData{stored->userId, m_tagCode, stored->msgId});

    const ZantoChatListDataPtr row = listRow();
    row->chatId = stored->chatId;
    // The list row carries a summary of the message, its time and its status (0 on a first send).
    row->lastMsg = ZantoChatMsgCodec::getLastMsg(*message, context);
    row->lastMsgTime = message->msgTime;
    row->lastMsgStatus = message->status;
    // The list row and the send finish without the screen: it may close
    // before the channel list or the group's information answers.
    enterInList(row, [sent = std::move(sent), context] {
        if (sent)
            sent(context);
    });
    scrollTableViewToBottom();
}

ZantoChatListDataPtr ZantoChatViewController::listRow() const
{
    // Every field comes from the screen's current conversation; lastMsg and its time are left for
    // the caller.
    auto row = std::make_shared<ZantoChatListData>();
    row->qevUserId = ownId();
    row->fromUserPid = m_fromUserPid;
    row->fromChildPid = m_fromChildPid;
    row->userType = m_fromUserType;
    row->chatId = m_chatId;
    row->tagCode = m_tagCode;
    row->groupId = m_groupId;
    row->toUserId = m_toUserId;
    row->toUserPid = m_toUserPid;
    row->toChildPid = m_toChildPid;
    row->toUserType = m_toUserType;
    row->toQevUserId = m_toQevUserId;
    row->clazzId = m_clazzId;
    row->logoUrl = m_logoUrl;
    row->chatTitle = m_toNickName;
    return row;
}

void ZantoChatViewController::enterInList(const ZantoChatListDataPtr &row, std::function<void()> complete)
{
    const ZantoChatMsgContext context = msgContext();
    bool found = false;
    // found is read just after this call, so the branch takes the channel's presence as the
    // callback set it during the call.
    ZantoTagChannelDataMng::shareTagChannelDataMng()->selectChannelNameByTagCode(
        m_tagCode, ownId(), [&found](bool exists) { found = exists; });
    auto session = std::make_shared<ZantoSessionData>();
    session->qevUserId = ownId();
    // session carries only the user and title; addSession ignores it and builds its own.
    session->sessionTitle = m_toNickName;
    if (found) {
        addSession(context, session, row, std::move(complete));
        ZantoCommonUtil::postNotificationName(ZantoFromReceiveMessageNotification);
    } else {
        // When the tag's channel is not known, the channel list is fetched first and the session
        // is entered on the answer.
        ZantoHttpRequestUtil::getChanelListTimeout(QString(), [context, session, row, complete]() mutable {
            addSession(context, session, row, std::move(complete));
        });
    }
}

void ZantoChatViewController::showSendingRow(const ZantoChatMsgDataPtr &message, const QImage &preview)
{
    // A send goes to the newest end: read first when it is not loaded.
    leaveMessageWindow();
    // m_msgDataList is newest-first, so a sent message goes to the front.
    m_msgDataList.prepend(message);
    message->senderNickName = socketServer()->nickName();
    ZantoChatCellDataList rows;
    // A time row comes first when none has been shown yet or more than 180 s have passed. With the
    // last shown time at 10:00:00, a message at 10:02:59 (179000 ms) gets none, while 10:03:01
    // gets one and becomes the new last shown time.
    if (!m_lastShowTime.isValid() || m_lastShowTime.msecsTo(message->msgTime) > 180 * 1000) {
        rows.append(timeCellFor(message->msgTime, !m_lastShowTime.isValid()));
        m_lastShowTime = message->msgTime;
    }
    const ZantoChatCellDataPtr cell = cellFor(message, false, false);
    if (!preview.isNull()) {
        // Scaled once to what the bubble shows, not kept at full size.
        const double scale = ZantoPlatform::Application::shared()->scale();
        // Pixel size is the bubble's frame times the screen scale, rounded up; 120×90 at 2.0 gives
        // 240×180. expandedTo keeps at least 1×1 so that an empty frame still scales.
        const QSize pixels(int(std::ceil(cell->contentFrame.width() * scale)),
                           int(std::ceil(cell->contentFrame.height() * scale)));
        // Expanding keeps the aspect and fills the bubble, so one side may come out larger than
        // the frame.
        cell->preview = preview.scaled(pixels.expandedTo(QSize(1, 1)), Qt::KeepAspectRatioByExpanding,
                                       Qt::SmoothTransformation);
        // The ratio makes the preview draw at the frame's size in points.
        cell->preview.setDevicePixelRatio(scale);
    }
    rows.append(cell);
    appendRows(rows, false);
    scrollTableViewToBottom();
}

void ZantoChatViewController::showUploadProgress(const QString &msgId, double done)
{
    // The index into m_resultList is also the row in section 0; a message with no row is ignored.
    const qint64 index = getMsgDataIndexByMsgId(msgId);
    if (index < 0)
        return;
    const ZantoChatCellDataPtr &cell = m_resultList.at(index);
    // Progress is clamped to 0…1 and kept on the cell, so a row created later can still show it.
    cell->uploadProgress = qBound(0.0, done, 1.0);
#ifdef ZANTO_CHAT_HAS_ROW_VIEW
    if (m_chatTableView) {
        if (auto *row = qobject_cast<ZantoChatTableViewCell *>(m_chatTableView->cellForRow(IndexPath{0, int(index)})))
            row->showUploadProgress(cell->data && cell->data->status == 0 ? cell->uploadProgress : -1);
    }
#endif
}

void ZantoChatViewController::addSession(const ZantoChatMsgContext &context, const ZantoSessionDataPtr &session,
                                         const ZantoChatListDataPtr &chatListData, std::function<void()> complete)
{
    Q_UNUSED(session);
    // Uses the context only, never the screen, so this can run after the screen closed.
    const QString ownId = context.qevUserId;
    const std::optional<ZantoChannelDataList> channels =
        ZantoChannelDataMng::shareChannelDataMng()->getMyAllChannels({context.tagCode});
    // Without a channel for the tag, no session or list row is written, but completion still runs
    // so the message is sent.
    if (!channels || channels->isEmpty()) {
        ZLOG_DEBUG(u"未找到对应的频道:%1"_s.arg(context.tagCode));
        complete();
        return;
    }
    const ZantoChannelData &channel = channels->first();
    // The first channel's code is the session type; the session id is built from it and the user.
    const qint64 sessionType = channel.channelCode.toLongLong();
    const QString sessionId = ZantoSessionDataMng::getSessionId(ownId, sessionType);
    ZantoSessionDataMng *sessions = ZantoSessionDataMng::sharedSessionDataMng();
    if (!sessions->getSession(ownId, sessionId)) {
        auto added = std::make_shared<ZantoSessionData>();
        added->qevUserId = ownId;
        added->sessionType = sessionType;
        added->sessionId = sessionId;
        added->sessionTypeId = QString::number(channel.channelId);
        added->sessionTitle = channel.channelName;
        added->logoUrl = channel.channelLogo;
        added->newMsgNum = 0;
        // A new session gets epoch-zero times and no unread count.
        added->lastMsgTime = QDateTime::fromMSecsSinceEpoch(0, QTimeZone::utc());
        added->orderTime = added->lastMsgTime;
        sessions->addSession(added);
        ZantoCommonUtil::postNotificationName(ZantoIndexSessionChangedNotification, sessionId);
    }
    ZantoChatListDataMng *chats = ZantoChatListDataMng::sharedChatListDataMng();
    if (const ZantoChatListDataPtr existing = chats->getChatList(ownId, chatListData->chatId)) {
        // A row without a message (made for a draft) only adds a missing row.
        if (chatListData->lastMsg.isNull()) {
            complete();
            return;
        }
        // The existing row takes the new last message, status and time, and keeps its own unread
        // count.
        chats->modifyChatListLastMsg(ownId, chatListData->chatId, chatListData->lastMsg, chatListData->lastMsgStatus,
                                     chatListData->lastMsgTime, existing->newMsgNum);
        complete();
        ZantoCommonUtil::postNotificationName(ZantoChatListChangedNotification);
        return;
    }
    // A new row takes the channel's session type and no unread messages.
    chatListData->sessionType = sessionType;
    chatListData->newMsgNum = 0;
    // The list-change notice is posted here only when the row was added at once; the group path
    // posts its own after its request.
    if (addChatList(context, chatListData, std::move(complete)))
        ZantoCommonUtil::postNotificationName(ZantoChatListChangedNotification);
}

bool ZantoChatViewController::addChatList(const ZantoChatMsgContext &context, const ZantoChatListDataPtr &chatListData,
                                          std::function<void()> complete)
{
    // Order time comes from the conversation's pin time kept by the socket server.
    chatListData->orderTime = ZantoSocketServer::sharedSocketServer()->getChatTopTime(chatListData->chatId);
    // Outside a group, the row is added and completion runs before returning true.
    if (!context.isGroupChat()) {
        ZantoChatListDataMng::sharedChatListDataMng()->addChatList(chatListData);
        complete();
        return true;
    }
    ZantoHttpRequestUtil::getGroupInfoToServer(
        context.groupId, false, context.chatId, false,
        [chatListData, complete](bool success, const ZantoGroupDataPtr &group, bool) {
            // A failed look-up keeps the name the screen was opened with
            // rather than storing a row without a title.
            if (success && group) {
                chatListData->chatTitle = group->name;
                chatListData->logoUrl = group->logo;
            }
            // The row is added only if still missing, so a row that appeared while the request was
            // out is not written twice.
            if (!ZantoChatListDataMng::sharedChatListDataMng()->getChatList(chatListData->qevUserId,
                                                                            chatListData->chatId))
                ZantoChatListDataMng::sharedChatListDataMng()->addChatList(chatListData);
            ZantoCommonUtil::postNotificationName(ZantoChatListChangedNotification);
            complete();
        });
    // false tells addSession that completion comes later, from the request's answer.
    return false;
}

// ---- sending

void ZantoChatViewController::sendChatMessageWithChange(const ZantoChatMsgDataPtr &message,
                                                        const std::shared_ptr<ZantoBaseJsonPDU> &pdu, bool changed)
{
    // Sends with the live screen and its current context; used by resends with no upload.
    sendSaved(this, msgContext(), message, pdu, changed);
}

void ZantoChatViewController::sendSaved(const QPointer<ZantoChatViewController> &screen,
                                        const ZantoChatMsgContext &context, const ZantoChatMsgDataPtr &message,
                                        const std::shared_ptr<ZantoBaseJsonPDU> &pdu, bool changed)
{
    // A message deleted while its file was uploading is not sent any more.
    if (changed) {
        const std::optional<ZantoMessageDataList> stored =
            ZantoMessageDataMng::shareMessageDataMng()->getMessageByMsgId(message->msgId, context.fromUserType);
        // Only an empty result counts as deleted; a failed look-up (no value) still sends.
        if (stored && stored->isEmpty()) {
            ZLOG_DEBUG(u"消息已删除，不再发送:%1"_s.arg(message->msgId));
            return;
        }
    }
    const QJsonObject body = ZantoChatMsgCodec::getPDUWithChatMsgData(*message, context);
    pdu->setParamdict(body);
    sendChatMessage(screen, context, message, pdu);
    // The ext info with the uploaded url and local path is stored after the send is handed over,
    // whatever its outcome.
    if (changed) {
        ZantoMessageDataMng::shareMessageDataMng()->modifyChatMsgExtInfo(
            message->msgId, ZantoChatMsgCodec::storedExtJsonAfterUpload(body, message->localPath),
            context.fromUserType);
    }
}

namespace {

QVariantMap sendJob(qint64 sendType, const QString &chatId, const ZantoChatMsgData &message,
                    const ZantoChatMsgContext &context)
{
    // Record for the asynchronous sender: status 0, with the PDU sequence as the external message
    // id.
    auto record = std::make_shared<ZantoMessageData>();
    record->userId = context.qevUserId;
    record->userType = context.fromUserType;
    record->msgId = message.msgId;
    record->chatId = chatId;
    record->externalMsgId = message.sequence;
    record->status = 0;
    // sendType is 2 for a group and 1 otherwise, as chosen by the caller.
    return {
        {u"sendType"_s, sendType},
        {u"chatId"_s, chatId},
        {u"msgData"_s, QVariant::fromValue(ZantoMessageDataPtr(record))},
        {u"requestUrl"_s, ZantoChatMsgCodec::httpRequestUrl(context)},
        {u"requestParams"_s, ZantoChatMsgCodec::getHttpRequestParams(message, context).toVariantMap()},
        {u"fromUserType"_s, context.fromUserType},
    };
}

} // namespace

void ZantoChatViewController::sendChatMessage(const QPointer<ZantoChatViewController> &screen,
                                              const ZantoChatMsgContext &context, const ZantoChatMsgDataPtr &message,
                                              const std::shared_ptr<ZantoBaseJsonPDU> &pdu)
{
    // A failure shows in the screen while it lives, else in the store alone.
    const auto fail = [screen, context, message] { failSend(screen, context, message); };
    ZantoSocketServer *server = ZantoSocketServer::sharedSocketServer();
    // When logged out the send fails after 500 ms. The server is the timer's context, so the
    // failure is dropped if the server is destroyed first.
    if (!server->logined()) {
        QTimer::singleShot(500, server, fail);
        return;
    }
    // Only the "singleChat" tag goes over the socket; a refused socket send fails at once.
    if (context.tagCode == u"singleChat"_s) {
        if (!server->sendSocketJsonPDU(pdu)) {
            ZLOG_DEBUG(u"单聊消息发送失败"_s);
            fail();
        }
        return;
    }
    // The asynchronous sender stores the answer and announces it.
    ZantoAsyncUtil::sharedInstance()->perform(ZantoAsyncUtil::ActionSendQEVChatMsg,
                                              sendJob(context.isGroupChat() ? 2 : 1, context.chatId, *message,
                                                      context));
}

// ---- status

qint64 ZantoChatViewController::refreshChatMsgStatus(const QString &msgId, qint64 status, bool reload,
                                                     const QDateTime &sendTime, const QString &newMsgId,
                                                     const QString &tipMsg)
{
    // Returns the row index after the change, or -1 when the message has no row.
    const qint64 index = getMsgDataIndexByMsgId(msgId);
    if (index < 0)
        return -1;
    const ZantoChatCellDataPtr cell = m_resultList.at(index);
    const ZantoChatMsgDataPtr &data = cell->data;
    data->status = status;
    // Empty arguments leave fields as they are: an invalid time, an empty newMsgId or a null tip.
    // An empty but non-null tip does clear tipMsg.
    if (sendTime.isValid())
        data->msgTime = sendTime;
    if (!newMsgId.isEmpty())
        data->msgId = newMsgId;
    if (!tipMsg.isNull())
        data->tipMsg = tipMsg;
    relayout(cell);
    // Without reload, only the layout is recomputed and the table is not refreshed.
    if (!reload)
        return index;
    if (status != 0) {
        reloadAtIndex(index);
        // A tip changes the row's content, so the view scrolls to keep the bottom in sight.
        if (!tipMsg.isNull())
            scrollTableViewToBottom();
        return index;
    }
    // A resend goes to the bottom, as the newest message.
    m_resultList.removeAt(index);
    m_resultList.append(cell);
    const qsizetype at = m_msgDataList.indexOf(data);
    if (at > 0)
        m_msgDataList.move(at, 0);
    reloadData(true);
    return m_resultList.size() - 1;
}

void ZantoChatViewController::updateChatMsgDataStatus(const ZantoChatMsgDataPtr &message, qint64 msgStatus)
{
    message->status = msgStatus;
    // Only a new send (status 0) is restamped now, and that time is passed as the send time; other
    // statuses keep the message's time.
    if (msgStatus == 0)
        message->msgTime = ZantoDateUtil::now();
    const qint64 index = refreshChatMsgStatus(message->msgId, msgStatus, true,
                                              msgStatus == 0 ? message->msgTime : QDateTime(), QString(), QString());
    // A message with no row is not written to the store or the list either.
    if (index < 0) {
        ZLOG_DEBUG(u"没有找到聊天消息，无法更新消息状态"_s);
        return;
    }
    ZantoMessageDataMng *messages = ZantoMessageDataMng::shareMessageDataMng();
    messages->modifyChatMsgStatus(message->msgId, msgStatus, m_fromUserType);
    // The sequence differs from msgId only after a resend, so the new sequence is stored with the
    // new time.
    if (msgStatus == 0 && message->msgId != message->sequence)
        messages->modifyChatMsgSequence(message->msgId, message->sequence, m_fromUserType, message->msgTime);
    ZantoChatListDataMng *chats = ZantoChatListDataMng::sharedChatListDataMng();
    // Status 0 rewrites the list row's last message as sending with no unread count; other
    // statuses change only its status.
    if (msgStatus == 0)
        chats->modifyChatListLastMsg(ownId(), m_chatId, ZantoChatMsgCodec::getLastMsg(*message, msgContext()), 0,
                                     ZantoDateUtil::now(), 0);
    else
        chats->modifyChatListMsgStatus(ownId(), m_chatId, msgStatus);
    ZantoCommonUtil::postNotificationName(ZantoChatListChangedNotification);
    // The conversation's other screens take the status too.
    ZantoCommonUtil::postNotificationName(ZantoChatChangedNotification,
                                          QVariantMap{{u"noticeType"_s, 3},
                                                      {u"msgId"_s, message->msgId},
                                                      {u"msgStatus"_s, msgStatus},
                                                      {u"msgTime"_s, message->msgTime}});
}

void ZantoChatViewController::updateImgValidityFailMsgDataStatus(const ZantoChatMsgDataPtr &message,
                                                                 const QDateTime &sendTimeDate)
{
    // Sets status 2, the server's time and the tip on the row, then the same in the store and the
    // list row. Unlike updateChatMsgDataStatus, the store is written even when no row is found.
    refreshChatMsgStatus(message->msgId, 2, true, sendTimeDate, QString(), kRefusedPictureTip);
    ZantoMessageDataMng *messages = ZantoMessageDataMng::shareMessageDataMng();
    messages->modifyChatMsgStatusAndDate(message->msgId, 2, m_fromUserType, sendTimeDate);
    messages->modifyChatMsgExtTipMsg(message->msgId, kRefusedPictureTip, m_fromUserType);
    ZantoChatListDataMng::sharedChatListDataMng()->modifyChatListMsgStatusAndDate(ownId(), m_chatId, 2, sendTimeDate);
    ZantoCommonUtil::postNotificationName(ZantoChatListChangedNotification);
}
