// The conversation screen opened with unread messages: a divider above the
// first of them, and the screen starts there when they do not fit on it.
#include "ChatScreenFixture.h"
#include "PlatformUI/UiTestSupport.h"

#include "Chat/ZantoChatNewMsgBadge.h"
#include "Core/ZantoRuntimeState.h"
#include "Databases/ZantoChatDraftDataMng.h"
#include "Databases/ZantoChatListDataMng.h"
#include "Databases/ZantoMessageDataMng.h"
#include "Messages/Text/ZantoTextView.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtGui/QWindow>
#include <QtTest/QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

using ChatUnreadTest = ChatFixture::ChatScreenFixture;

// `count` messages of `peer`, a minute apart and ending now, ids
// "<peer>-000" on; the conversation row counts the last `unread` as unread.
void storeUnread(const QString &chatId, const QString &peer, int count, int unread)
{
    const QString own = ZantoRuntimeState::qevUserId();
    QList<std::pair<ZantoMessageDataPtr, QStringList>> batch;
    const QDateTime start = QDateTime::currentDateTime().addSecs(-60 * count);
    for (int i = 0; i < count; ++i) {
        auto m = std::make_shared<ZantoMessageData>();
        m->userId = own;
        m->msgId = u"%1-%2"_s.arg(peer).arg(i, 3, 10, QLatin1Char('0'));
        m->chatId = chatId;
        m->sendObjId = peer;
        m->receiveId = own;
        m->sendTime = start.addSecs(60 * i);
        m->status = 1;
        m->extJson = QString::fromUtf8(QJsonDocument(QJsonObject{{u"msgType"_s, 1}, {u"msgText"_s, u"第%1条"_s.arg(i)}})
                                           .toJson(QJsonDocument::Compact));
        batch.append({m, {u"qevSingleChat"_s}});
    }
    ASSERT_TRUE(ZantoMessageDataMng::shareMessageDataMng()->insertReceivedMessages(batch).has_value());
    auto listRow = std::make_shared<ZantoChatListData>();
    listRow->qevUserId = own;
    listRow->sessionType = 5;
    listRow->chatId = chatId;
    listRow->tagCode = u"qevSingleChat"_s;
    listRow->toQevUserId = peer;
    listRow->chatTitle = peer;
    listRow->lastMsgStatus = 1;
    listRow->lastMsgTime = QDateTime::currentDateTime();
    listRow->newMsgNum = unread;
    ASSERT_TRUE(ZantoChatListDataMng::sharedChatListDataMng()->addChatList(listRow));
}

bool inSight(ZantoPlatform::TableView *table, qint64 row)
{
    const QRectF visible(table->contentOffset(), QSizeF(table->size()));
    return row >= 0 && visible.adjusted(0, -0.5, 0, 0.5).contains(table->rectForRow({0, int(row)}));
}

// Unread text messages of others whose rows lie wholly below the screen.
int unreadBelow(ZantoChatViewController *chat)
{
    ZantoPlatform::TableView *table = chat->chatTableView();
    const ZantoChatCellDataList &rows = chat->resultList();
    const qint64 divider = rows.indexOf(chat->unreadDivider());
    const double bottom = table->contentOffset().y() + table->viewport()->height();
    int n = 0;
    for (qint64 i = divider + 1; divider >= 0 && i < rows.size(); ++i)
        n += rows.at(i)->data->msgType == 1 && table->rectForRow({0, int(i)}).top() > bottom;
    return n;
}

// A click as the window gets it, in the middle of `w`.
void clickThroughWindow(QWidget *w)
{
    QWidget *top = w->window();
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, w->mapTo(top, w->rect().center()));
}

} // namespace

TEST_F(ChatUnreadTest, ADividerLeadsToTheFirstUnreadMessageAndTheScreenStartsThereWhenTheyDoNotFit)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    struct Case
    {
        QString peer;
        int count;
        int unread;
        bool startsAtDivider;
    };
    const Case cases[] = {
        {u"qev1002"_s, 30, 3, false},
        {u"qev1003"_s, 80, 50, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.unread);
        storeUnread(singleChatId(c.peer), c.peer, c.count, c.unread);
        ZantoChatViewController *chat = push(u"qevSingleChat"_s, c.peer, c.peer);
        const QString firstUnread = u"%1-%2"_s.arg(c.peer).arg(c.count - c.unread, 3, 10, QLatin1Char('0'));
        ASSERT_TRUE(waitUntil([&] { return rowIndex(chat, firstUnread) >= 0; }, 10000));
        EXPECT_EQ(row(chat->chatId())->newMsgNum, 0);

        // The divider, then the first unread message (and its time row).
        const ZantoChatCellDataList &rows = chat->resultList();
        const qint64 divider = rows.indexOf(chat->unreadDivider());
        ASSERT_GE(divider, 0);
        qint64 next = divider + 1;
        while (next < rows.size() && rows.at(next)->data->msgType == -1)
            ++next;
        EXPECT_EQ(next, rowIndex(chat, firstUnread));
        // The message before the divider was read.
        const QString lastRead = u"%1-%2"_s.arg(c.peer).arg(c.count - c.unread - 1, 3, 10, QLatin1Char('0'));
        EXPECT_LT(rowIndex(chat, lastRead), divider);

        ZantoPlatform::TableView *table = chat->chatTableView();
        const qint64 newest = rows.size() - 1;
        if (c.startsAtDivider) {
            EXPECT_TRUE(waitUntil(
                [&] {
                    return inSight(table, divider)
                           && std::abs(table->rectForRow({0, int(divider)}).top() - table->contentOffset().y()) < 1;
                },
                3000))
                << "the divider at the top";
            EXPECT_FALSE(inSight(table, newest));
        } else {
            EXPECT_TRUE(waitUntil([&] { return inSight(table, newest) && inSight(table, divider); }, 3000))
                << "at the newest end, the divider in sight";
        }
        // Shown as a notice row.
        auto *cell = qobject_cast<ZantoChatTableViewCell *>(table->cellForRow({0, int(divider)}));
        ASSERT_TRUE(cell);
        ASSERT_TRUE(cell->tipLabel()->richData());
        EXPECT_EQ(cell->tipLabel()->richData()->resultAttributedText().string(), u"以下为新消息"_s);

        // The place holds once every row was measured and the panel showed.
        ASSERT_TRUE(waitUntil([chat] { return chat->inputBoxView() && !chat->inputBoxView()->isHidden(); }, 10000));
        ASSERT_TRUE(waitUntil([chat] { return chat->pendingRowLayouts() == 0; }, 5000));
        if (c.startsAtDivider)
            EXPECT_LT(std::abs(table->rectForRow({0, int(divider)}).top() - table->contentOffset().y()), 1);
        else
            EXPECT_TRUE(inSight(table, newest));
        hostNav->popViewController(false);
        QCoreApplication::processEvents();
    }
}

// Opened at the divider, the badge that jumps to the newest message counts
// the unread messages below the screen, fewer as they come into sight; a
// tap on it goes to the newest and it goes.
TEST_F(ChatUnreadTest, TheJumpBadgeCountsTheUnreadMessagesBelowTheScreen)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    const QString peer = u"qev1002"_s;
    storeUnread(singleChatId(peer), peer, 60, 40);
    ZantoChatViewController *chat = push(u"qevSingleChat"_s, peer, peer);
    ASSERT_TRUE(waitUntil([&] { return chat->unreadDivider() && rowIndex(chat, peer + u"-059"_s) >= 0; }, 10000));
    ASSERT_TRUE(waitUntil([chat] { return chat->inputBoxView() && !chat->inputBoxView()->isHidden(); }, 10000));
    ASSERT_TRUE(waitUntil([chat] { return chat->pendingRowLayouts() == 0; }, 5000));
    ZantoPlatform::TableView *table = chat->chatTableView();
    const ZantoChatCellDataList &rows = chat->resultList();
    const qint64 divider = rows.indexOf(chat->unreadDivider());
    const auto unreadBelow = [&] {
        const double bottom = table->contentOffset().y() + table->viewport()->height();
        int n = 0;
        for (qint64 i = divider + 1; i < rows.size(); ++i)
            n += rows.at(i)->data->msgType == 1 && table->rectForRow({0, int(i)}).top() > bottom;
        return n;
    };
    auto *badge = qobject_cast<ZantoChatNewMsgBadge *>(chat->newMsgView());
    ASSERT_TRUE(badge);
    EXPECT_TRUE(waitUntil([&] { return badge->isVisible() && badge->text() == QString::number(unreadBelow()); }, 5000))
        << badge->text().toStdString() << " shown, " << unreadBelow() << " below";
    EXPECT_GT(unreadBelow(), 20);

    // A screen further down, fewer are left below.
    const int before = badge->text().toInt();
    table->setContentOffset(table->contentOffset() + QPointF(0, table->height()));
    EXPECT_TRUE(waitUntil([&] { return badge->text().toInt() < before; }, 5000));

    UiTest::tapAt(badge);
    EXPECT_TRUE(waitUntil([&] { return !badge->isVisible(); }, 5000));
    EXPECT_TRUE(waitUntil([&] { return inSight(table, rows.size() - 1); }, 5000));
}

// A kept draft of a few lines makes the input panel taller as the screen
// opens: the screen still starts at the divider, and the badge counts what
// lies below it, goes at the newest end (read down to, or tapped) and,
// tapped, leads there; so too with a dozen unread and no draft.
TEST_F(ChatUnreadTest, ADraftOfSeveralLinesStillOpensAtTheDividerWithABadgeThatCountsWhatIsBelow)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    struct Case
    {
        QString peer;
        int unread;
        QString draft;
        bool tapBadge;
    };
    const Case cases[] = {
        {u"qev1002"_s, 40, u"第一行\n第二行\n第三行"_s, true},
        {u"qev1003"_s, 40, u"第一行\n第二行\n第三行"_s, false},
        {u"qev1004"_s, 40, u"好的"_s, false},
        {u"qev1005"_s, 13, QString(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.peer.toStdString());
        const QString chatId = singleChatId(c.peer);
        storeUnread(chatId, c.peer, 60, c.unread);
        if (!c.draft.isEmpty()) {
            ZantoChatDraft draft;
            draft.chatId = chatId;
            draft.draft = c.draft;
            ASSERT_TRUE(
                ZantoChatDraftDataMng::sharedChatDraftDataMng()->saveDraft(ZantoRuntimeState::qevUserId(), draft));
        }

        ZantoChatViewController *chat = push(u"qevSingleChat"_s, c.peer, c.peer);
        ASSERT_TRUE(waitUntil([&] { return chat->unreadDivider() && rowIndex(chat, c.peer + u"-059"_s) >= 0; },
                              30000));
        ASSERT_TRUE(waitUntil([chat] { return chat->inputBoxView() && chat->inputBoxView()->isVisible(); }, 30000));
        ASSERT_TRUE(waitUntil([chat] { return chat->pendingRowLayouts() == 0; }, 30000));
        QCoreApplication::processEvents();
        EXPECT_EQ(chat->inputBoxView()->msgTextView()->plainText(), c.draft);

        ZantoPlatform::TableView *table = chat->chatTableView();
        const ZantoChatCellDataList &rows = chat->resultList();
        const qint64 divider = rows.indexOf(chat->unreadDivider());
        ASSERT_GE(divider, 0);
        EXPECT_TRUE(waitUntil(
            [&] { return std::abs(table->rectForRow({0, int(divider)}).top() - table->contentOffset().y()) < 1; },
            30000))
            << "the divider at the top";
        EXPECT_FALSE(inSight(table, rows.size() - 1));

        auto *badge = qobject_cast<ZantoChatNewMsgBadge *>(chat->newMsgView());
        ASSERT_TRUE(badge);
        EXPECT_TRUE(waitUntil([&] { return badge->isVisible() && badge->text() == QString::number(unreadBelow(chat)); },
                              30000))
            << badge->text().toStdString() << " shown, " << unreadBelow(chat) << " below";
        EXPECT_GT(unreadBelow(chat), 3);

        if (c.tapBadge) {
            clickThroughWindow(badge);
        } else {
            // Read down to the newest message, a screen at a time.
            while (table->contentOffset().y() < table->maximumContentOffsetY() - 1) {
                table->setContentOffset(QPointF(
                    0, qMin(table->maximumContentOffsetY(), table->contentOffset().y() + table->height())));
                QCoreApplication::processEvents();
            }
        }
        EXPECT_TRUE(waitUntil([&] { return inSight(table, rows.size() - 1); }, 30000));
        EXPECT_TRUE(waitUntil([&] { return !badge->isVisible(); }, 30000)) << badge->text().toStdString();
        hostNav->popViewController(false);
        QCoreApplication::processEvents();
    }
}
