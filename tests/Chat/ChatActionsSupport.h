#pragma once

// The conversation screen's message actions against the local platform: the
// fixture and the helpers the action and held-press cases share.
#include "ChatScreenFixture.h"
#include "IntegrationSupport.h"
#include "PlatformUI/UiTestSupport.h"

#include "Chat/ZantoChatViewController.h"
#include "Core/ZantoRuntimeState.h"
#include "Databases/ZantoChatListDataMng.h"
#include "Databases/ZantoMessageDataMng.h"
#include "Messages/Rows/ZantoChatTableViewCell.h"
#include "Messages/Text/ZantoTextView.h"
#include "Platform/UIKit/TableView.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

using namespace Qt::Literals::StringLiterals;

// One fixture for the cases of several files (gtest wants one class per
// suite name).
class ChatActionsTest : public ChatFixture::ChatScreenFixture
{
protected:
    // A group message of `from` sent through the platform; answers its id.
    QString sendToGroup(const QString &from, const QString &groupId, const QString &text)
    {
        const QJsonDocument reply = control->httpPost(
            u"/msg/groupMsgSend.htm"_s,
            {{u"fromAppMoule"_s, u"groupChat"_s}, {u"fromApp"_s, u"ZantoSDK"_s}, {u"sendObjId"_s, from},
             {u"receiveId"_s, groupId}, {u"tempMsgId"_s, u"t-"_s + text}, {u"sendName"_s, u"群"_s},
             {u"inDatabase"_s, 1}, {u"needPush"_s, 1},
             {u"extJson"_s, QJsonObject{{u"title"_s, text}, {u"msgType"_s, 1}, {u"msgText"_s, text},
                                        {u"duration"_s, 0}, {u"pType"_s, 0}, {u"fromUserType"_s, 0}}}});
        return reply.object().value(u"data"_s).toObject().value(u"msgId"_s).toString();
    }

    static ZantoChatMsgDataPtr lastMessage(const ZantoChatViewController *chat)
    {
        return chat->resultList().isEmpty() ? nullptr : chat->resultList().last()->data;
    }

    static ZantoChatMsgDataPtr findRow(const ZantoChatViewController *chat, const QString &msgId)
    {
        const qint64 index = chat->getMsgDataIndexByMsgId(msgId);
        return index < 0 ? nullptr : chat->resultList().at(index)->data;
    }

    static QJsonObject storedBody(const QString &msgId)
    {
        const ZantoMessageDataList rows = storedMessages(msgId);
        return rows.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(rows.first()->extJson.toUtf8()).object();
    }

    ZantoChatMsgDataPtr sendText(ZantoChatViewController *chat, const QString &text)
    {
        ZantoTextView *textView = chat->inputBoxView()->msgTextView();
        textView->moveCursor(QTextCursor::End);
        textView->insertPlainText(text);
        chat->inputBoxView()->sendTextMsg();
        return lastMessage(chat);
    }
};

inline ZantoChatTableViewCell *visibleRow(ZantoChatViewController *chat, const QString &msgId)
{
    const qint64 index = chat->getMsgDataIndexByMsgId(msgId);
    if (index < 0)
        return nullptr;
    chat->chatTableView()->scrollToRow(ZantoPlatform::IndexPath{0, int(index)},
                                       ZantoPlatform::TableView::ScrollPosition::Middle, false);
    QCoreApplication::processEvents();
    // Older rows may have come in above meanwhile (read ahead of a move up).
    const qint64 now = chat->getMsgDataIndexByMsgId(msgId);
    return now < 0 ? nullptr
                   : qobject_cast<ZantoChatTableViewCell *>(chat->chatTableView()->cellForRow({0, int(now)}));
}

// A user's tap at the view's place in the window.
inline void tap(QWidget *view)
{
    ASSERT_TRUE(view);
    ASSERT_TRUE(view->isVisible());
    UiTest::tapAt(view);
    QCoreApplication::processEvents();
}
