// The one rule for the name a message shows, as every screen that shows
// messages uses it, and the look-up of a group's senders on the platform.
#include "ChatScreenFixture.h"

#include "Messages/Names/ZantoSenderNames.h"

#include <QtCore/QObject>

using namespace Qt::Literals::StringLiterals;

namespace {

using SenderNamesTest = ChatFixture::ChatScreenFixture;

// Every message gets the same id and the stored head URL "stored.png", so a case can tell whether
// naming replaced the stored nickname and head.
ZantoChatMsgDataPtr message(int type, bool own, const QString &sender, const QString &storedName)
{
    auto m = std::make_shared<ZantoChatMsgData>();
    m->msgId = u"m-1"_s;
    m->msgType = type;
    m->isSender = own;
    m->senderQevUserId = sender;
    m->senderNickName = storedName;
    m->headUrl = u"stored.png"_s;
    return m;
}

} // namespace

TEST(SenderNames, OwnOrOtherKnownOrNotInAGroupOrOneToOne)
{
    // Only group cases receive this map; qev1002 is the known other member, and the own user's
    // entry is present, yet the own cases expect ownName instead of it.
    ZantoSenderNames::Users users;
    users.insert(u"qev1002"_s, ZantoQEVUserData{u"qev1001"_s, u"qev1002"_s, u"李四"_s, u"li.png"_s, {}, {}, {}});
    users.insert(u"qev1001"_s, ZantoQEVUserData{u"qev1001"_s, u"qev1001"_s, u"平台上的我"_s, u"me.png"_s, {}, {}, {}});
    struct Case
    {
        const char *what;
        int type;
        bool own;
        QString sender;
        bool group;
        QString ownName;
        QString peerName;
        // what shows
        QString name;
        bool shownInRow;
        // what the row's message holds afterwards
        QString rowName;
        QString rowHead;
    };
    // Read across the table: tips (type 4) show no name and keep the stored one; own messages show
    // ownName, or "我" when it is empty, and leave the row alone; only another sender found in the
    // group's users counts as known and gets the platform nickname and head; otherwise one-to-one
    // shows the peer name, then the stored name.
    const Case cases[] = {
        {"own, group, known", 1, true, u"qev1001"_s, true, u"张三"_s, QString(), u"张三"_s, false, u"张三"_s,
         u"stored.png"_s},
        {"own, one-to-one", 1, true, u"qev1001"_s, false, u"张三"_s, u"李四"_s, u"张三"_s, false, u"张三"_s,
         u"stored.png"_s},
        {"own, no own nickname yet", 1, true, u"qev1001"_s, false, QString(), u"李四"_s, u"我"_s, false, QString(),
         u"stored.png"_s},
        {"other, group, known", 1, false, u"qev1002"_s, true, u"张三"_s, QString(), u"李四"_s, true, u"李四"_s,
         u"li.png"_s},
        {"other, group, unknown", 1, false, u"qev1009"_s, true, u"张三"_s, QString(), u"存的名字"_s, false,
         u"存的名字"_s, u"stored.png"_s},
        {"other, one-to-one, known as a group member", 1, false, u"qev1002"_s, false, u"张三"_s, u"李四(会话)"_s,
         u"李四(会话)"_s, false, u"李四(会话)"_s, u"stored.png"_s},
        {"other, one-to-one, unknown", 2, false, u"qev1009"_s, false, u"张三"_s, u"对方"_s, u"对方"_s, false,
         u"对方"_s, u"stored.png"_s},
        {"other, one-to-one, no peer name", 1, false, u"qev1009"_s, false, u"张三"_s, QString(), u"存的名字"_s, false,
         u"存的名字"_s, u"stored.png"_s},
        {"a tip in a group", 4, false, u"qev1002"_s, true, u"张三"_s, QString(), QString(), false, u"存的名字"_s,
         u"stored.png"_s},
        {"a tip of one's own", 4, true, u"qev1001"_s, false, u"张三"_s, u"李四"_s, QString(), false, u"存的名字"_s,
         u"stored.png"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const ZantoChatMsgDataPtr m = message(c.type, c.own, c.sender, u"存的名字"_s);
        // One-to-one cases pass an empty map, which is why a sender known as a group member still
        // shows the peer name there.
        const ZantoSenderName shown = ZantoSenderNames::nameOf(*m, c.group, c.ownName, c.peerName,
                                                              c.group ? users : ZantoSenderNames::Users());
        EXPECT_EQ(shown.name, c.name);
        EXPECT_EQ(shown.known, c.shownInRow);
        // nameSender writes into the message, so the same object is checked after it, and its
        // result must agree with nameOf's known flag.
        const bool inRow = ZantoSenderNames::nameSender(
            *m, c.ownName, c.group ? std::optional(users) : std::nullopt, c.peerName);
        EXPECT_EQ(inRow, c.shownInRow);
        EXPECT_EQ(m->senderNickName, c.rowName);
        EXPECT_EQ(m->headUrl, c.rowHead);
    }
    // Unknown and with nothing stored: the sender's id.
    EXPECT_EQ(ZantoSenderNames::nameOf(*message(1, false, u"qev1009"_s, QString()), true, u"张三"_s, QString(), users)
                  .name,
              u"qev1009"_s);
}

TEST(SenderNames, OnlyOtherMembersAreLookedUpEachOnce)
{
    // Own messages, tips (type 4), type -1, an empty sender and a null entry are all skipped, and
    // the repeated qev1003 appears once; the result is expected in id order, not in the order of
    // the messages.
    const ZantoChatMsgDataList messages{
        message(1, false, u"qev1003"_s, QString()), message(1, true, u"qev1001"_s, QString()),
        message(4, false, u"qev1004"_s, QString()), message(-1, false, u"qev1005"_s, QString()),
        message(2, false, u"qev1002"_s, QString()), message(1, false, u"qev1003"_s, QString()),
        message(1, false, QString(), QString()),    nullptr,
    };
    EXPECT_EQ(ZantoSenderNames::idsToLookUp(messages), (QStringList{u"qev1002"_s, u"qev1003"_s}));
    EXPECT_TRUE(ZantoSenderNames::idsToLookUp({}).isEmpty());
}

// An answer for a screen that moved on (its counter changed) or went is
// dropped; the current one is named from the platform.
TEST_F(SenderNamesTest, ALookUpAnswersOnlyTheScreenAsItStillIs)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    struct Case
    {
        const char *what;
        QString sender; // not looked up before: the answer comes later
        bool moveOn;
        bool closeScreen;
    };
    const Case cases[] = {
        {"still showing it", u"qev1002"_s, false, false},
        {"moved on meanwhile", u"qev1003"_s, true, false},
        {"closed meanwhile", u"qev1009"_s, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto screen = std::make_unique<QObject>();
        // lookUp gets the counter's address, so raising the counter after the call stands for the
        // screen moving on.
        quint64 generation = 7;
        std::optional<ZantoSenderNames::Users> answer;
        // Goes with the look-up's completion: expired once it is over.
        auto pending = std::make_shared<int>(0);
        const std::weak_ptr<int> over = pending;
        ZantoSenderNames::lookUp({message(1, false, c.sender, QString())}, screen.get(), &generation,
                                 [&answer, pending](const ZantoSenderNames::Users &users) { answer = users; });
        // Drops the test's reference, leaving the callback's copy as the only owner, so `over`
        // expires exactly when the look-up lets go of its callback, whether it answered or not.
        pending.reset();
        // A synchronous answer would arrive before the counter or the screen changed, and the case
        // would then test nothing.
        ASSERT_FALSE(over.expired()) << "answered before the screen could change";
        if (c.moveOn)
            ++generation;
        if (c.closeScreen)
            screen.reset();
        // Waits up to 30 seconds for the look-up to finish; in the dropped cases it ends without
        // calling back.
        ASSERT_TRUE(waitUntil([&] { return over.expired(); }, 30000));
        if (c.moveOn || c.closeScreen) {
            EXPECT_FALSE(answer.has_value());
        } else {
            ASSERT_TRUE(answer.has_value());
            EXPECT_EQ(answer->value(c.sender).nickName, u"李四"_s);
        }
    }
}
