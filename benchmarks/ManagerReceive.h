/*
 * Builds the database rows and message records for the receive benchmarks, then replays the store
 * steps of one received message. seedConversations() must run on the same path first, because
 * receive() reads the chat and session rows it makes to count unread messages. Without those rows,
 * every update starts the count at one. ManagerReceive builds its five managers once, so a
 * benchmark loop pays for the calls each message makes, not for building the managers.
 */
#pragma once

// The store work of one received message through the managers, as the
// session service does it: the store benchmark's subject and the intake
// benchmark's store-only figure.
#include "Core/ZantoConversationRecords.h"
#include "Core/ZantoMessageRecords.h"
#include "Databases/ZantoChatListDataMng.h"
#include "Databases/ZantoMessageDataMng.h"
#include "Databases/ZantoMessageTagDataMng.h"
#include "Databases/ZantoSessionDataMng.h"
#include "Databases/ZantoTagChannelDataMng.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace ZantoBench {

inline const QString kReceiveTag = QStringLiteral("qevSingleChat");

// Conversations "chat-0" .. "chat-<count - 1>", the conversation-list
// session and the tag's channel link of `user`.
inline void seedConversations(const QString &path, const QString &user, int count)
{
    ZantoChatListDataMng chats(path);
    for (int c = 0; c < count; ++c) {
        auto chat = std::make_shared<ZantoChatListData>();
        chat->qevUserId = user;
        // The session type 5 must be the same one passed to getSessionId here and in
        // ManagerReceive, or the rows would not match.
        chat->sessionType = 5;
        chat->chatId = QStringLiteral("chat-%1").arg(c);
        chat->chatTitle = QStringLiteral("Conversation %1").arg(c);
        chats.addChatList(chat);
    }
    auto session = std::make_shared<ZantoSessionData>();
    session->qevUserId = user;
    session->sessionType = 5;
    session->sessionId = ZantoSessionDataMng::getSessionId(user, 5);
    ZantoSessionDataMng(path).addSession(session);
    // This link is the row that receive()'s channel lookup by tag code looks for.
    ZantoTagChannelDataMng(path).updateTagChannelTable({user, kReceiveTag, 1});
}

// The record of the n-th received message of `user`, as the engine builds
// it from a chat unit: ids increase with n, conversations take turns.
inline ZantoMessageDataPtr receivedMessage(const QString &user, qint64 n, int conversations, const QString &extJson)
{
    auto m = std::make_shared<ZantoMessageData>();
    m->userId = user;
    m->userType = 1;
    // The id is "m" followed by n in 32 zero-padded hex digits, so n = 255 gives "m" then 30 zeros
    // and "ff". The ids therefore sort as text in the order of n.
    m->msgId = QStringLiteral("m%1").arg(n, 32, 16, QChar(u'0'));
    // Messages go round the conversations: with 3 conversations, n = 7 goes to "chat-1".
    // `conversations` must be above zero for the modulo.
    m->chatId = QStringLiteral("chat-%1").arg(n % conversations);
    m->sendObjId = QStringLiteral("u-peer");
    m->sendObjType = 2;
    m->sendName = QStringLiteral("Peer Name");
    // Each message is sent one second after the one before.
    m->sendTime = QDateTime::fromMSecsSinceEpoch(1700000000000 + n * 1000, Qt::UTC);
    m->fromAppMoule = QStringLiteral("chat");
    m->fromApp = QStringLiteral("ZantoSDK");
    m->externalMsgId = m->msgId;
    m->extJson = extJson;
    m->receiveId = user;
    m->inDatabase = 1;
    m->tagList = QStringLiteral("[\"qevSingleChat\"]");
    m->status = 1;
    return m;
}

struct ManagerReceive
{
    ManagerReceive(const QString &path, const QString &user)
        : messages(path)
        , messageTags(path)
        , tagChannels(path)
        , chats(path)
        , sessions(path)
        , user(user)
        , sessionId(ZantoSessionDataMng::getSessionId(user, 5))
    {
    }

    void receive(const ZantoMessageDataPtr &message, const QString &lastMsg)
    {
        messages.updateMessageTable(message);
        messageTags.updateMessageTagTable({user, kReceiveTag, message->msgId});
        bool known = false;
        tagChannels.selectChannelNameByTagCode(kReceiveTag, user, [&known](bool found) { known = found; });
        // DoNotOptimize keeps the lookup's result in use, so the compiler cannot drop the
        // callback's effect.
        benchmark::DoNotOptimize(known);
        // The unread count is read and then written back one higher. A chat row that is missing
        // starts the count at 1.
        const ZantoChatListDataPtr chat = chats.getChatList(user, message->chatId);
        chats.modifyChatListLastMsg(user, message->chatId, lastMsg, 1, message->sendTime,
                                    chat ? chat->newMsgNum + 1 : 1);
        // All the user's conversations share one session row, so its count grows with every
        // message received.
        const ZantoSessionDataPtr session = sessions.getSession(user, sessionId);
        sessions.modifySessionLastMsg(user, sessionId, lastMsg, message->sendTime,
                                      session ? session->newMsgNum + 1 : 1, message->sendTime);
    }

    ZantoMessageDataMng messages;
    ZantoMessageTagDataMng messageTags;
    ZantoTagChannelDataMng tagChannels;
    ZantoChatListDataMng chats;
    ZantoSessionDataMng sessions;
    const QString user;
    const QString sessionId;
};

} // namespace ZantoBench
