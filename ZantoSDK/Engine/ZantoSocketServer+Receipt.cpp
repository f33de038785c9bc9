// What a received message changes beyond its own row: the sessions of its
// channels, the conversation row, the unread counts and @-marks, the recall
// previews, the alert, the group refresh notices and the notifications.
#include "Engine/ZantoSocketServer.h"

#include "Core/ZantoCommonUtil.h"
#include "Core/ZantoConfigUtil.h"
#include "Core/ZantoLog.h"
#include "Core/ZantoRuntimeState.h"
#include "Core/ZantoStringUtil.h"
#include "Core/ZantoValidators.h"
#include "Core/ZantoValueCoerce.h"
#include "Databases/ZantoChannelDataMng.h"
#include "Databases/ZantoChatListDataMng.h"
#include "Databases/ZantoDatabaseQueue.h"
#include "Databases/ZantoMessageDataMng.h"
#include "Databases/ZantoSessionDataMng.h"
#include "Databases/ZantoTagChannelDataMng.h"
#include "Engine/ZantoEngineNotifications.h"
#include "Engine/ZantoFaceUtil.h"
#include "Engine/ZantoSessionUiHooks.h"
#include "Engine/ZantoSoundUtil.h"
#include "Engine/internal/ZantoIntakeSlice.h"
#include "Network/ZantoHttpRequestUtil.h"
#include "Network/ZantoNetworkNotifications.h"
#include "Platform/ApplicationState.h"
#include "Platform/MainQueue.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

using namespace Qt::Literals::StringLiterals;

namespace {

QString text(const QJsonObject &object, const QString &key)
{
    return ZantoValueCoerce::toText(object.value(key));
}

bool flag(const QJsonObject &object, const QString &key)
{
    return ZantoValueCoerce::toBool(object.value(key));
}

bool applicationActive()
{
    return ZantoPlatform::ApplicationState::current() == ZantoPlatform::ApplicationState::State::Active;
}

// Stored dates are seconds with a fraction: equal within a millisecond.
bool sameTime(const QDateTime &a, const QDateTime &b)
{
    return a.isValid() && b.isValid() && qAbs(a.toMSecsSinceEpoch() - b.toMSecsSinceEpoch()) < 1;
}

// Whether a message sent at `incoming` is the one the conversation shows
// last: the chat orders by send time, then by arrival, so a later arrival
// with the same time comes after the stored one.
bool isLatest(const QDateTime &incoming, const QDateTime &stored)
{
    return incoming.isValid() && (!stored.isValid() || incoming >= stored);
}

QStringList idList(const QString &list)
{
    return list.isEmpty() ? QStringList() : list.split(u',');
}

// A dissolved group's row keeps its mark (10 added to the status) whatever
// message status comes after.
qint64 keptDissolvedStatus(qint64 stored, qint64 incoming)
{
    return stored >= 10 && incoming < 10 ? incoming + 10 : incoming;
}

QVariantMap alertPayload(const QStringList &tags, const QString &ownId, const ZantoChatListDataPtr &row,
                         const ZantoChannelData &channel, qint64 sessionType)
{
    const QString tagCode = tags.value(0);
    QVariantMap param{{u"tagCode"_s, tagCode}, {u"receiveId"_s, ownId}};
    if ((tagCode == u"qevSingleChat"_s || tagCode == u"groupChat"_s) && row) {
        param.insert(u"sendObjId"_s, tagCode == u"groupChat"_s ? row->groupId : row->toQevUserId);
        param.insert(u"sendObjName"_s, row->chatTitle);
        param.insert(u"sendObjLogo"_s, row->logoUrl);
    } else {
        param.insert(u"channelId"_s, ZantoStringUtil::toStr(channel.channelId));
        param.insert(u"channelCode"_s, sessionType);
        param.insert(u"channelName"_s, channel.channelName);
    }
    return {{u"pushNoticeParamJson"_s, param}};
}

} // namespace

void ZantoSocketServer::addSession(const ZantoSessionDataPtr &session, const ZantoChatListDataPtr &chatListData,
                                   const QStringList &msgTagList, const QString &msgId, const QString &sendName,
                                   const QString &title, const QJsonObject &extJson, bool saveToDatabase)
{
    if (!session)
        return;
    const std::optional<ZantoChannelDataList> channels = channelsOfTags(msgTagList);
    if (!channels || channels->isEmpty()) {
        ZLOG_DEBUG(u"未找到对应的频道:%1"_s.arg(ZantoStringUtil::toJSONString(QJsonArray::fromStringList(msgTagList))));
        return;
    }
    const ZantoRecallOutcome recall =
        flag(extJson, u"isCancelMessage"_s) ? applyRecall(chatListData, extJson) : ZantoRecallOutcome();
    updateSessions(session, chatListData, msgTagList, msgId, sendName, title, extJson, saveToDatabase, recall);
}

ZantoRecallOutcome ZantoSocketServer::applyRecall(const ZantoChatListDataPtr &row, const QJsonObject &extJson)
{
    ZantoRecallOutcome outcome;
    outcome.changeLastMsg = text(extJson, u"changeLastMsg"_s);
    const QString recalledId = text(extJson, u"extActionMsgId"_s);
    if (!row || recalledId.isEmpty())
        return outcome;
    ZantoMessageDataMng *messages = ZantoMessageDataMng::shareMessageDataMng();
    const std::optional<ZantoMessageDataList> recalled = messages->getMessageByMsgId(recalledId, row->userType);
    if (!recalled || recalled->isEmpty())
        return outcome;
    const ZantoMessageDataPtr original = recalled->constFirst();
    outcome.changeLastMsg = text(extJson, u"msgText"_s);
    outcome.recalledTime = original->sendTime;
    QJsonObject storedBody = QJsonDocument::fromJson(original->extJson.toUtf8()).object();
    storedBody.insert(u"isCancelMessage"_s, 1);
    storedBody.insert(u"changeLastMsg"_s, outcome.changeLastMsg);
    if (flag(storedBody, u"isAtMessage"_s)) {
        storedBody.insert(u"isAtMessage"_s, 0);
        outcome.recalledWasAt = true;
    }
    messages->modifyChatMsgExtInfo(recalledId, ZantoStringUtil::toJSONString(storedBody), row->userType);
    return outcome;
}

void ZantoSocketServer::updateSessions(const ZantoSessionDataPtr &session, const ZantoChatListDataPtr &chatListData,
                                       const QStringList &msgTagList, const QString &msgId, const QString &sendName,
                                       const QString &title, const QJsonObject &extJson, bool saveToDatabase,
                                       const ZantoRecallOutcome &recall)
{
    if (!session)
        return;
    const std::optional<ZantoChannelDataList> channels = channelsOfTags(msgTagList);
    if (!channels || channels->isEmpty()) {
        ZLOG_DEBUG(u"未找到对应的频道:%1"_s.arg(ZantoStringUtil::toJSONString(QJsonArray::fromStringList(msgTagList))));
        return;
    }
    const ZantoChatListDataPtr &row = chatListData;
    const QString uid = session->qevUserId;
    const bool hideNotice = flag(extJson, u"hideNotice"_s);
    const bool isCancel = flag(extJson, u"isCancelMessage"_s);
    const QString recalledId = text(extJson, u"extActionMsgId"_s);
    const QString changeLastMsg = recall.changeLastMsg;
    const QDateTime recalledTime = recall.recalledTime;
    const bool recalledWasAt = recall.recalledWasAt;

    ZantoSessionDataMng *sessions = ZantoSessionDataMng::sharedSessionDataMng();
    ZantoChatListDataMng *chats = ZantoChatListDataMng::sharedChatListDataMng();
    bool sawNoticeChannel = false;
    bool sawConversationList = false;
    QString noticeType;
    bool alerted = false;
    for (const ZantoChannelData &channel : *channels) {
        const qint64 sessionType = ZantoValueCoerce::textIntegerValue(channel.channelCode);
        const QString sessionId = ZantoSessionDataMng::getSessionId(uid, sessionType);
        const QString preview = session->lastMsg;

        qint64 listIncrement = 1;
        qint64 sessionIncrement = 1;
        bool muted = false;
        if (sessionType == 5) {
            muted = row && isChatSilent(row->chatId);
            listIncrement = hideNotice ? 0 : 1;
            sessionIncrement = hideNotice || muted ? 0 : 1;
            sawConversationList = true;
        } else {
            sawNoticeChannel = true;
            noticeType = QString::number(sessionType);
        }

        const ZantoSessionDataPtr storedSession = sessions->getSession(uid, sessionId);
        // The row as this message's write leaves it, when that write is the
        // only one since `writesBefore`.
        ZantoSessionDataPtr written;
        const quint64 writesBefore = ZantoSessionDataMng::writeCount();
        const auto keepWritten = [&written, &storedSession](auto &&change) {
            written = std::make_shared<ZantoSessionData>(*storedSession);
            change(*written);
        };
        if (!storedSession) {
            auto created = std::make_shared<ZantoSessionData>();
            created->qevUserId = uid;
            created->sessionType = sessionType;
            created->sessionId = sessionId;
            created->sessionTypeId = ZantoStringUtil::toStr(channel.channelId);
            created->sessionTitle = channel.channelName;
            created->logoUrl = channel.channelLogo;
            created->newMsgNum = sessionIncrement;
            created->lastMsg = preview;
            created->lastMsgTime = session->lastMsgTime;
            created->orderTime = session->lastMsgTime;
            if (saveToDatabase && sessions->addSession(created))
                written = created;
        } else if (saveToDatabase) {
            const qint64 count = storedSession->newMsgNum + sessionIncrement;
            if (isLatest(session->lastMsgTime, storedSession->lastMsgTime)) {
                if (sessions->modifySessionLastMsg(uid, sessionId, preview, session->lastMsgTime, count,
                                                   session->lastMsgTime))
                    keepWritten([&](ZantoSessionData &row) {
                        row.lastMsg = preview;
                        row.lastMsgTime = session->lastMsgTime;
                        row.newMsgNum = count;
                        row.orderTime = session->lastMsgTime;
                    });
            } else if (sessions->modifySessionMsgNum(uid, sessionId, count, false)) {
                keepWritten([count](ZantoSessionData &row) { row.newMsgNum = count; });
            }
        } else if (isCancel && !changeLastMsg.isEmpty() && sameTime(storedSession->lastMsgTime, recalledTime)) {
            sessions->modifySessionLastMsg(uid, sessionId, changeLastMsg);
        }

        if (sessionType == 5 && row) {
            const ZantoChatListDataPtr storedRow = chats->getChatList(uid, row->chatId);
            if (!storedRow) {
                row->sessionType = 5;
                row->newMsgNum = listIncrement;
                if (saveToDatabase)
                    addChatList(row);
            } else {
                const QString oldList = storedRow->atMessageId.isNull() ? u""_s : storedRow->atMessageId;
                QStringList ids = idList(oldList);
                if (!isCancel) {
                    if (!row->atMessageId.isEmpty() && !ids.contains(row->atMessageId))
                        ids.append(row->atMessageId);
                } else if (recalledWasAt) {
                    ids.removeAll(recalledId);
                }
                const QString newList = ids.join(u',');
                if (newList != oldList)
                    chats->modifyChatListAtMsgId(uid, row->chatId, newList);

                const qint64 status = keptDissolvedStatus(storedRow->lastMsgStatus, row->lastMsgStatus);
                if (saveToDatabase) {
                    if (isLatest(row->lastMsgTime, storedRow->lastMsgTime)) {
                        chats->modifyChatListLastMsg(uid, row->chatId, row->lastMsg, status, row->lastMsgTime,
                                                     storedRow->newMsgNum + listIncrement);
                    } else {
                        if (listIncrement == 1)
                            chats->modifyChatListMsgNum(uid, row->chatId, storedRow->newMsgNum + 1);
                        if (status != storedRow->lastMsgStatus)
                            chats->modifyChatListMsgStatus(uid, row->chatId, status);
                    }
                } else if (isCancel && !changeLastMsg.isEmpty() && sameTime(storedRow->lastMsgTime, recalledTime)) {
                    chats->modifyChatListLastMsg(uid, row->chatId, changeLastMsg);
                }
            }
        }

        // One alert per message, even when it belongs to several channels.
        if (!alerted && !hideNotice && !(sessionType == 5 && muted)) {
            alerted = true;
            alert(sendName, title, alertPayload(msgTagList, uid, row, channel, sessionType));
        }
        if (written && ZantoSessionDataMng::writeCount() == writesBefore + 1)
            m_writtenSession = {written, writesBefore + 1};
        postIntakeNotice(ZantoIndexSessionChangedNotification, sessionId);
        m_writtenSession = {};
    }
    if (sawNoticeChannel)
        postIntakeNotice(ZantoReceiveAssistantNotification, noticeType);
    if (sawConversationList)
        postIntakeNotice(ZantoChatListChangedNotification);

    bool rightsChanged = false;
    const QString groupId = row ? row->groupId : QString();
    if (flag(extJson, u"needRefresh"_s) && !groupId.isEmpty()) {
        const QStringList notices = text(extJson, u"refreshInfo"_s).split(u',');
        for (const QString &notice : notices) {
            if (notice == u"groupInfo"_s) {
                ZantoConfigUtil::clearGroupInfo(groupId);
                postIntakeNotice(ZantoGroupInfoChangedNotification, QVariantMap{{u"groupId"_s, groupId}});
            } else if (notice == u"groupAuth"_s) {
                ZantoConfigUtil::clearGroupAuth(groupId);
                postIntakeNotice(ZantoChatChangedNotification,
                                 QVariantMap{{u"noticeType"_s, 5}, {u"groupId"_s, groupId}, {u"delayTime"_s, 5.0}});
                rightsChanged = true;
            } else if (notice == u"groupMember"_s) {
                ZantoConfigUtil::clearGroupMember(groupId);
                postIntakeNotice(ZantoGroupMemberChangedNotification, QVariantMap{{u"groupId"_s, groupId}});
            } else if (notice == u"groupForbidden"_s) {
                ZantoHttpRequestUtil::sharedHttpRequestUtil()->clearCacheGroupForbiddenItem(groupId);
                postIntakeNotice(ZantoReceiveGroupForbiddenNotification, QVariantMap{{u"groupId"_s, groupId}});
            }
        }
    }

    if (row) {
        QVariantMap notice;
        if (isCancel) {
            notice = {{u"noticeType"_s, 7}, {u"msgId"_s, recalledId}, {u"chatId"_s, row->chatId}};
            if (!changeLastMsg.isNull())
                notice.insert(u"changeLastMsg"_s, changeLastMsg);
        } else {
            notice = {{u"noticeType"_s, 1}, {u"msgId"_s, msgId}, {u"chatId"_s, row->chatId}};
        }
        if (rightsChanged)
            notice.insert(u"delayTime"_s, 3.0);
        postIntakeNotice(ZantoChatChangedNotification, notice);
    }
}

std::optional<ZantoChannelDataList> ZantoSocketServer::channelsOfTags(const QStringList &tags)
{
    // Every received message asks; the answer changes only when the channel
    // list is refreshed, which writes these tables.
    const auto currentStamp = [] {
        return ZantoChannelDataMng::writeCount() + ZantoTagChannelDataMng::writeCount()
            + ZantoDatabaseQueue::generation();
    };
    const quint64 stamp = currentStamp();
    ChannelsOfTags &known = m_channelsOfTags;
    if (known.stamp != stamp || known.answers.size() >= 64) {
        known.answers.clear();
        known.stamp = stamp;
    }
    // The user and the tags, lengths before the parts: no two different
    // lists give one key. (The store file is the connection's, which the
    // generation in the stamp follows.)
    const QString user = ZantoRuntimeState::qevUserId();
    QString key = QString::number(user.size()) + u':' + user;
    for (const QString &tag : tags)
        key += QString::number(tag.size()) + u':' + tag;
    const auto it = known.answers.constFind(key);
    if (it != known.answers.constEnd())
        return *it;
    std::optional<ZantoChannelDataList> channels = ZantoChannelDataMng::shareChannelDataMng()->getMyAllChannels(tags);
    // Kept only when no write came between the stamp and the answer. An
    // empty answer is asked again: it is rare (a tag of no known channel),
    // and a miss must not hide the channels of every later message.
    if (channels && !channels->isEmpty() && currentStamp() == stamp)
        known.answers.insert(key, *channels);
    return channels;
}

void ZantoSocketServer::addChatList(const ZantoChatListDataPtr &chatListData)
{
    if (!chatListData)
        return;
    chatListData->orderTime = getChatTopTime(chatListData->chatId);
    ZantoChatListDataMng::sharedChatListDataMng()->addChatList(chatListData);
    if (chatListData->groupId.isEmpty())
        return;
    const QString uid = chatListData->qevUserId;
    const QString chatId = chatListData->chatId;
    ZantoHttpRequestUtil::getGroupInfoToServer(
        chatListData->groupId, false, chatId, false,
        [uid, chatId](bool success, const ZantoGroupDataPtr &group, bool) {
            if (!success || !group)
                return;
            ZantoChatListDataMng::sharedChatListDataMng()->modifyChatListTitleLogo(uid, chatId, group->name,
                                                                                 group->logo);
            ZantoCommonUtil::postNotificationName(ZantoChatListChangedNotification);
        });
}

void ZantoSocketServer::playMsgSound(qint32 type)
{
    if (!applicationActive())
        return;
    if (type == 2)
        return;
    if (type == 1)
        ZantoSoundUtil::sharedInstance()->playAlertSound();
    else
        ZantoSoundUtil::sharedInstance()->playSystemSound();
}

void ZantoSocketServer::notifyToWindow(const QString &title, const QString &noticeMessage, bool forceLocalNotice,
                                       const QVariantMap &userInfo)
{
    if (applicationActive() && !forceLocalNotice)
        return;
    createLocalNotification(title, ZantoFaceUtil::sharedFaceUtil()->replaceFaceMsg(noticeMessage), userInfo);
}

void ZantoSocketServer::createLocalNotification(const QString &alertTitle, const QString &alertBody,
                                                const QVariantMap &userInfo)
{
    if (ZantoValidators::isEmpty(alertBody))
        return;
    ZLOG_DEBUG(u"创建本地通知 -->alertTitle=%1，alertBody=%2，userInfo=%3"_s.arg(
        alertTitle, alertBody, ZantoStringUtil::toJSONString(QVariant(userInfo))));
    ZantoPlatform::MainQueue::delay(this, 1.0, [alertTitle, alertBody, userInfo] {
        if (!ZantoSessionUiHooks::presentLocalNotification(alertTitle, alertBody, userInfo))
            ZLOG_DEBUG(u"没有本地通知的显示方式，通知只记录在日志中"_s);
    });
}
