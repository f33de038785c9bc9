#pragma once

#include "Core/ZantoMessageRecords.h"

#include <QtCore/QMetaType>
#include <QtCore/QObject>
#include <QtCore/QVariantMap>

// Sends the chat messages of platform single chats and group chats over the
// open API and applies the answer to the stored message and its
// conversation row. The request dictionary, as the conversation screen
// builds it:
//   "sendType"      1 platform single chat, 2 group chat
//   "chatId"        conversation id of the row to update
//   "msgData"       the stored message (ZantoMessageDataPtr); its msgId is
//                   the local id
//   "requestUrl"    "/msg/sendSingleChatMessage.htm" or "/msg/groupMsgSend.htm"
//   "requestParams" the request parameters, sent as they are
//   "fromUserType"  own user type under which the message is stored
class ZantoAsyncUtil : public QObject
{
    Q_OBJECT

public:
    static constexpr quint64 ActionSendQEVChatMsg = 0;

    // The shared instance, parented to the application.
    static ZantoAsyncUtil *sharedInstance();
    explicit ZantoAsyncUtil(QObject *parent = nullptr);

    // Action 0 sends the request in a later turn of the GUI thread's event
    // loop (callable from any thread); other actions do nothing.
    void perform(quint64 action, const QVariantMap &request);
    void performSendQEVChatMsgAction(const QVariantMap &request);
};

Q_DECLARE_METATYPE(ZantoMessageDataPtr)
