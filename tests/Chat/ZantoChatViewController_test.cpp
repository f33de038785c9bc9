// The conversation screen against the local platform: opening, paging back
// through the store, sending every kind (socket and HTTP) with its status,
// failures and resend, and what arrives while the screen is open.
#include "ChatScreenFixture.h"
#include "IntegrationSupport.h"
#include "PlatformUI/UiTestSupport.h"

#include "Chat/Emoji/EmotionPageView.h"
#include "Messages/Rows/ZantoChatBubbleView.h"
#include "Messages/Rows/ZantoChatTableViewCell.h"
#include "Chat/ZantoChatNewMsgBadge.h"
#include "Chat/ZantoChatViewController.h"
#include "ChatList/ZantoChatListViewController.h"
#include "Core/ZantoCommonUtil.h"
#include "Engine/ZantoEngineNotifications.h"
#include "Network/ZantoNetworkNotifications.h"
#include "Engine/ZantoSDKAPI.h"
#include "Platform/UIKit/BarButtonItem.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/EditMenu.h"
#include "Platform/UIKit/NavigationItem.h"
#include "Platform/UIKit/TableView.h"
#include "Routes/ZantoPageRouter.h"
#include "Core/ZantoFileUtil.h"
#include "Core/ZantoRuntimeState.h"
#include "Databases/ZantoChatListDataMng.h"
#include "Databases/ZantoMessageDataMng.h"
#include "Databases/ZantoSessionDataMng.h"
#include "Engine/ZantoSocketServer.h"
#include "Engine/ZantoSoundUtil.h"
#include "Platform/ApplicationState.h"
#include "Platform/SystemSound.h"
#include "Chat/Input/ChatSelectionView.h"
#include "Messages/Text/ZantoTextView.h"
#include "Platform/UIKit/AlertController.h"
#include "Platform/UIKit/MediaPicker.h"
#include "Platform/UIKit/NavigationBar.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/Window.h"
#include "Widgets/ZantoAvatarView.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimeZone>
#include <QtGui/QPainter>
#include <QtGui/QWheelEvent>
#include <QtGui/QWindow>
#include <QtTest/QSpontaneKeyEvent>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QPushButton>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::ViewController;

namespace {

// Stands in for the system pickers: answers with what the test set.
struct ScriptedPicker : ZantoPlatform::MediaPicker
{
    // The images every pick returns, in order. pickImages hands back at most maxCount of them from
    // the front; a count past the end yields the whole list.
    QList<QImage> album;
    // The address pickDocument hands back unchanged, so a test sets it to a local file URL before
    // the attachment panel's document item is tapped.
    QUrl document;
    void pickImages(QWidget *, int maxCount, QObject *, ImagesPicked done) override { done(album.mid(0, maxCount)); }
    // QList::value gives a null QImage when the album is empty, so a capture from an empty album
    // answers with no picture rather than failing.
    void captureImage(QWidget *, QObject *, ImagePicked done) override { done(album.value(0)); }
    void pickDocument(QWidget *, QObject *, DocumentPicked done) override { done(document); }
};

// Hears every sound and finishes it at once, so that a sound that should
// have been silenced shows up instead of being hidden behind one still playing.
struct HeardSounds : ZantoPlatform::SystemSound
{
    // Every sound request in the order it came, as "play <name>", "alert <name>" or "vibrate";
    // tests clear it between steps and compare the whole list.
    QStringList heard;
    // Maps each id handed out by registerSound to its file name, so the log shows which file was
    // asked for instead of a bare id.
    QHash<SoundId, QString> files;
    SoundId registerSound(const QString &fileName) override
    {
        // Ids count up from one past 0x30000 by the number already registered: the first file gets
        // 0x30000 + 1, the second 0x30000 + 2. Nothing is ever removed, so no id is handed out
        // twice.
        const SoundId id = 0x30000 + SoundId(files.size()) + 1;
        files.insert(id, fileName);
        return id;
    }
    // Disposing does nothing, so an id stays resolvable to its file name after the engine lets it
    // go.
    void disposeSound(SoundId) override {}
    // Finishes at once through hear, so the next sound never waits behind this one.
    void play(SoundId id, Completion done) override { hear(u"play "_s + name(id), std::move(done)); }
    void playAlert(SoundId id, Completion done) override { hear(u"alert "_s + name(id), std::move(done)); }
    void vibrate(Completion done) override { hear(u"vibrate"_s, std::move(done)); }
    // An id not handed out by registerSound shows as its decimal number; that is why a sound the
    // engine plays by a fixed id appears in the log as "play 1002".
    QString name(SoundId id) const { return files.value(id, QString::number(id)); }
    // Logs before calling the completion, so any sound the completion itself starts is logged
    // after this one.
    void hear(const QString &what, Completion done)
    {
        heard.append(what);
        // A caller may pass an empty completion; it is only called when set.
        if (done)
            done();
    }
};

// Blocking GET of an address on the local platform. It pumps events through waitUntil for up to
// ten seconds and returns whatever body the reply holds by then.
QByteArray fetch(const QString &url)
{
    QNetworkAccessManager nam;
    // The reply is declared after the manager, so it is destroyed first when the function returns.
    std::unique_ptr<QNetworkReply> reply(nam.get(QNetworkRequest(QUrl(url))));
    waitUntil([&reply] { return reply->isFinished(); }, 10000);
    return reply->readAll();
}

// Fixture for the conversation screen tests: login, pushing screens, the control channel and store
// lookups come from ChatScreenFixture.
class ChatScreenTest : public ChatFixture::ChatScreenFixture
{
protected:
    // The facade presents a navigation controller on the host screen; this returns its top screen
    // as a chat screen, or nullptr when nothing is presented or the top is another kind.
    ZantoChatViewController *presentedChat() const
    {
        auto *nav = qobject_cast<ZantoPlatform::NavigationController *>(hostScreen->presentedViewController());
        return nav ? qobject_cast<ZantoChatViewController *>(nav->topViewController()) : nullptr;
    }

    // The data of the bottom row, which is the newest message after a send; nullptr when the
    // screen has no rows.
    static ZantoChatMsgDataPtr lastMessage(const ZantoChatViewController *chat)
    {
        return chat->resultList().isEmpty() ? nullptr : chat->resultList().last()->data;
    }

    // getMsgDataIndexByMsgId gives a row index into resultList, not into msgDataList; a negative
    // index means no row carries that id.
    static ZantoChatMsgDataPtr findRow(const ZantoChatViewController *chat, const QString &msgId)
    {
        const qint64 index = chat->getMsgDataIndexByMsgId(msgId);
        return index < 0 ? nullptr : chat->resultList().at(index)->data;
    }

    // The stored record's message body; text that is not a JSON object parses to an empty object,
    // so lookups on it yield empty values.
    static QJsonObject body(const ZantoMessageDataPtr &message)
    {
        return QJsonDocument::fromJson(message->extJson.toUtf8()).object();
    }

    // A stored text message of the own user's conversation with `peer`.
    static ZantoMessageDataPtr textMessage(const QString &chatId, const QString &peer, const QString &msgId,
                                           const QDateTime &sent, bool own, const QString &text)
    {
        const QString me = ZantoRuntimeState::qevUserId();
        auto m = std::make_shared<ZantoMessageData>();
        m->userId = me;
        m->msgId = msgId;
        m->chatId = chatId;
        m->sendObjId = own ? me : peer;
        m->sendTime = sent;
        m->status = 1;
        m->receiveId = own ? peer : me;
        m->extJson = QString::fromUtf8(
            QJsonDocument(QJsonObject{{u"msgType"_s, 1}, {u"msgText"_s, text}}).toJson(QJsonDocument::Compact));
        return m;
    }
};

} // namespace

// Opening a single chat through the facade clears its list row's unread and mention fields, takes
// those counts out of the session, and keeps the mention ids for the jump button.
TEST_F(ChatScreenTest, OpensThroughTheFacadeAndClearsUnreadCounts)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    const QString own = ZantoRuntimeState::qevUserId();
    const QString chatId = singleChatId(u"qev1002"_s);

    // A conversation with unread messages (two of them mention the user) in
    // a session that counts them and one more.
    auto listRow = std::make_shared<ZantoChatListData>();
    // Session type 5 is the one the conversation's session id is derived from below, so the unread
    // count taken out here comes out of that session.
    listRow->qevUserId = own;
    listRow->sessionType = 5;
    listRow->chatId = chatId;
    listRow->tagCode = u"qevSingleChat"_s;
    listRow->toQevUserId = u"qev1002"_s;
    listRow->chatTitle = u"李四"_s;
    listRow->lastMsgStatus = 1;
    listRow->lastMsgTime = QDateTime::currentDateTime();
    // Three unread here against four in the session: after opening, the session keeps 4 - 3 = 1.
    listRow->newMsgNum = 3;
    // The empty entry between the two commas is dropped when the screen reads the ids, so only two
    // mentions come through.
    listRow->atMessageId = u"m1,,m2"_s;
    ASSERT_TRUE(ZantoChatListDataMng::sharedChatListDataMng()->addChatList(listRow));
    const QString sessionId = ZantoSessionDataMng::getSessionId(own, 5);
    // The session may already exist from login; only a missing one is added before its count is
    // set.
    if (!ZantoSessionDataMng::sharedSessionDataMng()->getSession(own, sessionId)) {
        auto s = std::make_shared<ZantoSessionData>();
        s->qevUserId = own;
        s->sessionId = sessionId;
        s->sessionType = 5;
        ASSERT_TRUE(ZantoSessionDataMng::sharedSessionDataMng()->addSession(s));
    }
    // The session counts this conversation's three unread messages and one from elsewhere.
    ASSERT_TRUE(ZantoSessionDataMng::sharedSessionDataMng()->modifySessionMsgNum(own, sessionId, 4, false));

    openHost();
    // An empty last argument; the facade alone decides how the screen is shown, and presentedChat
    // finds it on the host.
    ZantoSDKAPI::gotoSingleChatPageToQevUserId(hostScreen, u"qev1002"_s, u"李四"_s, QString());
    ZantoChatViewController *chat = presentedChat();
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->tagCode(), u"qevSingleChat"_s);
    EXPECT_EQ(chat->chatId(), chatId);
    EXPECT_EQ(chat->shownTitle(), u"李四"_s);
    EXPECT_EQ(chat->sendName(), ZantoSocketServer::sharedSocketServer()->nickName());
    // Nothing was stored for this conversation, so the screen opens without a single row.
    EXPECT_TRUE(chat->resultList().isEmpty());

    const ZantoChatListDataPtr cleared = row(chatId);
    EXPECT_EQ(cleared->newMsgNum, 0);
    EXPECT_TRUE(cleared->atMessageId.isEmpty());
    // The conversation's three unread leave the session, which keeps the one from elsewhere.
    EXPECT_EQ(ZantoSessionDataMng::sharedSessionDataMng()->getSession(own, sessionId)->newMsgNum, 1);
    // The order of the stored list is kept and the empty entry is gone.
    EXPECT_EQ(chat->atMessageIds(), (QStringList{u"m1"_s, u"m2"_s}));
    ASSERT_TRUE(chat->atButton());
    EXPECT_FALSE(chat->atButton()->isHidden());
    // A one-to-one chat may write at once.
    EXPECT_TRUE(waitUntil([chat] { return chat->inputBoxView() && !chat->inputBoxView()->isHidden(); }));

    // A group opened the same way replaces the presented screen; its send name is the group's
    // name, not the user's nickname.
    ZantoSDKAPI::gotoGroupChatPageQevGroupId(hostScreen, u"g2001"_s, u"研发群"_s, QString());
    ZantoChatViewController *group = presentedChat();
    ASSERT_TRUE(group);
    EXPECT_TRUE(group->isQEVGroup());
    EXPECT_EQ(group->chatId(), groupChatId(u"g2001"_s));
    EXPECT_EQ(group->sendName(), u"研发群"_s);
    // The panel shows once the platform answered the rights.
    EXPECT_TRUE(waitUntil([group] { return group->inputBoxView() && !group->inputBoxView()->isHidden(); }, 10000));
}

// A thousand stored messages are read back twenty at a time; each page adds its time rows by the
// 180-second rule and every row is laid out once.
TEST_F(ChatScreenTest, PagesBackThroughAThousandStoredMessagesWithTimeRows)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    const QString chatId = singleChatId(u"qev1002"_s);

    // A time row comes before a message more than 180 s after the last time
    // row; exactly 180 s after it shares that row.
    constexpr int kCount = 1000;
    QList<std::pair<ZantoMessageDataPtr, QStringList>> batch;
    QList<QDateTime> times;
    QDateTime t = QDateTime::currentDateTime().addDays(-30);
    for (int i = 0; i < kCount; ++i) {
        // Gaps repeat every seven messages: 181 s before each multiple of seven, 120 s before the
        // fourth of the seven, 30 s otherwise. From a time row at i = 0, i = 3 comes exactly 180 s
        // later and shares it, i = 4 at 210 s opens a new one; so each seven messages get two time
        // rows.
        t = t.addSecs(i % 7 == 0 ? 181 : (i % 7 == 3 ? 120 : 30));
        times.append(t);
        // Ids are zero-padded to four digits so that the last one is "page-0999"; odd messages are
        // the user's own, even ones the peer's.
        batch.append({textMessage(chatId, u"qev1002"_s, u"page-%1"_s.arg(i, 4, 10, QLatin1Char('0')), t, i % 2,
                                  u"第%1条 😀"_s.arg(i)),
                      {u"qevSingleChat"_s}});
    }
    // The store returns an optional; a value means the whole batch went in.
    ASSERT_TRUE(ZantoMessageDataMng::shareMessageDataMng()->insertReceivedMessages(batch).has_value());
    // Counts the time rows the screen should make for the messages from `from` to the newest: the
    // first message always gets one, and a later one only when it is more than 180 s after the
    // last row's time.
    const auto expectedTimeRows = [&times](int from) {
        int rows = 1;
        QDateTime shown = times[from];
        for (int i = from + 1; i < times.size(); ++i) {
            // Strictly more than 180 s: a message exactly 180 s after the shown time joins that
            // row, as the opening comment of this test says.
            if (shown.msecsTo(times[i]) > 180 * 1000) {
                ++rows;
                shown = times[i];
            }
        }
        return rows;
    };

    // The opening page is the twenty newest messages, 980 to 999.
    ZantoChatViewController *chat = push(u"qevSingleChat"_s, u"qev1002"_s, u"李四"_s);
    ASSERT_EQ(chat->msgDataList().size(), 20);
    // Twenty messages plus the time rows that the rule gives for those twenty.
    EXPECT_EQ(chat->resultList().size(), 20 + expectedTimeRows(kCount - 20));
    // The top row is a time row (msgType -1) and carries the first-row flag.
    EXPECT_EQ(chat->resultList().first()->data->msgType, -1);
    EXPECT_TRUE(chat->resultList().first()->isFisrtCellData);
    EXPECT_EQ(lastMessage(chat)->msgId, u"page-0999"_s);
    EXPECT_FALSE(chat->headerHidden());

    // Fifty pages of twenty hold the thousand; sixty pulls leave room without letting a pull that
    // adds nothing loop forever.
    int pulls = 0;
    while (chat->msgDataList().size() < kCount && pulls++ < 60)
        chat->refreshNewData();
    ASSERT_EQ(chat->msgDataList().size(), kCount);
    // The platform chat keeps its header until a pull finds nothing older.
    chat->refreshNewData();
    EXPECT_TRUE(chat->headerHidden());

    const ZantoChatCellDataList &rows = chat->resultList();
    // Every message once, plus the time rows the rule gives over the whole conversation, so no
    // seam between pages adds or drops a time row.
    ASSERT_EQ(rows.size(), kCount + expectedTimeRows(0));
    EXPECT_TRUE(rows.first()->isFisrtCellData);
    QDateTime previous;
    int firstRows = 0;
    // Each row has a laid-out height, exactly one row carries the first-row flag, and times never
    // go backwards from top to bottom.
    for (const ZantoChatCellDataPtr &cell : rows) {
        EXPECT_GT(cell->cellHeight, 0);
        firstRows += cell->isFisrtCellData ? 1 : 0;
        if (previous.isValid())
            EXPECT_LE(previous, cell->data->msgTime);
        previous = cell->data->msgTime;
    }
    EXPECT_EQ(firstRows, 1);
    EXPECT_EQ(rows.last()->data->msgId, u"page-0999"_s);
    // Rows are laid out once per message; each page adds at most its own
    // rows and the two time rows at its seam.
    EXPECT_LE(chat->layoutCount(), rows.size() + 2 * 51);
}

// Scrolling back through a long conversation keeps a bounded window of
// loaded messages: pages far below the reader are dropped, and read again as
// the reader scrolls forward, the rows on screen staying where they are while
// the oldest ones go.
TEST_F(ChatScreenTest, ScrollingBackKeepsABoundedWindowAndScrollingForwardReadsItAgain)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    const QString chatId = singleChatId(u"qev1002"_s);
    // Three thousand messages: enough that the screen must drop pages to stay inside its bound.
    constexpr int kCount = 3000;
    // What the screen may hold: its bound and a page on top of it.
    constexpr int kMostLoaded = 1200 + 200;
    QList<std::pair<ZantoMessageDataPtr, QStringList>> batch;
    QDateTime t = QDateTime::currentDateTime().addDays(-30);
    for (int i = 0; i < kCount; ++i) {
        // Pairs of messages share a time: a page's edge may fall between them.
        t = t.addSecs(i % 2 ? 0 : 200);
        // Own messages are those whose index is not a multiple of three; the tag differs from the
        // platform chat of other tests, and this screen opens with 200 messages.
        batch.append({textMessage(chatId, u"qev1002"_s, u"w-%1"_s.arg(i, 4, 10, QLatin1Char('0')), t, i % 3,
                                  u"第%1条"_s.arg(i)),
                      {u"singleChat"_s}});
    }
    ASSERT_TRUE(ZantoMessageDataMng::shareMessageDataMng()->insertReceivedMessages(batch).has_value());

    ZantoChatViewController *chat = push(u"singleChat"_s, u"qev1002"_s, u"李四"_s);
    ZantoPlatform::TableView *table = chat->chatTableView();
    ASSERT_TRUE(table);
    ASSERT_TRUE(waitUntil([&] { return table->isVisible() && !table->isLoadPending(); }));
    // Not twenty: this kind of chat loads a page of 200 on opening.
    ASSERT_EQ(chat->msgDataList().size(), 200);

    // The wheel, turned over the list (a wheel event goes where the pointer
    // is: the list's viewport).
    QWidget *viewport = table->viewport();
    // Sends one vertical wheel event straight to the viewport; 120 units is one notch, a positive
    // value turns toward older rows and a negative one toward newer rows.
    const auto wheel = [viewport](int units) {
        const QPointF at = viewport->rect().center();
        QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, units), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewport, &event);
    };
    // Ids of the message rows in screen order, skipping time rows (msgType -1) and rows without
    // data.
    const auto msgIds = [chat] {
        QStringList ids;
        for (const ZantoChatCellDataPtr &cell : chat->resultList()) {
            if (cell->data && cell->data->msgType != -1)
                ids.append(cell->data->msgId);
        }
        return ids;
    };
    // Loaded messages are consecutive, oldest first.
    const auto consecutive = [&] {
        const QStringList ids = msgIds();
        for (qsizetype i = 1; i < ids.size(); ++i) {
            if (ids.at(i).mid(2).toInt() != ids.at(i - 1).mid(2).toInt() + 1)
                return false;
        }
        return !ids.isEmpty() && ids.size() == chat->msgDataList().size();
    };

    // Back to the oldest message: up to the top, then a pull for the page
    // before it.
    int pulls = 0;
    // Each round scrolls to the top and asks for the page before it; forty rounds are far more
    // than fifteen pages of 200 need, and the header hides once nothing older is left.
    while (!chat->headerHidden() && pulls++ < 40) {
        // Up to the top of what is loaded, one notch at a time, with a cap of a thousand notches.
        for (int turns = 0; table->contentOffset().y() > table->minimumContentOffsetY() && turns < 1000; ++turns)
            wheel(120);
        // msgDataList holds the newest first, so its last entry is the oldest loaded message.
        const QString oldest = chat->msgDataList().constLast()->msgId;
        // Four notches more at the top are what ask for the older page.
        wheel(480);
        // Done when the oldest loaded message changed or nothing older exists; ten seconds for the
        // store to answer.
        ASSERT_TRUE(waitUntil([&] { return chat->msgDataList().constLast()->msgId != oldest || chat->headerHidden(); },
                              10000));
        EXPECT_LE(chat->msgDataList().size(), kMostLoaded);
        EXPECT_TRUE(consecutive());
    }
    // The very first message is loaded, so the whole way back was read.
    ASSERT_EQ(chat->msgDataList().constLast()->msgId, u"w-0000"_s);
    // Newer pages were dropped on the way back and wait to be read again.
    EXPECT_TRUE(chat->newerPending());
    // At most one time row per message, so never more than twice the bound in rows.
    EXPECT_LE(chat->resultList().size(), 2 * kMostLoaded);
    // rowsOf comes from the fixture; the newest message has no row while its page is dropped.
    EXPECT_EQ(rowsOf(chat, u"w-2999"_s), 0);

    // And forward to the newest: the pages dropped come back.
    bool shiftedSteady = false;
    // Runs until no newer page is pending and the list is at its bottom (within a point), with a
    // cap of 5000 rounds.
    for (int turns = 0; turns < 5000 && (chat->newerPending() || table->contentOffset().y() < table->maximumContentOffsetY() - 1); ++turns) {
        // Six notches toward newer rows per round.
        wheel(-720);
        // The row on top of the screen, before the next page (and the
        // oldest rows dropped with it) comes.
        const std::optional<ZantoPlatform::IndexPath> top = table->indexPathForRow(table->contentOffset() + QPointF(1, 1));
        ASSERT_TRUE(top);
        const ZantoChatCellDataPtr topRow = chat->resultList().at(top->row);
        // Its top relative to the screen, not to the content, since dropping rows above it moves
        // the content.
        const double topOnScreen = table->rectForRow(*top).top() - table->contentOffset().y();
        const QString oldest = chat->msgDataList().constLast()->msgId;
        const QString newest = chat->msgDataList().constFirst()->msgId;
        // Lets a page that was asked for land, and any rows above be dropped with it.
        QCoreApplication::processEvents();
        // The oldest message changed, so rows went from above; the same row object must still show
        // at the same height, within a point.
        if (chat->msgDataList().constLast()->msgId != oldest) {
            // Rows went from above: the one on top stays where it was.
            const qsizetype now = chat->resultList().indexOf(topRow);
            ASSERT_GE(now, 0);
            EXPECT_NEAR(table->rectForRow({0, int(now)}).top() - table->contentOffset().y(), topOnScreen, 1);
            shiftedSteady = true;
        }
        // A newer page came.
        if (chat->msgDataList().constFirst()->msgId != newest) {
            EXPECT_LE(chat->msgDataList().size(), kMostLoaded);
            ASSERT_TRUE(consecutive());
        }
    }
    // Without rows dropped from above at least once, the steady-place check never ran and the
    // bound was never tested going forward.
    EXPECT_TRUE(shiftedSteady) << "the oldest rows were never dropped";
    EXPECT_FALSE(chat->newerPending());
    EXPECT_EQ(chat->msgDataList().constFirst()->msgId, u"w-2999"_s);
    // Reaching the newest dropped the oldest pages, so the header shows again for reading back.
    EXPECT_FALSE(chat->headerHidden()) << "older pages can be read again";
}

// The wheel turned without a pause, notch after notch through the window:
// rows are in view after every notch, and the reader moves back through
// older pages while the wheel turns (they are read ahead, not only once it
// stops at the top). In a group the rows are made again for each page: the
// ones on screen stay where they show.
TEST_F(ChatScreenTest, AWheelTurnedWithoutAPauseKeepsRowsInViewAndMovesBack)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    const QString own = ZantoRuntimeState::qevUserId();
    const struct
    {
        const char *name;
        QString tag;
        QString peerOrGroup;
        QString chatId;
    } cases[] = {
        {"a platform single chat", u"qevSingleChat"_s, u"qev1002"_s, singleChatId(u"qev1002"_s)},
        {"a group", u"groupChat"_s, u"g2001"_s, groupChatId(u"g2001"_s)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Two thousand messages per case, with ids prefixed by the case's tag so that the two
        // cases never share an id.
        constexpr int kCount = 2000;
        QList<std::pair<ZantoMessageDataPtr, QStringList>> batch;
        QDateTime t = QDateTime::currentDateTime().addDays(-30);
        for (int i = 0; i < kCount; ++i) {
            // Every fifth message starts 400 s after the one before it, the others 30 s, so a time
            // row comes with each fifth message.
            t = t.addSecs(i % 5 ? 30 : 400);
            auto m = textMessage(c.chatId, u"qev1002"_s, u"%1-%2"_s.arg(c.tag).arg(i, 4, 10, QLatin1Char('0')), t,
                                 i % 2, u"第%1条"_s.arg(i));
            // Group records are addressed to the group, not to the user.
            if (c.tag == u"groupChat"_s)
                m->receiveId = c.peerOrGroup;
            batch.append({m, {c.tag}});
        }
        ASSERT_TRUE(ZantoMessageDataMng::shareMessageDataMng()->insertReceivedMessages(batch).has_value());

        ZantoChatViewController *chat = push(c.tag, c.peerOrGroup, u"李四"_s);
        ZantoPlatform::TableView *table = chat->chatTableView();
        ASSERT_TRUE(table);
        // Waits for the table to show with no load pending and a first page of at least twenty
        // messages with rows.
        ASSERT_TRUE(waitUntil([&] {
            return table->isVisible() && !table->isLoadPending() && chat->msgDataList().size() >= 20
                   && !chat->resultList().isEmpty();
        }));
        // The number in the last four characters of the oldest loaded id; it falls as older pages
        // come in.
        const auto oldestLoaded = [chat] { return chat->msgDataList().constLast()->msgId.right(4).toInt(); };
        const int oldestAtOpen = oldestLoaded();

        QWidget *viewport = table->viewport();
        QWidget *top = viewport->window();
        // The top-level's QWindow receives the events below, as the window system's events would.
        QWindow *handle = top->windowHandle();
        ASSERT_TRUE(handle);
        const QPointF center = viewport->rect().center();
        // The pointer position in the top-level's coordinates, which is what an event given to the
        // window carries.
        const QPointF at = viewport->mapTo(top, center);
        // A row shows inside the list's viewport (not pushed out of it).
        const auto rowsInView = [&] {
            for (ZantoPlatform::TableViewCell *cell : table->visibleCells()) {
                const QRect shown(cell->mapTo(viewport, QPoint(0, 0)), cell->size());
                if (cell->isVisible() && shown.intersects(viewport->rect()))
                    return true;
            }
            return false;
        };
        // Where a row shows in the viewport (a pull moves the rows down).
        const auto shownAt = [&](int i) {
            // A row's top on screen: its content position less the scroll, plus the pull's offset
            // while the header is pulled down.
            return table->rectForRow({0, i}).top() - table->contentOffset().y() + table->pullOffset();
        };
        // The first message row from the top of the screen, and where it
        // shows (time rows may be made anew as rows come in above them).
        const auto onTop = [&] {
            const std::optional<ZantoPlatform::IndexPath> row =
                table->indexPathForRow(table->contentOffset() + QPointF(1, 1));
            for (int i = row ? row->row : int(chat->resultList().size()); i < chat->resultList().size(); ++i) {
                const ZantoChatCellDataPtr &cell = chat->resultList().at(i);
                if (cell->data && cell->data->msgType != -1)
                    return std::make_pair(cell, shownAt(i));
            }
            return std::make_pair(ZantoChatCellDataPtr(), 0.0);
        };
        // The wheel turns on, a notch per turn of the loop, until five pages
        // older than the opened one came in: some 400 notches of 60 points
        // on a quiet machine. A loaded one reads the pages later, so the
        // wheel turns for longer; a wheel that reads nothing while it turns
        // never gets there.
        const int target = oldestAtOpen - 5 * 20;
        // Two minutes at most, so a wheel that never reads older pages ends the loop instead of
        // hanging the test.
        QDeadlineTimer ceiling(120000);
        for (int notch = 0; oldestLoaded() > target && !ceiling.hasExpired(); ++notch) {
            // As the window system hands a notch over: to the window, from
            // the widget under the pointer up to the list.
            QWheelEvent event(at, viewport->mapToGlobal(center), QPoint(), QPoint(0, 120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            // Marked as spontaneous so that Qt treats it as coming from the window system and
            // hands it to the widget under the pointer.
            QSpontaneKeyEvent::setSpontaneous(&event);
            qApp->notify(handle, &event);
            // One turn of the loop, as between the notches of a turning
            // wheel; an older page that comes in it leaves the rows on
            // screen where they were.
            const auto before = onTop();
            const int oldest = oldestLoaded();
            QCoreApplication::processEvents();
            ASSERT_TRUE(rowsInView()) << "nothing in view after notch " << notch;
            // Only when an older page came and there was a row to follow.
            if (oldestLoaded() != oldest && before.first) {
                const qsizetype now = chat->resultList().indexOf(before.first);
                ASSERT_GE(now, 0);
                // Within a point of where it showed before the page came.
                EXPECT_NEAR(shownAt(int(now)), before.second, 1);
            }
        }
        EXPECT_LE(oldestLoaded(), target);
        // The bound of 1200 plus one page of twenty that may have landed before the oldest were
        // dropped.
        EXPECT_LE(chat->msgDataList().size(), 1200 + 20);
        // Closes the screen so that the next case opens its own.
        hostNav->popViewController(false);
        QCoreApplication::processEvents();
    }
}

// A text goes over the socket and shows sending until acknowledged; a picture, a voice and a
// document in a group each go over HTTP with their upload.
TEST_F(ChatScreenTest, SendsTextOverTheSocketAndEveryKindOverHttp)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    ZantoChatViewController *single = push(u"singleChat"_s, u"qev1002"_s, u"李四"_s);

    // Emoji, spaces and a link, so that the stored body and the list row must keep the text
    // exactly.
    const QString text = u"你好😀 看看 https://example.com/a?b=1"_s;
    single->inputBoxViewWithText(QString(), text);
    ZantoChatMsgDataPtr echo = lastMessage(single);
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->msgText, text);
    // The echo shows as sending at once, and the store holds it with the same status before any
    // answer.
    EXPECT_EQ(echo->status, 0);
    const QString textId = echo->msgId;
    ASSERT_TRUE(stored(textId));
    EXPECT_EQ(stored(textId)->status, 0);
    // Only the socket's acknowledgement turns it to sent, in the row and in the store alike.
    ASSERT_TRUE(waitUntil([&] { return echo->status == 1; }, 10000)) << "socket acknowledgement";
    EXPECT_EQ(stored(textId)->status, 1);
    EXPECT_EQ(body(stored(textId)).value(u"msgText"_s).toString(), text);
    const ZantoChatListDataPtr listRow = row(single->chatId());
    ASSERT_TRUE(listRow);
    // The list row shows the text and the sent status once it is acknowledged.
    EXPECT_EQ(listRow->lastMsg, text);
    EXPECT_EQ(listRow->lastMsgStatus, 1);

    ZantoChatViewController *group = push(u"groupChat"_s, u"g2001"_s, u"研发群"_s);
    // Counted before the three sends, so that only those three are compared at the end.
    const int before = control->requestCount(u"/msg/groupMsgSend.htm"_s);

    QImage picture(640, 480, QImage::Format_RGB32);
    picture.fill(QColor(u"#3a7bd5"_s));
    group->inputBoxViewWithImage(QString(), picture);
    // The picture's row may come later than the call, so the test waits for it.
    ASSERT_TRUE(waitUntil([&] { return lastMessage(group) && lastMessage(group)->msgType == 2; }, 10000));
    const ZantoChatMsgDataPtr pic = lastMessage(group);
    EXPECT_FALSE(pic->picsTip.isEmpty());

    // Recordings and picked documents live in the user's "chat" folder.
    const QString chatDir = ZantoFileUtil::getAbsoluteDir(u"chat"_s);
    const QString amrPath = chatDir + u"/voice.amr"_s;
    {
        QFile amr(amrPath);
        ASSERT_TRUE(amr.open(QIODevice::WriteOnly));
        // An AMR header followed by filler bytes; the content is never decoded in this test.
        amr.write(QByteArray("#!AMR\n") + QByteArray(32 * 10, '\x3c'));
    }
    group->inputBoxViewWithAudio(QString(), amrPath, 3);
    const ZantoChatMsgDataPtr voice = lastMessage(group);
    // A voice message is type 3 and starts as sending.
    EXPECT_EQ(voice->msgType, 3);
    EXPECT_EQ(voice->status, 0);

    const QString docPath = chatDir + u"/report.txt"_s;
    {
        QFile doc(docPath);
        ASSERT_TRUE(doc.open(QIODevice::WriteOnly));
        doc.write("quarterly numbers\n");
    }
    // "quarterly numbers\n" is 18 bytes, matching the size string passed along.
    group->inputBoxViewWithDoc(QString(), u"report.txt"_s, u"txt"_s, u"18.00B"_s, docPath);
    const ZantoChatMsgDataPtr doc = lastMessage(group);
    // A document message is type 5.
    EXPECT_EQ(doc->msgType, 5);
    EXPECT_EQ(doc->status, 0);

    // All three uploads and sends must finish within twenty seconds; the streamed statuses show
    // which one did not.
    ASSERT_TRUE(waitUntil([&] { return pic->status == 1 && voice->status == 1 && doc->status == 1; }, 20000))
        << pic->status << voice->status << doc->status;
    EXPECT_TRUE(pic->pic.startsWith(u"http"_s));
    EXPECT_TRUE(voice->sound.startsWith(u"http"_s));
    EXPECT_TRUE(doc->docUrl.startsWith(u"http"_s));
    // The row keeps the local path alongside the uploaded address.
    EXPECT_EQ(voice->localPath, amrPath);
    EXPECT_EQ(doc->localPath, docPath);
    // Each of the three goes out through exactly one group send.
    EXPECT_EQ(control->requestCount(u"/msg/groupMsgSend.htm"_s) - before, 3);
    // At least three uploads, since a picture may go up as more than one file.
    EXPECT_GE(control->httpState().value(u"uploads"_s).toArray().size(), 3);
    // The stored record keeps the address and the local copy.
    const ZantoMessageDataPtr storedVoice = stored(voice->msgId);
    ASSERT_TRUE(storedVoice);
    EXPECT_EQ(body(storedVoice).value(u"sound"_s).toString(), voice->sound);
    EXPECT_EQ(body(storedVoice).value(u"localPath"_s).toString(), amrPath);
    // The group's list row ends sent as well.
    EXPECT_EQ(row(group->chatId())->lastMsgStatus, 1);
}

// A refusal from the platform, a failed upload and a lost login each end with the message failed;
// a resend starts over as sending.
TEST_F(ChatScreenTest, AFailedSendEndsFailedAndResends)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    ZantoChatViewController *chat = push(u"qevSingleChat"_s, u"qev1002"_s, u"李四"_s);

    // Refused by the platform with a reason shown under the message.
    control->httpPost(u"/test/setReply"_s,
                      {{u"path"_s, u"/msg/sendSingleChatMessage.htm"_s},
                       {u"body"_s, QJsonObject{{u"success"_s, 0}, {u"errorCode"_s, 1}, {u"message"_s, u"对方拒收"_s}}},
                       {u"times"_s, 1}});
    chat->inputBoxViewWithText(QString(), u"第一次"_s);
    const ZantoChatMsgDataPtr text = lastMessage(chat);
    // Failed is status 2, and the platform's message text shows under the row.
    ASSERT_TRUE(waitUntil([&] { return text->status == 2; }, 10000));
    EXPECT_EQ(text->tipMsg, u"对方拒收"_s);
    EXPECT_EQ(stored(text->msgId)->status, 2);

    // The resend reuses the same row object, shows it as sending at once and keeps it at the
    // bottom.
    chat->resendChatMsg(text->msgId);
    EXPECT_EQ(text->status, 0);
    EXPECT_EQ(lastMessage(chat), text);
    ASSERT_TRUE(waitUntil([&] { return text->status == 1; }, 10000));

    // A failed upload fails the message; the resend uploads again.
    control->httpPost(u"/test/uploadFailures"_s, {{u"count"_s, 1}, {u"status"_s, 500}, {u"error"_s, u"broken"_s}});
    const QString docPath = ZantoFileUtil::getAbsoluteDir(u"chat"_s) + u"/a.txt"_s;
    {
        QFile f(docPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("a");
    }
    chat->inputBoxViewWithDoc(QString(), u"a.txt"_s, u"txt"_s, u"1.00B"_s, docPath);
    const ZantoChatMsgDataPtr doc = lastMessage(chat);
    ASSERT_TRUE(waitUntil([&] { return doc->status == 2; }, 10000));
    // After the failed upload the document's address is still the local path.
    EXPECT_EQ(doc->docUrl, docPath);
    chat->resendChatMsg(doc->msgId);
    ASSERT_TRUE(waitUntil([&] { return doc->status == 1; }, 10000));
    // The resend uploads again and the address becomes the upload store's.
    EXPECT_TRUE(doc->docUrl.startsWith(u"http"_s));

    // Not logged in (the server went away; a logout would close the
    // conversation): shown as sending, failed half a second later.
    ASSERT_TRUE(control->ok(u"server stop"_s));
    // The login flag must be down before the send, or the text would go out normally.
    ASSERT_TRUE(waitUntil([] { return !ZantoSocketServer::sharedSocketServer()->logined(); }));
    chat->inputBoxViewWithText(QString(), u"离线"_s);
    const ZantoChatMsgDataPtr offline = lastMessage(chat);
    EXPECT_EQ(offline->status, 0);
    // Shown as sending first and failed within five seconds; the store ends failed too.
    ASSERT_TRUE(waitUntil([&] { return offline->status == 2; }, 5000));
    EXPECT_EQ(stored(offline->msgId)->status, 2);
}

// While open, an incoming message shows without an unread count, a recall changes its row in
// place, and a group dissolved meanwhile says so and loses its list row.
TEST_F(ChatScreenTest, MessagesRecallsAndADissolvedGroupShowWhileOpen)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    ZantoChatViewController *chat = push(u"singleChat"_s, u"qev1002"_s, u"李四"_s);

    // chatFrom comes from the fixture and builds a platform message from qev1002 to the user; its
    // msgId is read back to find the row.
    const QJsonObject incoming = chatFrom(u"qev1002"_s, u"qev1001"_s, u"在吗？😀"_s);
    control->deliver(u"qev1001"_s, incoming);
    const QString incomingId = incoming.value(u"msgId"_s).toString();
    ASSERT_TRUE(waitUntil([&] { return findRow(chat, incomingId) != nullptr; }, 10000));
    const ZantoChatMsgDataPtr shown = findRow(chat, incomingId);
    // An incoming message is not the user's and shows its sender's nickname.
    EXPECT_FALSE(shown->isSender);
    EXPECT_EQ(shown->senderNickName, u"李四"_s);
    // Read while open: the conversation keeps no unread count.
    EXPECT_EQ(row(chat->chatId())->newMsgNum, 0);

    // A recall notice: specialType 1 names the recalled message in specialMsgId.
    control->deliver(u"qev1001"_s, chatFrom(u"qev1002"_s, u"qev1001"_s, QString(),
                                            {{u"specialType"_s, 1},
                                             {u"specialMsgId"_s, incomingId},
                                             {u"msgType"_s, 4},
                                             {u"detail"_s, u"李四撤回了一条消息"_s}}));
    // The row object found before the notice is flagged, not replaced.
    ASSERT_TRUE(waitUntil([&] { return shown->isCancelMessage; }, 10000));
    EXPECT_EQ(shown->msgTip, u"李四撤回了一条消息"_s);

    ZantoChatViewController *group = push(u"groupChat"_s, u"g2001"_s, u"研发群"_s);
    const int rowsBefore = int(group->resultList().size());
    // A group notice with dismissGroup set, sent under the group tag.
    control->deliver(u"qev1001"_s, chatFrom(u"qev1002"_s, u"g2001"_s, u"群已解散"_s,
                                            {{u"groupId"_s, u"g2001"_s}, {u"dismissGroup"_s, 1}, {u"msgType"_s, 4}},
                                            u"groupChat"_s));
    // An alert says the group is gone; ten seconds for the notice to arrive.
    ASSERT_TRUE(waitUntil([] { return !ZantoPlatform::AlertController::visibleAlerts().isEmpty(); }, 10000));
    ZantoPlatform::AlertController *alert = ZantoPlatform::AlertController::visibleAlerts().first();
    EXPECT_EQ(alert->title(), u"该群已解散"_s);
    // The notice adds at least one row to the group screen.
    EXPECT_TRUE(waitUntil([&] { return group->resultList().size() > rowsBefore; }, 10000));
    ASSERT_TRUE(alert->tapButton(u"我知道了"_s));
    // Once the alert is dismissed the group's list row is gone from the list.
    EXPECT_FALSE(row(group->chatId()));
}

// A group with twenty stored messages opens with its newest row in sight and the table ending
// above the input panel.
TEST_F(ChatScreenTest, OpensAGroupWithTheNewestRowClearOfTheInputPanel)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    const QString own = ZantoRuntimeState::qevUserId();
    QList<std::pair<ZantoMessageDataPtr, QStringList>> batch;
    QDateTime t = QDateTime::currentDateTime().addSecs(-3600);
    // Twenty messages thirty seconds apart, alternating between the peer and the user, an hour
    // ago.
    for (int i = 0; i < 20; ++i) {
        t = t.addSecs(30);
        auto m = std::make_shared<ZantoMessageData>();
        m->userId = own;
        m->msgId = u"fill-%1"_s.arg(i, 2, 10, QLatin1Char('0'));
        m->chatId = groupChatId(u"g2001"_s);
        m->sendObjId = i % 2 ? own : u"qev1002"_s;
        m->sendTime = t;
        m->status = 1;
        m->receiveId = u"g2001"_s;
        m->extJson = QString::fromUtf8(QJsonDocument(QJsonObject{{u"msgType"_s, 1}, {u"msgText"_s, u"第%1条"_s.arg(i)}})
                                           .toJson(QJsonDocument::Compact));
        batch.append({m, {u"groupChat"_s}});
    }
    ASSERT_TRUE(ZantoMessageDataMng::shareMessageDataMng()->insertReceivedMessages(batch).has_value());

    ZantoChatViewController *group = push(u"groupChat"_s, u"g2001"_s, u"研发群"_s);
    // The newest stored message is at the bottom.
    ASSERT_TRUE(waitUntil([group] { return lastMessage(group) && lastMessage(group)->msgId == u"fill-19"_s; }));
    // The panel appears only once the platform answered the rights, after
    // the first scroll to the newest row.
    ASSERT_TRUE(waitUntil([group] { return group->inputBoxView() && !group->inputBoxView()->isHidden(); }, 10000));
    ZantoPlatform::TableView *table = group->chatTableView();
    ASSERT_TRUE(table);
    const ZantoPlatform::IndexPath newest{0, int(group->resultList().size()) - 1};
    // Contains the newest row's rectangle within half a point above or below what shows.
    const auto newestInSight = [table, newest] {
        const QRectF visible(table->contentOffset(), QSizeF(table->size()));
        return visible.adjusted(0, -0.5, 0, 0.5).contains(table->rectForRow(newest));
    };
    EXPECT_TRUE(waitUntil(newestInSight, 3000));
    // The table's bottom edge is not below the panel's top, so the newest row is not hidden behind
    // it.
    EXPECT_LE(table->geometry().bottom(), group->inputBoxView()->geometry().top());
}

// Two pictures from the album and a document from outside the app each become a message; the
// document is copied into the chat folder, and all three end sent with their files on the upload
// store.
TEST_F(ChatScreenTest, PicturesAndADocumentPickedFromTheAttachmentPanelReachTheUploadStore)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    ZantoChatViewController *chat = push(u"singleChat"_s, u"qev1002"_s, u"李四"_s);
    ZantoInputBoxView *box = chat->inputBoxView();
    ASSERT_TRUE(box);

    // A folder outside the user's chat folder, so the document must be copied in.
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    // A space in the name and an uppercase extension, which the copy and the document type turn
    // lowercase.
    const QString source = outside.filePath(u"季度 报告.PDF"_s);
    const QByteArray docBytes = QByteArray("%PDF-1.4\n") + QByteArray(5000, 'x');
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(docBytes);
    }
    auto picker = std::make_unique<ScriptedPicker>();
    QImage red(400, 300, QImage::Format_RGB32);
    red.fill(Qt::red);
    QImage blue(300, 400, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    // A landscape picture first and a portrait one second, so that the order uploaded can be
    // checked by shape.
    picker->album = {red, blue};
    picker->document = QUrl::fromLocalFile(source);
    ZantoPlatform::MediaPicker::setInstance(std::move(picker));
    // Uploads counted before the picks, for the comparison at the end.
    const int uploadsBefore = int(control->httpState().value(u"uploads"_s).toArray().size());

    // Two pictures from the library: two messages in the order picked.
    box->insertButtonClick();
    ASSERT_EQ(box->inputContentType(), ZantoInputBoxView::ContentPanel);
    // The panel's album item runs the picker, which answers with both pictures.
    box->selectionViewBlock(ChatSelectionView::TagAlbum);
    // Two picture rows at the bottom, the last two rows of the screen.
    ASSERT_TRUE(waitUntil([&] { return chat->resultList().size() >= 2 && lastMessage(chat)->msgType == 2
                                       && chat->resultList().at(chat->resultList().size() - 2)->data->msgType == 2; },
                          10000));
    const ZantoChatMsgDataPtr first = chat->resultList().at(chat->resultList().size() - 2)->data;
    const ZantoChatMsgDataPtr second = lastMessage(chat);

    // Then a document: copied into the "chat" folder under the MD5 name.
    box->insertButtonClick();
    box->selectionViewBlock(ChatSelectionView::TagDoc);
    const ZantoChatMsgDataPtr doc = lastMessage(chat);
    ASSERT_EQ(doc->msgType, 5);
    // The copy is named by the MD5 of the source's file URL in full encoding, as lowercase hex,
    // with the extension lowercased.
    const QString copy = ZantoFileUtil::getAbsoluteDir(u"chat"_s) + u'/'
                         + QString::fromLatin1(QCryptographicHash::hash(QUrl::fromLocalFile(source)
                                                                            .toString(QUrl::FullyEncoded)
                                                                            .toUtf8(),
                                                                        QCryptographicHash::Md5)
                                                   .toHex())
                         + u".pdf"_s;
    EXPECT_EQ(doc->docUrl, copy);
    EXPECT_EQ(doc->docName, u"季度 报告.PDF"_s);
    // The type comes from the extension, lowercased; the name keeps its spaces and case.
    EXPECT_EQ(doc->docType, u"pdf"_s);
    {
        QFile f(copy);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // The copy holds the source's bytes exactly.
        EXPECT_EQ(f.readAll(), docBytes);
    }

    ASSERT_TRUE(waitUntil([&] { return first->status == 1 && second->status == 1 && doc->status == 1; }, 20000))
        << first->status << second->status << doc->status;
    EXPECT_EQ(doc->localPath, copy);
    // What the upload store serves is the document's bytes exactly.
    EXPECT_EQ(fetch(doc->docUrl), docBytes);
    for (const ZantoChatMsgDataPtr &pic : {first, second}) {
        EXPECT_TRUE(pic->pic.startsWith(u"http"_s));
        EXPECT_TRUE(QImage::fromData(fetch(pic->pic)).size().isValid()) << pic->pic.toStdString();
        EXPECT_EQ(stored(pic->msgId)->status, 1);
    }
    const QImage firstUp = QImage::fromData(fetch(first->pic));
    // The first message's upload is wider than tall, so the landscape picture went first as
    // picked.
    EXPECT_GT(firstUp.width(), firstUp.height()); // picked order kept
    EXPECT_EQ(stored(doc->msgId)->status, 1);
    // The stored body keeps the uploaded address under fileUrl.
    EXPECT_EQ(body(stored(doc->msgId)).value(u"fileUrl"_s).toString(), doc->docUrl);
    // Pictures go up in two sizes; the document once.
    EXPECT_GE(control->httpState().value(u"uploads"_s).toArray().size(), uploadsBefore + 3);
    // The list row ends sent.
    EXPECT_EQ(row(chat->chatId())->lastMsgStatus, 1);
}

// While a conversation is open the engine's general sound is silenced; a message elsewhere plays
// the general sound once, one here vibrates and plays the screen's own file, and after closing the
// general sound is back.
TEST_F(ChatScreenTest, AnOpenConversationSilencesTheGeneralSoundAndPlaysItsOwn)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    auto fake = std::make_unique<HeardSounds>();
    HeardSounds *sounds = fake.get();
    ZantoPlatform::SystemSound::setInstance(std::move(fake));
    // Puts the real sound back whatever way the test ends.
    auto restore = qScopeGuard([] { ZantoPlatform::SystemSound::setInstance(nullptr); });
    ZantoPlatform::ApplicationState *app = ZantoPlatform::ApplicationState::shared();
    const auto stateBefore = app->state();
    // The sounds are played only while the application is active; the guard puts the earlier state
    // back.
    app->setState(ZantoPlatform::ApplicationState::State::Active);
    auto restoreState = qScopeGuard([app, stateBefore] { app->setState(stateBefore); });
    // Called before the config is reset, so the sound util starts this test from a finished sound.
    ZantoSoundUtil::sharedInstance()->playFinished();
    // Both switches on (never set): general 1002, the open conversation
    // vibrates and plays its own file.
    ZantoSoundUtil::sharedInstance()->resetConfig();

    ZantoChatViewController *chat = push(u"singleChat"_s, u"qev1002"_s, u"李四"_s);
    // Opening the conversation stops the general sound.
    EXPECT_TRUE(ZantoSoundUtil::sharedInstance()->isStopPlay());

    // Another conversation: the screen's sound only, the general one silenced.
    const QJsonObject other = chatFrom(u"qev1003"_s, u"qev1001"_s, u"别的会话"_s);
    control->deliver(u"qev1001"_s, other);
    // Waits for both the other conversation's list row and the first sound.
    ASSERT_TRUE(waitUntil([&] { return row(singleChatId(u"qev1003"_s)) != nullptr && !sounds->heard.isEmpty(); },
                          10000));
    QCoreApplication::processEvents();
    // Exactly one sound: the general one, by its fixed id, which was never registered here and so
    // shows as a number.
    EXPECT_EQ(sounds->heard, QStringList{u"play 1002"_s});

    // The open conversation: its own sound.
    sounds->heard.clear();
    const QJsonObject here = chatFrom(u"qev1002"_s, u"qev1001"_s, u"这里"_s);
    control->deliver(u"qev1001"_s, here);
    ASSERT_TRUE(waitUntil([&] { return findRow(chat, here.value(u"msgId"_s).toString()) != nullptr; }, 10000));
    QCoreApplication::processEvents();
    // The open conversation vibrates first, then plays its own file.
    EXPECT_EQ(sounds->heard, (QStringList{u"vibrate"_s, u"play ReceivedMessage.caf"_s}));

    // Gone from view: the engine's general sound again, once.
    hostNav->popViewController(false);
    QCoreApplication::processEvents();
    EXPECT_FALSE(ZantoSoundUtil::sharedInstance()->isStopPlay());
    sounds->heard.clear();
    control->deliver(u"qev1001"_s, chatFrom(u"qev1003"_s, u"qev1001"_s, u"又一条"_s));
    ASSERT_TRUE(waitUntil([&] { return !sounds->heard.isEmpty(); }, 10000));
    QCoreApplication::processEvents();
    // Exactly once, not once from the engine and again from the closed screen.
    EXPECT_EQ(sounds->heard, QStringList{u"play 1002"_s});
}

// Mentions picked in a group's text box go with the text, in the stored body and in the request to
// the platform, and are cleared once it is sent.
TEST_F(ChatScreenTest, AGroupTextCarriesItsMentionsAndClearsThemAfterSending)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    ZantoChatViewController *group = push(u"groupChat"_s, u"g2001"_s, u"研发群"_s);
    ZantoInputBoxView *box = group->inputBoxView();
    ASSERT_TRUE(box);
    ASSERT_TRUE(waitUntil([&] { return box->isVisible(); }, 10000)) << "group rights";
    ZantoTextView *textView = box->msgTextView();
    // The box of a group takes mentions; without that the names would not be added.
    ASSERT_TRUE(textView->isNeedAt());

    textView->setTextWithEmoji(u"请看 "_s);
    // Two mentions, each by user id and real name.
    ASSERT_TRUE(textView->addAtNames(QList<QVariantMap>{{{u"userId"_s, u"qev1002"_s}, {u"realName"_s, u"李四"_s}},
                                                        {{u"userId"_s, u"qev1003"_s}, {u"realName"_s, u"王五"_s}}}));
    const int before = control->requestCount(u"/msg/groupMsgSend.htm"_s);
    // Sends what the box holds through the same path as the send key.
    box->sendTextMsg();

    const ZantoChatMsgDataPtr sent = lastMessage(group);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->msgType, 1);
    // The names are appended to the text, each after an "@" and a space.
    EXPECT_EQ(sent->msgText, u"请看 @李四 @王五"_s);
    // Sorted before comparing, since the order the ids come in is not checked.
    QStringList ids = sent->atUserIds;
    ids.sort();
    EXPECT_EQ(ids, (QStringList{u"qev1002"_s, u"qev1003"_s}));
    const QJsonArray storedIds = body(stored(sent->msgId)).value(u"atUserIds"_s).toArray();
    EXPECT_EQ(storedIds.size(), 2);
    // The box is empty and its mentions gone, so the next text mentions nobody.
    EXPECT_TRUE(textView->finalText().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return sent->status == 1; }, 10000));
    // The mentions are gone once the send is acknowledged.
    EXPECT_TRUE(textView->atUserDict().isEmpty());
    EXPECT_TRUE(textView->atUserList().isEmpty());
    EXPECT_EQ(control->requestCount(u"/msg/groupMsgSend.htm"_s) - before, 1);
    const QJsonArray requests =
        control->httpGet(u"/test/requests?path=/msg/groupMsgSend.htm"_s).array();
    ASSERT_FALSE(requests.isEmpty());
    const QJsonObject request =
        QJsonDocument::fromJson(requests.last().toObject().value(u"body"_s).toString().toUtf8()).object();
    // The request carries the ids under atIds inside its extJson.
    const QJsonArray atIds = request.value(u"extJson"_s).toObject().value(u"atIds"_s).toArray();
    EXPECT_EQ(atIds.size(), 2);
    EXPECT_TRUE(atIds.contains(u"qev1002"_s) && atIds.contains(u"qev1003"_s));

    // A second text with no mentions picked.
    textView->setTextWithEmoji(u"没人被提到"_s);
    box->sendTextMsg();
    const ZantoChatMsgDataPtr plain = lastMessage(group);
    ASSERT_NE(plain, sent);
    EXPECT_TRUE(plain->atUserIds.isEmpty());
    // Without mentions the stored body has no atUserIds key at all, not an empty list.
    EXPECT_FALSE(body(stored(plain->msgId)).contains(u"atUserIds"_s));
}

// ---- as a user meets the screen ---------------------------------------------

namespace {

// A text record of the logged-in user with the sender, receiver and status given; status defaults
// to delivered.
ZantoMessageDataPtr storedText(const QString &id, const QString &chatId, const QString &from, const QString &to,
                               const QDateTime &time, const QString &text, qint64 status = 1)
{
    auto m = std::make_shared<ZantoMessageData>();
    m->userId = ZantoRuntimeState::qevUserId();
    m->msgId = id;
    m->chatId = chatId;
    m->sendObjId = from;
    m->receiveId = to;
    m->sendTime = time;
    m->status = status;
    m->extJson = QString::fromUtf8(
        QJsonDocument(QJsonObject{{u"msgType"_s, 1}, {u"msgText"_s, text}}).toJson(QJsonDocument::Compact));
    return m;
}

// Messages of qev1002 and the user in turn, a minute apart, ending now.
void storeConversation(const QString &chatId, const QString &peerOrGroup, const QString &tag, int count)
{
    // Odd messages are the user's own, sent to `peerOrGroup`; even ones come from qev1002 to the
    // user.
    const QString own = ZantoRuntimeState::qevUserId();
    QList<std::pair<ZantoMessageDataPtr, QStringList>> batch;
    // Message i is stored at start + 60 i s, so the newest is a minute before now.
    const QDateTime start = QDateTime::currentDateTime().addSecs(-60 * count);
    for (int i = 0; i < count; ++i) {
        const bool mine = i % 2;
        // Ids are "c-" with three digits, so thirty messages run from c-000 to c-029.
        batch.append({storedText(u"c-%1"_s.arg(i, 3, 10, QLatin1Char('0')), chatId, mine ? own : u"qev1002"_s,
                                 mine ? peerOrGroup : own, start.addSecs(60 * i), u"第%1条"_s.arg(i)),
                      {tag}});
    }
    ASSERT_TRUE(ZantoMessageDataMng::shareMessageDataMng()->insertReceivedMessages(batch).has_value());
}

// True when the row lies within what shows, half a point either way.
bool rowInSight(ZantoPlatform::TableView *table, int row)
{
    const QRectF visible(table->contentOffset(), QSizeF(table->size()));
    return visible.adjusted(0, -0.5, 0, 0.5).contains(table->rectForRow({0, row}));
}

// The first visible top-level file dialog, or nullptr when none shows.
QFileDialog *openDialog()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QFileDialog *>(w); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// A long press on the bubble, held until the menu shows, then lifted.
bool longPressBubble(ZantoChatTableViewCell *rowView)
{
    // The press lands on the bubble's centre in window coordinates.
    QWidget *bubble = rowView->bubbleView();
    QWidget *window = bubble->window();
    const QPointF at = bubble->mapTo(window, QRectF(bubble->rect()).center());
    UiTest::press(window, at, 1);
    // The menu must show within three seconds for the press to count as done.
    const bool shown = waitUntil([] { return ZantoPlatform::EditMenu::shared()->isMenuVisible(); }, 3000);
    UiTest::release(window, at, 2000);
    return shown;
}

// A QPointer turns null once its screen is destroyed.
void waitClosed(const QPointer<ViewController> &screen)
{
    EXPECT_TRUE(waitUntil([&] { return screen.isNull(); }, 5000)) << "the screen is destroyed";
}

} // namespace

// The panel's file item opens Qt's own file dialog; a cancel sends nothing and an accepted file
// becomes a document that ends sent.
TEST_F(ChatScreenTest, TheFileItemSendsWhatTheRealDialogChoseAndACancelSendsNothing)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    ZantoChatViewController *chat = push(u"qevSingleChat"_s, u"qev1002"_s, u"李四"_s);
    ZantoInputBoxView *box = chat->inputBoxView();
    ASSERT_TRUE(waitUntil([box] { return box->isVisible(); }, 10000));
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString source = outside.filePath(u"notes.txt"_s);
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("meeting notes\n");
    }

    // "+" then "文件", as the user taps them; the dialog that opens is Qt's own.
    const auto chooseFileItem = [&]() -> QFileDialog * {
        UiTest::tapAt(box->insertButton());
        EXPECT_TRUE(waitUntil([box] { return box->chatSelectionView() && box->chatSelectionView()->isVisible(); }));
        ChatSelectionView *panel = box->chatSelectionView();
        const qsizetype at = panel ? panel->itemTags().indexOf(ChatSelectionView::TagDoc) : -1;
        if (at < 0)
            return nullptr;
        UiTest::tapAt(panel->items().at(at));
        waitUntil([] { return openDialog() != nullptr; }, 5000);
        return openDialog();
    };

    const qsizetype rowsBefore = chat->resultList().size();
    QFileDialog *dialog = chooseFileItem();
    ASSERT_TRUE(dialog);
    // Rejected without choosing, so no message may come of it.
    dialog->reject();
    QCoreApplication::processEvents();
    // processEvents lets any reaction to the cancel run before rows are counted.
    EXPECT_EQ(chat->resultList().size(), rowsBefore) << "a cancelled dialog sends nothing";

    dialog = chooseFileItem();
    ASSERT_TRUE(dialog);
    dialog->setDirectory(outside.path());
    // The dialog is pointed at the file outside the app.
    dialog->selectFile(source);
    // accept is virtual, so the file dialog's own accept runs, as with its Open button.
    static_cast<QDialog *>(dialog)->accept(); // its "Open" button
    ASSERT_TRUE(waitUntil([&] { return lastMessage(chat) && lastMessage(chat)->msgType == 5; }, 5000))
        << "the chosen file becomes a message";
    const ZantoChatMsgDataPtr doc = lastMessage(chat);
    EXPECT_EQ(doc->docName, u"notes.txt"_s);
    ASSERT_TRUE(waitUntil([&] { return doc->status == 1; }, 20000)) << doc->status;
    EXPECT_TRUE(doc->docUrl.startsWith(u"http"_s));
    // The upload store serves the file's bytes exactly.
    EXPECT_EQ(fetch(doc->docUrl), QByteArray("meeting notes\n"));
    EXPECT_EQ(stored(doc->msgId)->status, 1);
}

// A screen closed before its sends finish: a text still goes out and enters the list, while any
// upload that went with the screen leaves its message failed, never sending.
TEST_F(ChatScreenTest, ClosingTheScreenMidSendNeverLeavesAMessageSending)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    const QString chatDir = ZantoFileUtil::getAbsoluteDir(u"chat"_s);
    // Writes a file into the user's chat folder and returns its full path.
    const auto writeFile = [&chatDir](const QString &name, const QByteArray &bytes) {
        QFile f(chatDir + u'/' + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    const QString amrPath = writeFile(u"voice.amr"_s, QByteArray("#!AMR\n") + QByteArray(32 * 10, '\x3c'));
    const QString docPath = writeFile(u"plan.txt"_s, "plan\n");

    // 1. The first messages of a group without a list row wait for the
    // channel list and the group's information; the screen closes before
    // either answers.
    for (const QString path : {u"/channel/getChannelList.htm"_s, u"/msg/getGroupInfo.htm"_s})
        control->httpPost(u"/test/setReply"_s, {{u"path"_s, path}, {u"hang"_s, true}, {u"seconds"_s, 1}});
    // Group sends counted before, so that exactly one new one can be checked.
    const int groupSends = control->requestCount(u"/msg/groupMsgSend.htm"_s);
    // A QPointer, so the test can tell when the screen is destroyed.
    QPointer<ViewController> group = push(u"groupChat"_s, u"g2001"_s, u"研发群"_s);
    auto *groupChat = static_cast<ZantoChatViewController *>(group.data());
    const QString groupChatId = groupChat->chatId();
    // The group has no list row, which is what makes the first send wait for the held answers.
    ASSERT_FALSE(row(groupChatId));
    ASSERT_TRUE(waitUntil([&] { return groupChat->inputBoxView()->isVisible(); }, 10000));
    ZantoTextView *textView = groupChat->inputBoxView()->msgTextView();
    UiTest::tapAt(textView);
    QTest::keyClicks(textView, u"before the answer"_s);
    // Return sends the typed text, as the user does.
    QTest::keyClick(textView, Qt::Key_Return);
    const ZantoChatMsgDataPtr text = lastMessage(groupChat);
    ASSERT_TRUE(text);
    ASSERT_EQ(text->msgText, u"before the answer"_s);
    groupChat->inputBoxViewWithAudio(QString(), amrPath, 3);
    const ZantoChatMsgDataPtr voice = lastMessage(groupChat);
    ASSERT_EQ(voice->msgType, 3);
    // Closed while both answers are still held.
    hostNav->popViewController(false);
    waitClosed(group);

    // The text goes out and its conversation enters the list; the voice,
    // whose upload went with the screen, ends failed, not "sending".
    // Sent, the message carries the platform's id: found by its text.
    const auto storedText = [&groupChatId]() -> ZantoChatMsgDataPtr {
        const std::optional<ZantoChatMsgDataList> page =
            ZantoMessageDataMng::shareMessageDataMng()->getPageChatMessageByChatId(groupChatId, QDateTime(), 20, 0, 0);
        for (const ZantoChatMsgDataPtr &m : page.value_or(ZantoChatMsgDataList())) {
            if (m->msgType == 1 && m->msgText == u"before the answer"_s)
                return m;
        }
        return nullptr;
    };
    ASSERT_TRUE(storedText());
    ASSERT_TRUE(waitUntil([&] { return storedText()->status == 1; }, 15000)) << storedText()->status;
    EXPECT_EQ(control->requestCount(u"/msg/groupMsgSend.htm"_s) - groupSends, 1);
    EXPECT_TRUE(row(groupChatId)) << "the conversation is in the list";
    // The voice's upload went with the screen, so it ends failed within five seconds.
    ASSERT_TRUE(waitUntil([&] { return stored(voice->msgId) && stored(voice->msgId)->status == 2; }, 5000));

    // 2. A picture, a voice and a file close while their uploads run.
    ZantoChatViewController *single = push(u"qevSingleChat"_s, u"qev1002"_s, u"李四"_s);
    // A first text makes the single chat's list row, for the status check at the end.
    single->inputBoxViewWithText(QString(), u"先建一行"_s);
    ASSERT_TRUE(waitUntil([&] { return lastMessage(single)->status == 1; }, 10000));
    // Uploads are held five seconds each, four times, so the three uploads are all under way when
    // the screen closes.
    control->httpPost(u"/test/setReply"_s,
                      {{u"path"_s, u"/upload"_s}, {u"hang"_s, true}, {u"seconds"_s, 5}, {u"times"_s, 4}});
    const int uploads = control->requestCount(u"/upload"_s);
    QImage picture(320, 240, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    single->inputBoxViewWithImage(QString(), picture);
    ASSERT_TRUE(waitUntil([&] { return lastMessage(single)->msgType == 2; }, 10000));
    const ZantoChatMsgDataPtr pic = lastMessage(single);
    single->inputBoxViewWithAudio(QString(), amrPath, 3);
    const ZantoChatMsgDataPtr voice2 = lastMessage(single);
    single->inputBoxViewWithDoc(QString(), u"plan.txt"_s, u"txt"_s, u"5.00B"_s, docPath);
    const ZantoChatMsgDataPtr doc = lastMessage(single);
    // All three uploads must have reached the store before the screen closes.
    ASSERT_TRUE(waitUntil([&] { return control->requestCount(u"/upload"_s) - uploads >= 3; }, 10000))
        << "all three uploads under way";
    QPointer<ViewController> closing = single;
    hostNav->popViewController(false);
    waitClosed(closing);
    // Each of the three ends failed in the store within eight seconds.
    for (const ZantoChatMsgDataPtr &m : {pic, voice2, doc}) {
        EXPECT_TRUE(waitUntil([&] { return stored(m->msgId) && stored(m->msgId)->status == 2; }, 8000))
            << m->msgType;
    }
    // The list row shows the failed status of its newest message.
    EXPECT_EQ(row(singleChatId(u"qev1002"_s))->lastMsgStatus, 2);
    // Clears the canned replies, so the fourth held upload does not outlive the test.
    control->httpPost(u"/test/clearCanned"_s, {});
}

// In a group, a message that arrives while the reader is further up keeps the place and is counted
// on the badge; the badge leads to it, and at the bottom a quote of an unloaded message still
// scrolls into sight.
TEST_F(ChatScreenTest, LiveGroupMessagesKeepTheReadersPlaceAndTheBadgeLeadsToThem)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    const QString chatId = groupChatId(u"g2001"_s);
    storeConversation(chatId, u"g2001"_s, u"groupChat"_s, 30);
    ZantoChatViewController *group = push(u"groupChat"_s, u"g2001"_s, u"研发群"_s);
    ASSERT_TRUE(waitUntil([&] { return group->getMsgDataIndexByMsgId(u"c-029"_s) >= 0; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return group->inputBoxView()->isVisible(); }, 10000));
    ZantoPlatform::TableView *table = group->chatTableView();
    // The screen must open at its newest row, or the checks below would start at the wrong place.
    ASSERT_TRUE(waitUntil([&] { return rowInSight(table, int(group->resultList().size()) - 1); }, 3000));

    // Reading further up: a message of a member not looked up yet (王五)
    // leaves the place and is counted on the badge.
    table->scrollToRow({0, 0}, ZantoPlatform::TableView::ScrollPosition::Top, false);
    QCoreApplication::processEvents();
    const double readingAt = table->contentOffset().y();
    // From qev1003, a member not looked up yet, so its nickname comes from the lookup.
    const QJsonObject first = chatFrom(u"qev1003"_s, u"g2001"_s, u"我来了"_s, {{u"groupId"_s, u"g2001"_s}},
                                       u"groupChat"_s);
    control->deliver(u"qev1001"_s, first);
    const QString firstId = first.value(u"msgId"_s).toString();
    ASSERT_TRUE(waitUntil([&] { return findRow(group, firstId) != nullptr; }, 10000));
    EXPECT_EQ(findRow(group, firstId)->senderNickName, u"王五"_s);
    ZantoChatNewMsgBadge *badge = qobject_cast<ZantoChatNewMsgBadge *>(group->newMsgView());
    ASSERT_TRUE(badge);
    ASSERT_TRUE(waitUntil([badge] { return badge->isVisible(); }, 3000)) << "the badge counts it";
    // One message counted.
    EXPECT_EQ(badge->text(), u"1"_s);
    // The scroll position is exactly where it was.
    EXPECT_DOUBLE_EQ(table->contentOffset().y(), readingAt);
    // Where it sits: 15 from the right edge and 15 above the table's bottom.
    const QRect badgeFrame = badge->geometry();
    // QRect's right() is one less than its edge, hence the + 1: the badge ends 15 points short of
    // the table's width.
    EXPECT_EQ(badgeFrame.right() + 1, qRound(table->width() - 15.0));
    // Its bottom edge, also with the + 1, sits 15 points above the table's bottom edge.
    EXPECT_EQ(badgeFrame.bottom() + 1, table->geometry().bottom() + 1 - 15);

    // A tap on the badge leads to the new message, and the badge goes.
    UiTest::tapAt(badge);
    // The tap scrolls to the new message's row.
    EXPECT_TRUE(waitUntil([&] { return rowInSight(table, int(group->getMsgDataIndexByMsgId(firstId))); }, 3000));
    EXPECT_TRUE(waitUntil([badge] { return !badge->isVisible(); }, 3000));

    // At the bottom: a message that quotes one not loaded (fetched first)
    // scrolls into sight once its row is there.
    ASSERT_TRUE(waitUntil([&] { return rowInSight(table, int(group->resultList().size()) - 1); }, 3000));
    // specialType 2 quotes the message named in specialMsgId, which is not loaded, so it is
    // fetched before the row shows.
    const QJsonObject second = chatFrom(u"qev1003"_s, u"g2001"_s, u"回复一条旧的"_s,
                                        {{u"groupId"_s, u"g2001"_s}, {u"specialType"_s, 2},
                                         {u"specialMsgId"_s, u"not-loaded-1"_s}},
                                        u"groupChat"_s);
    control->deliver(u"qev1001"_s, second);
    const QString secondId = second.value(u"msgId"_s).toString();
    ASSERT_TRUE(waitUntil([&] { return findRow(group, secondId) != nullptr; }, 10000));
    EXPECT_TRUE(waitUntil([&] { return rowInSight(table, int(group->getMsgDataIndexByMsgId(secondId))); }, 3000));
    // At the bottom, nothing is counted on the badge.
    EXPECT_FALSE(badge->isVisible());
}

// A recall answered after the rows were rebuilt from the store still changes the row that shows,
// not the one it was asked on.
TEST_F(ChatScreenTest, ARecallAnsweredAfterTheRowsWereRebuiltShowsAtOnce)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    ZantoChatViewController *chat = push(u"qevSingleChat"_s, u"qev1002"_s, u"李四"_s);
    chat->inputBoxViewWithText(QString(), u"说错了"_s);
    const ZantoChatMsgDataPtr sent = lastMessage(chat);
    ASSERT_TRUE(waitUntil([&] { return sent->status == 1; }, 10000));
    // Read after the acknowledgement, so the recall goes out under the platform's id.
    const QString msgId = sent->msgId; // the platform's id by now

    chat->recallChatMsg(msgId);
    // Before the platform answers, the page is read again from the store
    // (an unknown notice does that): new row models for every message.
    ZantoCommonUtil::postNotificationName(ZantoChatChangedNotification, QVariant());
    ASSERT_TRUE(findRow(chat, msgId));
    // The row now holds a different object from the one sent.
    ASSERT_NE(findRow(chat, msgId), sent);
    // A recalled row is a tip row, which the id search skips.
    const auto shown = [chat, &msgId]() -> ZantoChatMsgDataPtr {
        for (const ZantoChatCellDataPtr &cell : chat->resultList()) {
            if (cell->data && cell->data->msgId == msgId)
                return cell->data;
        }
        return nullptr;
    };
    ASSERT_TRUE(waitUntil([&] { return shown() && shown()->isCancelMessage; }, 10000))
        << "the row shown becomes the recall tip";
    // The tip for the user's own recall differs from the peer's.
    EXPECT_EQ(shown()->msgTip, u"你撤回了一条消息"_s);
    // The store marks the record as recalled.
    EXPECT_EQ(body(stored(msgId)).value(u"isCancelMessage"_s).toInt(), 1);
}

// A tap on the list closes the emoji panel and the attachment panel, returning the box to idle.
TEST_F(ChatScreenTest, ATapOnTheListClosesTheEmojiAndAttachmentPanels)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    ZantoChatViewController *chat = push(u"qevSingleChat"_s, u"qev1002"_s, u"李四"_s);
    ZantoInputBoxView *box = chat->inputBoxView();
    ASSERT_TRUE(waitUntil([box] { return box->isVisible(); }, 10000));
    ZantoPlatform::TableView *table = chat->chatTableView();
    // The list is empty: the tap lands on the table itself.
    const QPointF emptySpace(table->width() / 2.0, 20);

    UiTest::tapAt(box->emotionButton());
    ASSERT_EQ(box->inputContentType(), ZantoInputBoxView::ContentEmoji);
    ASSERT_TRUE(waitUntil([box] { return box->emotionPageView() && box->emotionPageView()->isVisible(); }));
    // One tap on the list closes the emoji panel.
    UiTest::tapAt(table, emptySpace);
    EXPECT_EQ(box->inputContentType(), ZantoInputBoxView::ContentIdle);
    EXPECT_FALSE(box->emotionPageView()->isVisible());

    UiTest::tapAt(box->insertButton());
    // "+" opens the attachment panel, and the same tap closes it.
    ASSERT_EQ(box->inputContentType(), ZantoInputBoxView::ContentPanel);
    UiTest::tapAt(table, emptySpace);
    EXPECT_EQ(box->inputContentType(), ZantoInputBoxView::ContentIdle);
}

// Back hides an open row menu and returns to the topmost list in the stack; with customBackType 1
// or loadType 2 only the screen itself closes.
TEST_F(ChatScreenTest, BackLeavesNoMenuBehindAndReturnsToTheListItCameFrom)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    storeConversation(singleChatId(u"qev1002"_s), u"qev1002"_s, u"qevSingleChat"_s, 4);
    openHost();
    // The back button is the left bar item's custom view; nullptr when there is none.
    const auto backButton = [](ViewController *screen) -> QWidget * {
        ZantoPlatform::BarButtonItem *item = screen->navigationItem()->leftBarButtonItem();
        return item ? item->customView() : nullptr;
    };
    ZantoPlatform::EditMenu *menu = ZantoPlatform::EditMenu::shared();

    // host, list, chat, list, chat: back from the top returns to the upper list.
    auto *lowerList = new ZantoChatListViewController();
    hostNav->pushViewController(lowerList, false);
    push(u"qevSingleChat"_s, u"qev1003"_s, u"王五"_s);
    auto *upperList = new ZantoChatListViewController();
    hostNav->pushViewController(upperList, false);
    ZantoChatViewController *chat = push(u"qevSingleChat"_s, u"qev1002"_s, u"李四"_s);
    ASSERT_TRUE(waitUntil([chat] { return chat->resultList().size() >= 4; }));

    // A row's menu, then back: the menu goes with the screen.
    const int last = int(chat->resultList().size()) - 1;
    chat->chatTableView()->scrollToRow({0, last}, ZantoPlatform::TableView::ScrollPosition::Bottom, false);
    QCoreApplication::processEvents();
    auto *rowView = qobject_cast<ZantoChatTableViewCell *>(chat->chatTableView()->cellForRow({0, last}));
    ASSERT_TRUE(rowView);
    ASSERT_TRUE(longPressBubble(rowView));
    UiTest::tapAt(backButton(chat));
    EXPECT_FALSE(menu->isMenuVisible()) << "back hides the row menu";
    // Back skips nothing but the chat, landing on the upper list.
    EXPECT_EQ(hostNav->topViewController(), upperList) << "the topmost list, not the lowest";

    // Drag-back (the navigation's completed drag) hides it as well.
    chat = push(u"qevSingleChat"_s, u"qev1002"_s, u"李四"_s);
    ASSERT_TRUE(waitUntil([chat] { return chat->resultList().size() >= 4; }));
    chat->chatTableView()->scrollToRow({0, last}, ZantoPlatform::TableView::ScrollPosition::Bottom, false);
    QCoreApplication::processEvents();
    rowView = qobject_cast<ZantoChatTableViewCell *>(chat->chatTableView()->cellForRow({0, last}));
    ASSERT_TRUE(rowView);
    ASSERT_TRUE(longPressBubble(rowView));
    // A pop stands in for the navigation's completed drag-back.
    hostNav->popViewController(false);
    EXPECT_FALSE(menu->isMenuVisible()) << "leaving the screen hides the row menu";
    EXPECT_EQ(hostNav->topViewController(), upperList);

    // customBackType 1: only this screen closes.
    auto *other = ViewController::make<ChatFixture::HostScreen>().release();
    hostNav->pushViewController(other, false);
    chat = push(u"qevSingleChat"_s, u"qev1002"_s, u"李四"_s);
    // With customBackType 1 the back closes only this screen.
    chat->setCustomBackType(1);
    UiTest::tapAt(backButton(chat));
    EXPECT_TRUE(waitUntil([&] { return hostNav->topViewController() == other; }, 3000));

    // loadType 2: the same.
    ZantoCustomConfig config;
    config.loadType = 2;
    ZantoSDKAPI::setDefaultConfig(config);
    const auto restore = qScopeGuard([] {
        ZantoCustomConfig back;
        back.loadType = 1;
        ZantoSDKAPI::setDefaultConfig(back);
    });
    // The socket server reads the config set through the facade.
    ASSERT_EQ(ZantoSocketServer::sharedSocketServer()->pramaConfig().loadType, 2);
    chat = push(u"qevSingleChat"_s, u"qev1002"_s, u"李四"_s);
    UiTest::tapAt(backButton(chat));
    EXPECT_TRUE(waitUntil([&] { return hostNav->topViewController() == other; }, 3000));
}

// With no list in the stack, back pushes a list above the conversation instead of popping it.
TEST_F(ChatScreenTest, BackWithoutAListInTheStackPushesOneAboveTheConversation)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    ZantoChatViewController *chat = push(u"qevSingleChat"_s, u"qev1002"_s, u"李四"_s);
    ZantoPlatform::BarButtonItem *item = chat->navigationItem()->leftBarButtonItem();
    ASSERT_TRUE(item && item->customView());
    UiTest::tapAt(item->customView());
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<ZantoChatListViewController *>(hostNav->topViewController()); },
                          3000));
    const QList<ViewController *> stack = hostNav->viewControllers();
    ASSERT_GE(stack.size(), 2);
    // The chat stays in the stack, just below the new list.
    EXPECT_EQ(stack.at(stack.size() - 2), chat) << "the list goes above the conversation";
}

// A message stored as sending long ago shows failed while its stored status stays; the title
// follows the socket and network notices.
TEST_F(ChatScreenTest, StaleSendingMessagesShowFailedAndTheTitleFollowsTheConnection)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    const QString own = ZantoRuntimeState::qevUserId();
    const QString chatId = singleChatId(u"qev1002"_s);
    const QDateTime now = QDateTime::currentDateTime();
    QList<std::pair<ZantoMessageDataPtr, QStringList>> batch;
    // Two own texts stored as sending: one forty seconds ago, one twenty.
    batch.append({storedText(u"old-sending"_s, chatId, own, u"qev1002"_s, now.addSecs(-40), u"四十秒前"_s, 0),
                  {u"qevSingleChat"_s}});
    batch.append({storedText(u"new-sending"_s, chatId, own, u"qev1002"_s, now.addSecs(-20), u"二十秒前"_s, 0),
                  {u"qevSingleChat"_s}});
    ASSERT_TRUE(ZantoMessageDataMng::shareMessageDataMng()->insertReceivedMessages(batch).has_value());

    ZantoChatViewController *chat = push(u"qevSingleChat"_s, u"qev1002"_s, u"李四"_s);
    ASSERT_TRUE(waitUntil([&] { return findRow(chat, u"new-sending"_s) != nullptr; }));
    // Forty seconds is past the 31-second mark, so the row shows failed.
    EXPECT_EQ(findRow(chat, u"old-sending"_s)->status, 2) << "31 s or more: shown failed";
    EXPECT_EQ(findRow(chat, u"new-sending"_s)->status, 0) << "20 s: still sending";
    // Only the row changes; the store keeps status 0.
    EXPECT_EQ(stored(u"old-sending"_s)->status, 0) << "the store keeps its status";

    // The title: connecting, connected, network lost, network back while
    // still connecting (left alone).
    ZantoSocketServer *server = ZantoSocketServer::sharedSocketServer();
    // Puts the network flag back whatever way the test ends.
    const auto restore = qScopeGuard([server] { server->setNetworkEnabled(true); });
    // Posts a socket state notice carrying the state as an int.
    const auto socketState = [](int state) {
        ZantoCommonUtil::postNotificationName(ZantoSocketStateChangeNotification, QVariant(state));
    };
    // Sets the network flag on the server, then posts the change notice.
    const auto network = [server](bool up) {
        server->setNetworkEnabled(up);
        ZantoCommonUtil::postNotificationName(ZantoNetworkChangedNotification, QVariant());
    };
    // State 0 shows "connecting" in the title, state 1 the peer's name.
    socketState(0);
    EXPECT_EQ(chat->shownTitle(), u"连接中"_s);
    socketState(1);
    EXPECT_EQ(chat->shownTitle(), u"李四"_s);
    // The network down shows its own title.
    network(false);
    EXPECT_EQ(chat->shownTitle(), u"网络未连接"_s);
    // While the network is down, a connected socket leaves that title.
    socketState(1);
    EXPECT_EQ(chat->shownTitle(), u"网络未连接"_s) << "whatever the nickname";
    socketState(0);
    // The network back while the socket is still at state 0 does not change the title.
    network(true);
    EXPECT_EQ(chat->shownTitle(), u"网络未连接"_s) << "back while connecting: not touched";
    // Only a connected socket brings the name back.
    socketState(1);
    EXPECT_EQ(chat->shownTitle(), u"李四"_s);
}

// At every width the title is visible, elided with an ellipsis when it does not fit, fits its
// label and sits centred on the bar; a direction override is stripped and a huge name is cut
// first.
TEST_F(ChatScreenTest, TitlesStayCentredAndElidedAtEveryWidthAndShowNamesInOrder)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    struct Case
    {
        QString tagCode;
        QString id;
        QString name;
        // The text before eliding; an elided title must be a prefix of it followed by an ellipsis.
        QString shown; // what the title holds before eliding
    };
    // Long enough to be elided even at the widest width.
    const QString longName = u"研发部第三项目组周末协调临时讨论群"_s.repeated(3);
    const Case cases[] = {
        {u"qevSingleChat"_s, u"qev1002"_s, u"李四"_s, u"李四"_s},
        {u"groupChat"_s, u"g2001"_s, u"研发群"_s, u"研发群"_s},
        {u"groupChat"_s, u"g2001"_s, longName, longName},
        // An override in a peer's name turns nothing around.
        {u"qevSingleChat"_s, u"qev1002"_s, u"\u202Eabc 李四"_s, u"abc 李四"_s},
        // A huge name is cut before anything measures it.
        {u"groupChat"_s, u"g2001"_s, u"群"_s.repeated(10000), u"群"_s.repeated(300) + u"\u2026"_s},
    };
    for (const Case &c : cases) {
        // The group's own record answers the screen's group fetch with the
        // same name, so that answer may land at any point of the loop.
        if (c.tagCode == u"groupChat"_s)
            control->httpPost(u"/test/group"_s, {{u"id"_s, c.id}, {u"name"_s, c.name}});
        ZantoChatViewController *chat = push(c.tagCode, c.id, c.name);
        ZantoPlatform::NavigationBar *bar = hostNav->navigationBar();
        // Narrow phone widths up to wide windows.
        for (const int width : {260, 320, 375, 1000, 1200}) {
            window->resize(width, window->height());
            // Waits for the bar to take the window's width.
            ASSERT_TRUE(waitUntil([bar, width] { return bar->width() == width; }));
            QLabel *label = chat->titleLabel();
            ASSERT_TRUE(label);
            const std::string where = c.name.left(8).toStdString() + " at " + std::to_string(width);
            const QString text = label->text();
            ASSERT_FALSE(text.isEmpty()) << where;
            EXPECT_TRUE(label->isVisible()) << where;
            // A text other than the full one must end with an ellipsis and start as the full text
            // does.
            if (text != c.shown) {
                EXPECT_TRUE(text.endsWith(u"\u2026"_s)) << where;
                EXPECT_TRUE(c.shown.startsWith(text.chopped(1))) << where;
            }
            // The whole text fits its label, the label the bar, centred on it.
            const QRect inBar(label->mapTo(bar, QPoint(0, 0)), label->size());
            // The text's width in the label's font fits inside the label.
            EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(text), label->width()) << where;
            EXPECT_TRUE(bar->rect().contains(inBar)) << where;
            // Centred on the bar within two points.
            EXPECT_NEAR(QRectF(inBar).center().x(), width / 2.0, 2) << where;
        }
        // Back to the default width before the next case.
        window->resize(375, window->height());
        hostNav->popViewController(false);
        QCoreApplication::processEvents();
    }
}

// A wider window lays the rows out across the wider table: the user's own avatar keeps to the
// right edge.
TEST_F(ChatScreenTest, AWiderWindowLaysRowsOutAcrossTheTable)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    storeConversation(singleChatId(u"qev1002"_s), u"qev1002"_s, u"qevSingleChat"_s, 4);
    ZantoChatViewController *chat = push(u"qevSingleChat"_s, u"qev1002"_s, u"李四"_s);
    ASSERT_TRUE(waitUntil([chat] { return chat->resultList().size() >= 4; }));
    window->resize(750, window->height());
    ZantoPlatform::TableView *table = chat->chatTableView();
    ASSERT_TRUE(waitUntil([table] { return table->width() == 750; }));
    // The newest is the user's own ("c-003"): its avatar keeps to the right edge.
    const int newest = int(chat->getMsgDataIndexByMsgId(u"c-003"_s));
    ASSERT_GE(newest, 0);
    // Scrolls on each try, since the cell may not exist until the layout at the new width is done.
    ASSERT_TRUE(waitUntil([&] {
        table->scrollToRow({0, newest}, ZantoPlatform::TableView::ScrollPosition::Bottom, false);
        auto *rowView = qobject_cast<ZantoChatTableViewCell *>(table->cellForRow({0, newest}));
        if (!rowView || !rowView->headView()->isVisible())
            return false;
        const QRect head(rowView->headView()->mapTo(table, QPoint(0, 0)), rowView->headView()->size());
        // The avatar ends within 30 points of the 750-point edge.
        return head.right() > 750 - 30;
    }, 3000)) << "the own avatar sits at the table's right edge";
}

namespace {

// A user's tap on the alert's button titled `title`.
bool tapAlertButton(ZantoPlatform::AlertController *alert, const QString &title)
{
    const QList<QPushButton *> buttons = alert->findChildren<QPushButton *>();
    for (QPushButton *button : buttons) {
        if (button->text() == title && button->isVisible()) {
            UiTest::tapAt(button);
            return true;
        }
    }
    return false;
}

} // namespace

// A group dissolved before this device had its list row says so on opening and leaves, whether
// pushed or presented.
TEST_F(ChatScreenTest, ADissolvedGroupOpenedWithoutAListRowSaysSoAndLeaves)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    // The owner dissolves the group; this device never had its list row.
    control->httpPost(u"/msg/dismissQevGroup.htm"_s, {{u"groupId"_s, u"g2001"_s}, {u"userId"_s, u"qev1001"_s}});
    ASSERT_FALSE(row(groupChatId(u"g2001"_s)));
    openHost();

    struct Route
    {
        const char *name;
        std::function<ZantoChatViewController *()> open;
    };
    // The same group opened both ways, each checked in turn.
    const QList<Route> routes{
        {"pushed on the host's own stack", [&] { return push(u"groupChat"_s, u"g2001"_s, u"研发群"_s); }},
        {"presented through the facade",
         [&] {
             ZantoSDKAPI::gotoGroupChatPageQevGroupId(hostScreen, u"g2001"_s, u"研发群"_s, QString());
             return presentedChat();
         }},
    };
    for (const Route &route : routes) {
        SCOPED_TRACE(route.name);
        QPointer<ViewController> chat = route.open();
        ASSERT_TRUE(chat);
        // The screen shows an alert within ten seconds of opening.
        ASSERT_TRUE(waitUntil([] { return !ZantoPlatform::AlertController::visibleAlerts().isEmpty(); }, 10000))
            << "the empty screen says why";
        ZantoPlatform::AlertController *alert = ZantoPlatform::AlertController::visibleAlerts().first();
        EXPECT_EQ(alert->title(), u"该群已解散"_s);
        ASSERT_TRUE(tapAlertButton(alert, u"我知道了"_s));
        waitClosed(chat);
        // The screen is gone and the host is on top, with nothing presented.
        EXPECT_EQ(hostNav->topViewController(), hostScreen);
        EXPECT_FALSE(hostScreen->presentedViewController());
        // No list row comes back for the dissolved group.
        EXPECT_FALSE(row(groupChatId(u"g2001"_s)));
    }
}

// At the bottom a burst is followed without counting; while reading further up 500 arrivals are
// counted, the badge caps at "99+", and its tap goes to the newest row.
TEST_F(ChatScreenTest, ABurstIsFollowedAtTheBottomAndTheBadgeTapGoesToTheNewestRow)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    storeConversation(singleChatId(u"qev1002"_s), u"qev1002"_s, u"singleChat"_s, 30);
    ZantoChatViewController *chat = push(u"singleChat"_s, u"qev1002"_s, u"李四"_s);
    ASSERT_TRUE(waitUntil([&] { return chat->getMsgDataIndexByMsgId(u"c-029"_s) >= 0; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return chat->inputBoxView()->isVisible(); }, 10000));
    ZantoPlatform::TableView *table = chat->chatTableView();
    ASSERT_TRUE(waitUntil([&] { return rowInSight(table, int(chat->resultList().size()) - 1); }, 3000));
    QString lastId;
    // Delivers `count` messages one by one and keeps the last id.
    const auto burst = [&](int count) {
        for (int i = 0; i < count; ++i) {
            const QJsonObject message = chatFrom(u"qev1002"_s, u"qev1001"_s, u"第%1条新消息"_s.arg(i));
            control->deliver(u"qev1001"_s, message);
            lastId = message.value(u"msgId"_s).toString();
            // The control call blocks: the screen reads what came meanwhile.
            QCoreApplication::processEvents();
        }
    };
    auto *badge = qobject_cast<ZantoChatNewMsgBadge *>(chat->newMsgView());
    ASSERT_TRUE(badge);

    // At the bottom a burst is followed to its last message, nothing counted.
    burst(40);
    // The last of the forty is the screen's last message.
    ASSERT_TRUE(waitUntil([&] { return lastMessage(chat)->msgId == lastId; }, 10000));
    EXPECT_TRUE(waitUntil([&] { return rowInSight(table, int(chat->resultList().size()) - 1); }, 3000));
    // Nothing counted while the bottom is followed.
    EXPECT_TRUE(chat->newMsgArray().isEmpty());
    EXPECT_FALSE(badge->isVisible());

    // Reading further up while 500 messages arrive.
    table->scrollToRow({0, 0}, ZantoPlatform::TableView::ScrollPosition::Top, false);
    QCoreApplication::processEvents();
    burst(500);
    // All 500 are counted, within a minute.
    ASSERT_TRUE(waitUntil([&] { return chat->newMsgArray().size() == 500; }, 60000))
        << chat->newMsgArray().size() << " counted";
    ASSERT_TRUE(badge->isVisible());
    // The badge shows "99+" for more than 99.
    EXPECT_EQ(badge->text(), u"99+"_s);
    ASSERT_EQ(lastMessage(chat)->msgId, lastId);

    UiTest::tapAt(badge);
    // The tap lands on the newest row, not the first unseen one.
    EXPECT_TRUE(waitUntil([&] { return rowInSight(table, int(chat->resultList().size()) - 1); }, 5000))
        << "at the newest row, not the oldest unseen one";
    // The tap clears the count and the badge.
    EXPECT_TRUE(chat->newMsgArray().isEmpty());
    EXPECT_FALSE(badge->isVisible());
}

// A row's menu stays when another message is recalled, and goes when its own message is recalled
// or deleted.
TEST_F(ChatScreenTest, TheRowMenuGoesWithItsRecalledOrDeletedMessage)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    ZantoChatViewController *chat = push(u"singleChat"_s, u"qev1002"_s, u"李四"_s);
    QStringList ids;
    // Four incoming messages; their ids are kept by index.
    for (int i = 0; i < 4; ++i) {
        const QJsonObject message = chatFrom(u"qev1002"_s, u"qev1001"_s, u"消息%1"_s.arg(i));
        control->deliver(u"qev1001"_s, message);
        ids.append(message.value(u"msgId"_s).toString());
    }
    ASSERT_TRUE(waitUntil([&] { return chat->getMsgDataIndexByMsgId(ids.last()) >= 0; }, 10000));
    ZantoPlatform::TableView *table = chat->chatTableView();
    ZantoPlatform::EditMenu *menu = ZantoPlatform::EditMenu::shared();
    // A peer's recall notice naming the given message.
    const auto recallByPeer = [&](const QString &msgId) {
        control->deliver(u"qev1001"_s, chatFrom(u"qev1002"_s, u"qev1001"_s, QString(),
                                                {{u"specialType"_s, 1},
                                                 {u"specialMsgId"_s, msgId},
                                                 {u"msgType"_s, 4},
                                                 {u"detail"_s, u"李四撤回了一条消息"_s}}));
    };
    // Scans all rows, since a recalled row is a tip row that the id search skips.
    const auto recalled = [&](const QString &msgId) {
        for (const ZantoChatCellDataPtr &cell : chat->resultList()) {
            if (cell->data && cell->data->msgId == msgId)
                return cell->data->isCancelMessage;
        }
        return false;
    };

    struct Case
    {
        const char *name;
        int menuOn;   // the message whose menu is open
        int affected; // the message recalled or deleted
        bool deleted;
        bool menuStays;
    };
    // Menu on message 0 while 1 is recalled stays; menu on 0 while 0 is recalled goes; menu on 2
    // while 2 is deleted goes.
    const QList<Case> cases{
        {"another message recalled", 0, 1, false, true},
        {"this message recalled by the peer", 0, 0, false, false},
        {"this message deleted and the page read again", 2, 2, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 index = chat->getMsgDataIndexByMsgId(ids.at(c.menuOn));
        ASSERT_GE(index, 0);
        table->scrollToRow({0, int(index)}, ZantoPlatform::TableView::ScrollPosition::Middle, false);
        QCoreApplication::processEvents();
        auto *rowView = qobject_cast<ZantoChatTableViewCell *>(table->cellForRow({0, int(index)}));
        ASSERT_TRUE(rowView);
        ASSERT_TRUE(longPressBubble(rowView));

        const QString affected = ids.at(c.affected);
        if (c.deleted) {
            // Deletes from the store; the change notice then makes the screen read the page again.
            ASSERT_TRUE(ZantoMessageDataMng::shareMessageDataMng()->removeMyChatMessageByMsgId(affected, 0));
            ZantoCommonUtil::postNotificationName(ZantoChatChangedNotification, QVariant());
            ASSERT_TRUE(waitUntil([&] { return chat->getMsgDataIndexByMsgId(affected) < 0; }, 10000));
        } else {
            recallByPeer(affected);
            ASSERT_TRUE(waitUntil([&] { return recalled(affected); }, 10000));
        }
        // The menu's visibility matches the case.
        EXPECT_EQ(menu->isMenuVisible(), c.menuStays);
        // Hidden between cases so that each starts without a menu.
        menu->hideMenu(false);
    }
}
