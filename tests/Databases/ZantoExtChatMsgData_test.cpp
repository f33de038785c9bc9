/*
 * Tests the quote record ZantoExtChatMsgData in its three forms: the nested JSON the server sends,
 * the flat JSON string it stores and reads back, and a quote built from a shown ZantoChatMsgData.
 * They also check how a shown message picks its local or server path.
 */
#include <gtest/gtest.h>

#include "Core/ZantoExtChatMsgData.h"
#include "Core/ZantoMessageRecords.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

using namespace Qt::Literals::StringLiterals;

namespace {

// Invalid text gives a null QJsonDocument, whose object() is empty, so a bad literal surfaces as
// failed expectations rather than a crash.
QJsonObject object(const QString &json)
{
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

TEST(ZantoExtChatMsgDataTest, ReadsTheServersNestedForm)
{
    // The nickname is the title's text before its first colon ("Ann" from "Ann:hello:again");
    // isMySelf 1 becomes isSender, and fileName becomes docName.
    auto quote = ZantoExtChatMsgData::parseContentJson(object(uR"({"isMySelf":1,"content":{"extJson":
        {"title":"Ann:hello:again","msgType":1,"msgText":"hello","fileName":"f.pdf"}}})"_s));
    ASSERT_TRUE(quote);
    EXPECT_TRUE(quote->isSender);
    EXPECT_EQ(quote->senderNickName, u"Ann"_s);
    EXPECT_EQ(quote->msgType, 1);
    EXPECT_EQ(quote->msgText, u"hello"_s);
    EXPECT_EQ(quote->docName, u"f.pdf"_s);

    // "content" without "extJson" (or of the wrong type): only isSender.
    for (const QString &json : {uR"({"isMySelf":"1","content":{}})"_s, uR"({"isMySelf":"yes","content":"text"})"_s}) {
        auto bare = ZantoExtChatMsgData::parseContentJson(object(json));
        ZantoExtChatMsgData expected;
        // The string forms "1" and "yes" of isMySelf both count as sender, and every other field
        // keeps its default.
        expected.isSender = true;
        EXPECT_EQ(*bare, expected) << json.toStdString();
    }
    // Without a title the nickname stays a null string, not an empty one.
    auto untitled = ZantoExtChatMsgData::parseContentJson(object(uR"({"content":{"extJson":{"msgType":2}}})"_s));
    EXPECT_TRUE(untitled->senderNickName.isNull());
    EXPECT_EQ(untitled->msgType, 2);
}

TEST(ZantoExtChatMsgDataTest, FlatFormRoundTrip)
{
    ZantoExtChatMsgData empty;
    // A default record writes only isSender and msgType; the string fields are left out.
    EXPECT_EQ(empty.getContentJsonStr(), uR"({"isSender":false,"msgType":0})"_s);
    EXPECT_EQ(*ZantoExtChatMsgData::parseContentJsonStr(empty.getContentJsonStr()), empty);

    ZantoExtChatMsgData full;
    full.isSender = true;
    // The embedded quotes check that escaping survives the round trip.
    full.senderNickName = u"Ann \"A\""_s;
    full.msgType = 5;
    full.msgText = u"text"_s;
    full.pic = u"http://p"_s;
    full.picsTip = u"1,2"_s;
    full.docName = u"n"_s;
    full.docType = u"t"_s;
    full.docSize = u"s"_s;
    full.docUrl = u"http://u"_s;
    // In the flat form docName is written as fileName and docUrl as fileUrl.
    const QJsonObject flat = object(full.getContentJsonStr());
    EXPECT_EQ(flat.value("fileName"_L1).toString(), u"n"_s);
    EXPECT_EQ(flat.value("fileUrl"_L1).toString(), u"http://u"_s);
    EXPECT_EQ(*ZantoExtChatMsgData::parseContentJsonStr(full.getContentJsonStr()), full);

    // Null text, text that is not JSON, and a JSON array all give no record.
    EXPECT_FALSE(ZantoExtChatMsgData::parseContentJsonStr(QString()));
    EXPECT_FALSE(ZantoExtChatMsgData::parseContentJsonStr(u"not json"_s));
    EXPECT_FALSE(ZantoExtChatMsgData::parseContentJsonStr(u"[1,2]"_s));
}

TEST(ZantoExtChatMsgDataTest, QuoteOfAShownMessageAndLocalPath)
{
    auto shown = std::make_shared<ZantoChatMsgData>();
    shown->isSender = true;
    shown->senderNickName = u"Me"_s;
    shown->msgType = 2;
    shown->pic = u"http://p"_s;
    shown->localPath = u"u-me/chat/p.png"_s;
    auto quote = ZantoExtChatMsgData::getExtChatMsgData(shown);
    ASSERT_TRUE(quote);
    EXPECT_TRUE(quote->isSender);
    EXPECT_EQ(quote->senderNickName, u"Me"_s);
    EXPECT_EQ(quote->pic, u"http://p"_s);
    EXPECT_FALSE(ZantoExtChatMsgData::getExtChatMsgData(nullptr));

    // The local path wins while it is set; otherwise the given server path is returned, and with
    // neither the result is a null string.
    EXPECT_EQ(shown->getLocalOrServerPath(u"http://remote"_s), u"u-me/chat/p.png"_s);
    shown->localPath = QString();
    EXPECT_EQ(shown->getLocalOrServerPath(u"http://remote"_s), u"http://remote"_s);
    EXPECT_TRUE(shown->getLocalOrServerPath(QString()).isNull());
}

} // namespace
