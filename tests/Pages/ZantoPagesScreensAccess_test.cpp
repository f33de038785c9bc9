// The history, log and profile screens for a screen reader and for the
// keyboard alone: the shown window's QAccessible tree and real key events to
// the focused widget.
#include "Pages/PagesPlatformTestSupport.h"
#include "PlatformUI/AccessibleTree.h"
#include "PlatformUI/KeyboardWalk.h"
#include "PlatformUI/UiTestSupport.h"

#include "Chat/ZantoChatViewController.h"
#include "Pages/ZantoChatHistoryViewController.h"
#include "Pages/ZantoLogDetailViewController.h"
#include "Pages/ZantoLogsViewController.h"
#include "Pages/ZantoQEVUserInfoViewController.h"
#include "Platform/UIKit/AudioAmrCodec.h"
#include "Platform/UIKit/AudioFixturePlayer.h"
#include "Platform/UIKit/AudioPlayer.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/TextField.h"

#include <QtCore/QDir>
#include <QtWidgets/QPlainTextEdit>

#include <cmath>

using namespace Qt::Literals::StringLiterals;
using KeyboardWalk::Control;
using KeyboardWalk::expectTabRound;
using KeyboardWalk::key;
using KeyboardWalk::tabRound;
using KeyboardWalk::tabTo;
using ZantoPlatform::ViewController;

namespace {

// Base creation time for the seeded history, in milliseconds; the voice message is placed 60'000
// ms, one minute, after it.
constexpr qint64 kT = 1'790'000'000'000; // ms

// Builds one history record in the shape the "history" seed takes: id, sender, receiver, creation
// time, and an extJson object that carries the message type and its content.
QJsonObject message(const QString &id, const QString &from, const QString &to, qint64 ms, const QJsonObject &ext)
{
    return {{u"id"_s, id}, {u"fromUserId"_s, from}, {u"toUserId"_s, to}, {u"creationTime"_s, ms}, {u"extJson"_s, ext}};
}

// Encodes a pure 440 Hz tone as AMR at 8000 samples per second, so amrOf(2) makes 16000 samples,
// each 8000·sin(2π·440·i/8000), which stays well inside qint16.
QByteArray amrOf(double seconds)
{
    QVector<qint16> pcm(qsizetype(seconds * 8000));
    for (qsizetype i = 0; i < pcm.size(); ++i)
        pcm[i] = qint16(8000 * std::sin(2 * M_PI * 440 * double(i) / 8000.0));
    return ZantoPlatform::AudioAmrCodec::encode(pcm);
}

// The suite seeds one platform with a text message and a voice message from qev1003. Each test
// pushes screens onto hostNav inside the active window and drives them through the accessibility
// tree and key events.
class PagesScreensAccessTest : public PagesPlatformTestCase
{
protected:
    // Runs once for the whole suite, so every test sees the same two messages: a1 with msgType 1
    // and text, and a2 with msgType 3, a 2-second duration and a sound path under "{base}".
    static void SetUpTestSuite()
    {
        QJsonArray history;
        history.append(message(u"a1"_s, u"qev1003"_s, kMe, kT, {{u"msgType"_s, 1}, {u"msgText"_s, u"周五见"_s}}));
        history.append(message(u"a2"_s, u"qev1003"_s, kMe, kT + 60'000,
                               {{u"msgType"_s, 3}, {u"sound"_s, u"{base}/files/k/voice-a2.amr"_s}, {u"duration"_s, 2}}));
        startPlatform({{u"history"_s, history}});
    }

    // Voice playback goes to the fixture player made by the swapped factory. The window must be
    // active before keys are sent, because key events go to the focused widget of the active
    // window.
    void SetUp() override
    {
        PagesPlatformTestCase::SetUp();
        ZantoPlatform::AudioPlayer::setFactory([] { return std::make_unique<ZantoPlatform::AudioFixturePlayer>(); });
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // Clears the audio factory and the group-member-type override so the next test starts from the
    // defaults.
    void TearDown() override
    {
        ZantoPlatform::AudioPlayer::setFactory({});
        ZantoQEVUserInfoViewController::setAddGroupMemberTypeForTesting(std::nullopt);
        PagesPlatformTestCase::TearDown();
    }

    ViewController *top() const { return hostNav->topViewController(); }

    // Pushes without animation and forces the view to load. It then waits until the screen is on
    // top and no transition runs, because keys sent during a transition could land on the screen
    // below.
    template<class T>
    T *push(T *screen)
    {
        hostNav->pushViewController(screen, false);
        (void)screen->view();
        EXPECT_TRUE(waitUntil([this, screen] { return top() == screen && !hostNav->isTransitioning(); }));
        return screen;
    }

    // Opens the single-chat history with qev1003 and waits up to 10000 ms until resultList holds
    // three or more entries before handing it back.
    ZantoChatHistoryViewController *openHistory()
    {
        auto *h = ViewController::make<ZantoChatHistoryViewController>().release();
        h->setTagCode(u"qevSingleChat"_s);
        h->setToQevUserId(u"qev1003"_s);
        h->setToQevUserNickname(u"王五"_s);
        push(h);
        EXPECT_TRUE(waitUntil([h] { return h->resultList().size() >= 3; }, 10000));
        return h;
    }

    // Creates the log directory if needed and writes a one-line a.txt into it, so the list has a
    // file to show. It then waits until dataList is filled.
    ZantoLogsViewController *openLogs()
    {
        const QString dir = ZantoLogsViewController::logDirectory();
        QDir().mkpath(dir);
        QFile file(dir + u"/a.txt"_s);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("第一行\n");
        file.close();
        auto *logs = push(ViewController::make<ZantoLogsViewController>().release());
        EXPECT_TRUE(waitUntil([logs] { return !logs->dataList().isEmpty(); }));
        return logs;
    }

    // Waits for both the built page and the single-chat answer, since the "发消息" button the tests
    // look for depends on that answer.
    ZantoQEVUserInfoViewController *openProfile()
    {
        auto *p = ViewController::make<ZantoQEVUserInfoViewController>().release();
        p->setQevUserId(u"qev1002"_s);
        p->setName(u"李四"_s);
        push(p);
        EXPECT_TRUE(waitUntil([p] { return p->isPageBuilt() && p->singleChatAllowed().has_value(); }, 10000));
        return p;
    }
};

// Every screen: its controls by role and name, no markup said, its Tab
// round both ways in reading order, and Esc back.
TEST_F(PagesScreensAccessTest, EveryScreenNamesItsControlsTabsInReadingOrderAndLeavesOnEsc)
{
    // Each row holds a label for failure output, how to open the screen, the accessible controls
    // it must expose by role and name, and its Tab stops in reading order.
    const struct
    {
        const char *screen;
        std::function<ViewController *()> open;
        QList<Control> controls;
        QStringList stops;
    } screens[] = {
        {"history",
         [&]() -> ViewController * { return openHistory(); },
         {{QAccessible::List, u"聊天记录"_s}, {QAccessible::ListItem, u"周五见"_s}, {QAccessible::ListItem, u"语音 2秒"_s}},
         {u"<list>"_s}},
        {"logs",
         [&]() -> ViewController * { return openLogs(); },
         {{QAccessible::List, u"日志"_s}, {QAccessible::ListItem, u"a.txt"_s}, {QAccessible::Button, u"编辑"_s}},
         {u"编辑"_s, u"<list>"_s}},
        {"log text",
         [&]() -> ViewController * {
             // This row reads the a.txt that the "logs" row wrote just before it, so the order of
             // the rows matters.
             auto *detail = ViewController::make<ZantoLogDetailViewController>().release();
             detail->setLogPath(ZantoLogsViewController::logDirectory() + u"/a.txt"_s);
             return push(detail);
         },
         {{QAccessible::EditableText, u"请输入搜索内容"_s}, {QAccessible::Button, u"搜索"_s}},
         {u"请输入搜索内容"_s, u"搜索"_s, u"a.txt"_s}},
        {"profile",
         [&]() -> ViewController * { return openProfile(); },
         {{QAccessible::StaticText, u"李四"_s}, {QAccessible::Button, u"发消息"_s}},
         {u"发消息"_s}},
    };
    // Each screen opens over whatever is on top, and Escape must return to exactly that screen.
    // This leaves the stack as the loop found it for the next row.
    for (const auto &s : screens) {
        ViewController *below = top();
        ViewController *screen = s.open();
        ASSERT_EQ(top(), screen) << s.screen;
        KeyboardWalk::expectControls(window.get(), s.controls, s.screen);
        expectTabRound(s.stops, s.screen);
        key(Qt::Key_Escape);
        EXPECT_TRUE(waitUntil([&] { return top() == below && !hostNav->isTransitioning(); })) << s.screen;
    }
}

// Return on a voice row plays it, as a tap does.
TEST_F(PagesScreensAccessTest, HistoryPlaysAVoiceOnReturn)
{
    // Has the platform serve a real 2-second AMR body at the voice's path, so playback has data to
    // decode.
    post(u"/test/setReply"_s, {{u"path"_s, u"/files/k/voice-a2.amr"_s},
                               {u"status"_s, 200},
                               {u"contentType"_s, u"audio/amr"_s},
                               {u"bodyBase64"_s, QString::fromLatin1(amrOf(2).toBase64())}});
    ZantoChatHistoryViewController *h = openHistory();
    // End moves to the last row, which the assertions below expect to be the voice a2; Return
    // there must start playback as a tap does.
    ASSERT_TRUE(tabTo(u"<list>"_s));
    key(Qt::Key_End);
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([h] { return h->isPlaying(); }, kGenerousWaitMs));
    EXPECT_EQ(h->soundMsgId(), u"a2"_s);
}

// The log list: Return opens a file; in edit mode the rows are picked with
// Space and say so, and the bar's buttons are on Tab's way.
TEST_F(PagesScreensAccessTest, LogsOpenPickAndDeleteFromTheKeys)
{
    // Home selects the only file and Return opens it; the detail screen's title is the file name.
    ZantoLogsViewController *logs = openLogs();
    ASSERT_TRUE(tabTo(u"<list>"_s));
    key(Qt::Key_Home);
    key(Qt::Key_Return);
    ZantoLogDetailViewController *detail = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (detail = qobject_cast<ZantoLogDetailViewController *>(top())); }));
    EXPECT_EQ(detail->title(), u"a.txt"_s);
    // Escape is only sent once the push has ended, otherwise it could reach the list instead of
    // the detail screen.
    ASSERT_TRUE(waitUntil([&] { return !hostNav->isTransitioning(); }));
    key(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return top() == logs && !hostNav->isTransitioning(); }));

    // Space activates the "编辑" button like a click, and the visible edit bar shows that edit mode
    // is on.
    ASSERT_TRUE(tabTo(u"编辑"_s));
    key(Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return !logs->editBar()->isHidden(); }));
    ASSERT_TRUE(tabTo(u"<list>"_s));
    key(Qt::Key_Home);
    key(Qt::Key_Space);
    EXPECT_EQ(logs->selectList(), QStringList{u"a.txt"_s});
    // The picked row must report itself as checkable and checked, so a screen reader announces the
    // selection.
    const QList<QAccessibleInterface *> rows = AccessibleTree::find(window.get(), QAccessible::ListItem, u"a.txt"_s);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows.first()->state().checkable);
    EXPECT_TRUE(rows.first()->state().checked);
    // Collects one full Tab cycle and checks that the edit bar's buttons are in it. The check-all
    // title is read from the button itself rather than written out here.
    const QStringList round = tabRound();
    for (const QString &stop : {u"取消"_s, logs->checkAllButton()->title(), u"删除1项"_s})
        EXPECT_TRUE(round.contains(stop)) << round.join(u" | "_s).toStdString();
    // The delete button's title counts the one picked file. Return asks for confirmation, and
    // Escape must dismiss that prompt without deleting, so a.txt still exists afterwards.
    ASSERT_TRUE(tabTo(u"删除1项"_s));
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([] { return !ZantoPlatform::AlertController::visibleAlerts().isEmpty(); }));
    key(Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([] { return ZantoPlatform::AlertController::visibleAlerts().isEmpty(); }));
    EXPECT_TRUE(QFile::exists(ZantoLogsViewController::logDirectory() + u"/a.txt"_s));
}

// The profile's button opens the conversation with Return.
TEST_F(PagesScreensAccessTest, ProfileOpensTheConversationOnReturn)
{
    // Return on the profile's button must push a chat screen as the new top.
    openProfile();
    ASSERT_TRUE(tabTo(u"发消息"_s));
    key(Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return qobject_cast<ZantoChatViewController *>(top()) != nullptr; }));
}

} // namespace
