/*
 * Tests the demonstration host's pure helpers, its HTTP helper against a local platform server,
 * and its screens in real offscreen windows. The window tests build on one fixture that puts the
 * main form in a window, alone or inside a navigation stack, and a derived fixture that also adds
 * three channel records. Every asynchronous step goes through waitUntil, which pumps the event
 * loop until a condition holds or a deadline passes. Animations are switched off while fixtures
 * are set up and are switched on only briefly, always restored through a guard or an explicit
 * call, so that pushes and fades settle quickly.
 */
#include "ActionViewController.h"
#include "AppDelegate.h"
#include "ChannelTile.h"
#include "DataPickerView.h"
#include "DemoTextLabel.h"
#include "HttpUtil.h"
#include "MessageTableViewCell.h"
#include "MessageViewController.h"
#include "NotificationBanner.h"
#include "ViewController.h"
#include "PlatformUI/AccessibleTree.h"
#include "PlatformUI/KeyboardWalk.h"
#include "PlatformUI/UiDoubleTap.h"
#include "support/LocalPlatform.h"

#include <ZantoSDK/Application.h>
#include <ZantoSDK/BarButtonItem.h>
#include <ZantoSDK/NavigationBar.h>
#include <ZantoSDK/NavigationController.h>
#include <ZantoSDK/NavigationItem.h>
#include <ZantoSDK/Window.h>
#include <ZantoSDK/ZantoSDKAPI.h>
#include <ZantoSDK/ZantoSDKSettings.h>

#include <QtCore/QDeadlineTimer>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtCore/QJsonDocument>
#include <QtCore/QSet>
#include <QtCore/QTimeZone>
#include <QtNetwork/QTcpServer>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsEffect>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Calls `done` before checking the deadline, so a condition that already holds returns true even
// with a zero timeout. Between checks it runs the event loop for up to 10 ms at a time. Returns
// false once timeoutMs has passed without `done` becoming true, and callers wrap the result in
// ASSERT or EXPECT.
bool waitUntil(const std::function<bool()> &done, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // Without this, timers, queued signals, animations and network replies would never run, so
        // any condition that depends on them would stay false until the deadline.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

} // namespace

TEST(DorvikHelpers, PushVersionTokenAndColours)
{
    // A dotted identifier yields its last segment. A name with no dot yields an empty string
    // rather than the whole name.
    EXPECT_EQ(AppDelegate::getPushVerison(u"org.example.dorvik"_s), u"dorvik"_s);
    EXPECT_EQ(AppDelegate::getPushVerison(u"dorvik"_s), QString());
    // Byte i holds i * 8 + 1, so the first bytes are 1, 9 and 17, and the last (i = 31) is 249,
    // which still fits in a byte.
    QByteArray token(32, '\0');
    for (int i = 0; i < 32; ++i)
        token[i] = char(i * 8 + 1);
    const QString hex = AppDelegate::deviceTokenText(token);
    // Two hex digits per byte: 32 bytes give 64 characters.
    EXPECT_EQ(hex.size(), 64);
    EXPECT_EQ(hex, hex.toLower());
    // Bytes 1 and 9 come out as "01" and "09", so each byte keeps its leading zero.
    EXPECT_TRUE(hex.startsWith(u"0109"_s));
    // Only a leading "#" is dropped; text that is not hexadecimal is black.
    EXPECT_EQ(AppDelegate::colorWithString(u"#20abfe"_s), QColor(0x20, 0xab, 0xfe));
    // Without the "#", the same six digits give the same colour.
    EXPECT_EQ(AppDelegate::colorWithString(u"20abfe"_s), QColor(0x20, 0xab, 0xfe));
    EXPECT_EQ(AppDelegate::colorWithString(u"#zz"_s), QColor(0, 0, 0));
    // The picture is filled to exactly the size asked for, whatever the colour text.
    EXPECT_EQ(AppDelegate::imageWithString(u"#ff0000"_s, QSize(200, 40)).size(), QSize(200, 40));
    // Malformed text gives an invalid QVariant rather than an empty map.
    EXPECT_FALSE(AppDelegate::parseJSON(u"{not json"_s).isValid());
    EXPECT_EQ(AppDelegate::parseJSON(u"{\"a\":1}"_s).toMap().value(u"a"_s).toInt(), 1);
}

TEST(DorvikHelpers, BadgesTitlesAndGrid)
{
    // Negative and zero counts show nothing, 1 to 99 show the number, and anything above 99 is
    // capped at "99+".
    const QList<std::pair<qint64, QString>> badges{{-1, u""_s}, {0, u""_s}, {1, u"1"_s}, {99, u"99"_s},
                                                   {100, u"99+"_s}, {5000, u"99+"_s}};
    for (const auto &[n, text] : badges)
        EXPECT_EQ(MessageTableViewCell::badgeText(n), text) << n;
    // Each action type from 1 to 4 has its own fixed title.
    EXPECT_EQ(ActionViewController::titleForActionType(1), u"单聊建群"_s);
    EXPECT_EQ(ActionViewController::titleForActionType(2), u"群聊加人"_s);
    EXPECT_EQ(ActionViewController::titleForActionType(3), u"用户详情"_s);
    EXPECT_EQ(ActionViewController::titleForActionType(4), u"Demo"_s);
    // Seven records: three module rows, the page from y 320.
    EXPECT_EQ(MessageViewController::gridHeight(7), 300);
    // Three records fill one row of modules, which is 100 high. Seven need ceil(7 / 3) = 3 rows,
    // which gives the 300 above.
    EXPECT_EQ(MessageViewController::gridHeight(3), 100);
    // A width of 375 split into three modules per row gives 125 each.
    EXPECT_EQ(MessageViewController::moduleWidth(375), 125);
}

TEST(DorvikHelpers, FriendlyTime)
{
    // `now` is passed in rather than read from the clock, so every case gives the same text
    // whenever the test runs.
    const QDateTime now(QDate(2026, 6, 15), QTime(10, 30, 0));
    struct Case
    {
        QDateTime time;
        QString text;
    };
    // The same day, even later than now, shows only the time. The day before gets the "昨天" prefix.
    // Any other day of the same year, the next day included, shows month-day and time. Another
    // year shows the full date.
    const QList<Case> cases{
        {QDateTime(QDate(2026, 6, 15), QTime(8, 5)), u"08:05"_s},
        {QDateTime(QDate(2026, 6, 15), QTime(23, 0)), u"23:00"_s},        // later today
        {QDateTime(QDate(2026, 6, 14), QTime(23, 59)), u"昨天 23:59"_s},
        {QDateTime(QDate(2026, 6, 16), QTime(9, 0)), u"06-16 09:00"_s},   // tomorrow
        {QDateTime(QDate(2026, 3, 2), QTime(7, 1)), u"03-02 07:01"_s},
        {QDateTime(QDate(2025, 12, 31), QTime(22, 0)), u"2025-12-31 22:00"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MessageTableViewCell::getCommonFriendlyTime(c.time, now), c.text) << qPrintable(c.text);
}

TEST(DorvikHttpUtil, SuccessIsTheIntegerValue)
{
    // The table fixes which values of "success" count as success: numbers, number-like text and a
    // boolean are tried, along with an absent key and text that is not a number.
    const QList<std::pair<QVariant, bool>> cases{{1, true},           {u"1"_s, true},   {u"0"_s, false},
                                                 {0, false},          {QVariant(), false}, {u"abc"_s, false},
                                                 {u"2.0"_s, true},    {true, true}};
    for (const auto &[value, success] : cases) {
        QVariantMap answer;
        // An invalid QVariant stands for a missing key, so nothing is inserted and isSuccess sees
        // a map without "success".
        if (value.isValid())
            answer.insert(u"success"_s, value);
        EXPECT_EQ(HttpUtil::isSuccess(answer), success) << qPrintable(value.toString());
    }
}

TEST(DorvikHttpUtil, SuccessFailureAndTransport)
{
    // The test needs the local platform server. If it cannot start, the test stops here.
    LocalPlatform platform;
    ASSERT_TRUE(platform.start());
    QObject context;
    struct Answer
    {
        bool done = false;
        bool success = false;
        QVariantMap result;
    };
    // Sends one request and blocks on waitUntil until its callback runs. The Answer lives in a
    // shared_ptr that the callback holds a copy of, so a reply that comes after a timed-out wait
    // writes into live memory rather than into a destroyed stack frame.
    auto post = [&](const QString &url, const QVariantMap &params) {
        auto answer = std::make_shared<Answer>();
        HttpUtil::sharedHttpUtil()->postRequestQevOpen(url, params, &context,
                                                        [answer](bool success, const QVariantMap &result) {
                                                            answer->done = true;
                                                            answer->success = success;
                                                            answer->result = result;
                                                        });
        EXPECT_TRUE(waitUntil([answer]() { return answer->done; }));
        return *answer;
    };
    // The host's form of the channel list: answered under "data".
    const Answer list = post(platform.httpBase() + u"/channel/getChannelList.htm"_s,
                             {{u"mapType"_s, u"1"_s}, {u"ownerType"_s, 0}});
    EXPECT_TRUE(list.success);
    EXPECT_FALSE(list.result.value(u"data"_s).toMap().value(u"channelList"_s).toList().isEmpty());
    // "success" 0 comes back as a failure with the answer itself.
    const Answer refused = post(platform.httpBase() + u"/channel/getChannelList.htm"_s, {{u"ownerType"_s, 0}});
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.result.value(u"success"_s).toInt(), 0);
    EXPECT_FALSE(refused.result.value(u"message"_s).toString().isEmpty());
    // A transport failure: {"success": "0", "message": <description>}.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    const Answer down = post(u"http://127.0.0.1:%1/x"_s.arg(port), {});
    EXPECT_FALSE(down.success);
    EXPECT_EQ(down.result.value(u"success"_s).toString(), u"0"_s);
    EXPECT_FALSE(down.result.value(u"message"_s).toString().isEmpty());
}

// Dorvik's main form in a window of its own, alone or in a navigation.
class DorvikWindow : public ::testing::Test
{
protected:
    // Disables animations first, so showing the window and any push complete without waiting for
    // transitions. Builds a fresh window whose root is the main form, or a navigation stack
    // holding it. Returns whether the form became visible within 3 seconds.
    bool showMain(bool inNavigation)
    {
        ViewController::setAnimationsEnabled(false);
        m_window = std::make_unique<ZantoPlatform::Window>();
        auto main = ZantoPlatform::ViewController::make<ViewController>();
        // The raw pointer is taken before release() empties `main`. It is a non-owning view of the
        // form for the test's use.
        m_main = main.get();
        if (inNavigation) {
            // The stack gets the form through release(), and m_nav keeps a non-owning pointer to
            // the stack. It stays null when the form is shown alone.
            m_nav = ZantoPlatform::ViewController::make<ZantoPlatform::NavigationController>(main.release()).release();
            m_window->setRootViewController(m_nav);
        } else {
            m_window->setRootViewController(main.release());
        }
        m_window->makeKeyAndVisible();
        return waitUntil([this]() { return m_main->isVisible(); }, 3000);
    }
    // Resets the window between tests. m_main and m_nav are left pointing into it and are not used
    // afterwards.
    void TearDown() override { m_window.reset(); }

    std::unique_ptr<ZantoPlatform::Window> m_window;
    ViewController *m_main = nullptr;
    ZantoPlatform::NavigationController *m_nav = nullptr;
};

class DorvikScreens : public DorvikWindow
{
protected:
    // Shows the form without a navigation stack. The tests here drive the form's methods directly.
    void SetUp() override { showMain(false); }
};

TEST_F(DorvikScreens, PickerClampsAndCancelCallsNothing)
{
    // An empty list gives no picker at all, whatever the index.
    EXPECT_EQ(DataPickerView::show({}, 0, [](qint64) {}), nullptr);
    // -1 lies before the first row, and 3 and 99 lie past the last of three rows. Each is expected
    // to select row 0.
    for (const qint64 index : {qint64(-1), qint64(3), qint64(99)}) {
        bool called = false;
        DataPickerView *picker = DataPickerView::show({u"a"_s, u"b"_s, u"c"_s}, index, [&called](qint64) {
            called = true;
        });
        ASSERT_NE(picker, nullptr);
        EXPECT_EQ(picker->selectedRow(), 0) << index;
        // The QPointer becomes null when the picker is deleted, so the wait can notice the closing
        // without touching a dangling pointer.
        QPointer<DataPickerView> guard(picker);
        picker->cancelClick();
        EXPECT_TRUE(waitUntil([guard]() { return guard.isNull(); }, 3000));
        // Cancelling must close the sheet without calling the choice callback.
        EXPECT_FALSE(called);
    }
    qint64 chosen = -1;
    DataPickerView *picker = DataPickerView::show({u"a"_s, u"b"_s}, 1, [&chosen](qint64 row) { chosen = row; });
    ASSERT_NE(picker, nullptr);
    // Confirming reports the selected row, 1 here, through the callback. It may come after the
    // sheet's closing, hence the wait.
    picker->okBtnClick();
    EXPECT_TRUE(waitUntil([&chosen]() { return chosen == 1; }, 3000));
}

// A sheet opened in a phone-wide window that widens (or the reverse) covers
// the whole window, its panel at the bottom edge and "确定" at the right,
// where a click still confirms.
TEST_F(DorvikScreens, PickerSheetFollowsTheWindowWhileOpen)
{
    // Two runs: opened phone-wide and then widened to 1000, and opened wide and then narrowed to
    // 320.
    for (const auto &[openWidth, shownWidth] : {std::pair{375, 1000}, std::pair{1000, 320}}) {
        SCOPED_TRACE(shownWidth);
        m_window->resize(openWidth, 667);
        // Lets the first resize settle before the picker is opened at that width.
        QCoreApplication::processEvents();
        qint64 chosen = -1;
        DataPickerView *picker = DataPickerView::show({u"a"_s, u"b"_s}, 1, [&chosen](qint64 row) { chosen = row; });
        ASSERT_NE(picker, nullptr);
        QWidget *sheet = picker->sheet();
        auto *list = sheet->findChild<QListWidget *>();
        ASSERT_TRUE(list);
        QWidget *panel = list->parentWidget();
        // Widened or narrowed while it slides in, and once it is up.
        m_window->resize(shownWidth, 700);
        // The panel's top must end at the window's height minus the panel height, for example 700
        // - panelHeight, once the slide-in has finished at the new width.
        ASSERT_TRUE(waitUntil([&] { return panel->y() == 700 - DataPickerView::panelHeight; }, 3000)) << panel->y();
        m_window->resize(shownWidth, 667);
        // The sheet follows with the window's resize, which a loaded machine delivers later.
        EXPECT_TRUE(waitUntil([&] { return panel->y() == 667 - DataPickerView::panelHeight; }, 3000)) << panel->y();
        // The sheet covers the whole window, and the panel spans its full width at the bottom
        // edge.
        EXPECT_EQ(sheet->geometry(), QRect(0, 0, shownWidth, 667));
        EXPECT_EQ(panel->geometry(), QRect(0, 667 - DataPickerView::panelHeight, shownWidth, DataPickerView::panelHeight));
        EXPECT_EQ(list->width(), shownWidth);
        QPushButton *ok = nullptr;
        for (QPushButton *button : panel->findChildren<QPushButton *>()) {
            if (button->text() == u"确定"_s)
                ok = button;
        }
        ASSERT_TRUE(ok);
        // The point at x = width lies one past the button's last pixel. Mapped into the window, it
        // equals the window's width exactly when the button is flush with the right edge.
        EXPECT_EQ(ok->mapTo(m_window.get(), QPoint(ok->width(), 0)).x(), shownWidth);
        // The click goes through the window handle, so it passes through hit-testing and proves
        // the button is really reachable where it is drawn.
        QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                          ok->mapTo(m_window.get(), ok->rect().center()));
        EXPECT_TRUE(waitUntil([&chosen]() { return chosen == 1; }, 3000));
    }
}

TEST_F(DorvikScreens, StepGuardsAndEnvironmentPrefill)
{
    // No environment yet: step 2.1 does nothing.
    m_main->labelClick(ViewController::TagInitSDK);
    // An empty openAPI means initialisation did not run.
    EXPECT_TRUE(m_main->openAPI().isEmpty());
    EXPECT_FALSE(m_main->isTicked(ViewController::TagInitSDK));
    // The channel pages do nothing before a channel list arrived.
    m_main->labelClick(ViewController::TagMessageCenter);
    m_main->labelClick(ViewController::TagMessageCenter2);
    // Neither channel step pushed a screen, so the form has no controller.
    EXPECT_EQ(m_main->controller(), nullptr);

    // Row 0 fills the form with the development preset.
    m_main->chooseEnv(0);
    EXPECT_EQ(m_main->fieldText(u"env"_s), u"开发"_s);
    EXPECT_EQ(m_main->fieldText(u"mapType"_s), u"1"_s);
    EXPECT_EQ(m_main->fieldText(u"appUserId"_s), u"app1001"_s);
    EXPECT_EQ(m_main->fieldText(u"toAppUserId"_s), u"app1002"_s);
    EXPECT_EQ(m_main->fieldText(u"appGroupId"_s), u"1"_s);
    EXPECT_EQ(m_main->fieldText(u"groupName"_s), u"pc创建群聊"_s);
    // With a preset, the address field is disabled and cannot be edited.
    EXPECT_FALSE(m_main->field(u"openAPI"_s)->isEnabled());
    // The same row again changes nothing (an edit survives).
    m_main->setFieldText(u"nickName"_s, u"改过"_s);
    m_main->chooseEnv(0);
    EXPECT_EQ(m_main->fieldText(u"nickName"_s), u"改过"_s);
    // Production empties everything but the two switches.
    m_main->chooseEnv(2);
    for (const QString &name : {u"mapType"_s, u"appUserId"_s, u"nickName"_s, u"toAppUserId"_s, u"groupName"_s})
        EXPECT_TRUE(m_main->fieldText(name).isEmpty()) << qPrintable(name);
    EXPECT_EQ(m_main->fieldText(u"enableSocket"_s), u"1"_s);
    EXPECT_TRUE(m_main->field(u"openAPI"_s)->isEnabled());
    // Production with an empty address: no initialisation.
    m_main->setFieldText(u"mapType"_s, u"1"_s);
    m_main->labelClick(ViewController::TagInitSDK);
    EXPECT_TRUE(m_main->openAPI().isEmpty());
}

TEST_F(DorvikScreens, UserPickerPresets)
{
    // The presets below start from the development preset's fields.
    m_main->chooseEnv(0);
    struct Case
    {
        qint64 index;
        QString appUserId, qevUserId, toAppUserId, toQevUserId, toNickName;
    };
    const QList<Case> cases{
        {1, u"app1001"_s, u""_s, u"app1002"_s, u""_s, u"李四"_s},
        {2, u"app1002"_s, u""_s, u"app1001"_s, u""_s, u"张三"_s},
        {4, u""_s, u"qev1003"_s, u"app1001"_s, u"qev1001"_s, u"张三"_s},
        {0, u""_s, u""_s, u""_s, u"qev1001"_s, u""_s},
    };
    // The cases run in the listed order on the same form with no reset between them, so each
    // starts from the fields the previous one left.
    for (const Case &c : cases) {
        m_main->selectAppUserId(c.index);
        EXPECT_EQ(m_main->fieldText(u"appUserId"_s), c.appUserId) << c.index;
        EXPECT_EQ(m_main->fieldText(u"qevUserId"_s), c.qevUserId) << c.index;
        EXPECT_EQ(m_main->fieldText(u"toAppUserId"_s), c.toAppUserId) << c.index;
        EXPECT_EQ(m_main->fieldText(u"toQevUserId"_s), c.toQevUserId) << c.index;
        EXPECT_EQ(m_main->fieldText(u"toNickName"_s), c.toNickName) << c.index;
    }
    // "自定义" makes the id field typed.
    EXPECT_FALSE(m_main->field(u"appUserId"_s)->isReadOnly());
}

// For each way the form's user can be set, a tap on the user field must open the picker on that
// user's row. Every row title must be distinct, and the list must need no horizontal scrolling.
TEST_F(DorvikScreens, UserPickerOpensOnTheFormsUserWithEveryRowTellable)
{
    struct Case
    {
        const char *name;
        std::function<void(ViewController *)> prepare;
        qint64 row;
    };
    const QList<Case> cases{
        {"development preset", [](ViewController *main) { main->chooseEnv(0); }, 1},
        {"test preset", [](ViewController *main) { main->chooseEnv(1); }, 2},
        {"a platform id only", [](ViewController *main) { main->selectAppUserId(4); }, 4},
        {"a typed id", [](ViewController *main) { main->setFieldText(u"appUserId"_s, u"app9999"_s); }, 0},
    };
    for (const Case &c : cases) {
        c.prepare(m_main);
        // "自定义" makes the field typed; the picker is what a tap opens here.
        m_main->field(u"appUserId"_s)->setProperty("pickerDriven", u"YES"_s);
        QLineEdit *field = m_main->field(u"appUserId"_s);
        // Scrolled into view first, so the click at the field's centre lands on the field and not
        // on whatever covers that point in the window.
        m_main->view()->findChild<QScrollArea *>()->ensureWidgetVisible(field);
        QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                          field->mapTo(m_window.get(), field->rect().center()));
        DataPickerView *picker = DataPickerView::current();
        ASSERT_NE(picker, nullptr) << c.name;
        EXPECT_EQ(picker->selectedRow(), c.row) << c.name;
        auto *list = picker->sheet()->findChild<QListWidget *>();
        ASSERT_NE(list, nullptr);
        QStringList titles;
        for (int i = 0; i < list->count(); ++i)
            titles.append(list->item(i)->text());
        // A set drops duplicates, so its size equals the list's only when no two titles are the
        // same.
        EXPECT_EQ(QSet<QString>(titles.begin(), titles.end()).size(), titles.size()) << qPrintable(titles.join(u'|'));
        // A maximum of 0 means every title fits the list's width.
        EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0) << c.name;
        EXPECT_FALSE(list->horizontalScrollBar()->isVisible()) << c.name;
        QPointer<DataPickerView> guard(picker);
        picker->cancelClick();
        // Waiting for the picker to be deleted keeps DataPickerView::current() in the next case
        // from returning this closed one.
        ASSERT_TRUE(waitUntil([guard]() { return guard.isNull(); }, 3000));
    }
}

TEST_F(DorvikScreens, UnreadCallbackUpdatesRecordsAndBadge)
{
    // Two records, for channels "1" and "2", with 2 and 5 unread.
    for (const auto &[id, n] : {std::pair{u"1"_s, 2}, std::pair{u"2"_s, 5}}) {
        auto record = std::make_shared<SessionData>();
        record->sessionTypeId = id;
        record->newMsgNum = n;
        m_main->sessionList()->append(record);
    }
    const QDateTime when = QDateTime::currentDateTime();
    m_main->messageNumChangeCallback(u"1"_s, 7, u"你好"_s, when);
    EXPECT_EQ(m_main->sessionList()->at(0)->newMsgNum, 7);
    EXPECT_EQ(m_main->sessionList()->at(0)->lastMsg, u"你好"_s);
    // The badge is the sum over the records after the update: 7 + 5 = 12.
    EXPECT_EQ(ZantoPlatform::Application::shared()->applicationIconBadgeNumber(), 12);
    // An unknown channel changes no record; the badge is the sum again.
    m_main->messageNumChangeCallback(u"9"_s, 40, u"x"_s, when);
    EXPECT_EQ(m_main->sessionList()->at(0)->newMsgNum, 7);
    EXPECT_EQ(m_main->sessionList()->at(1)->newMsgNum, 5);
    EXPECT_EQ(ZantoPlatform::Application::shared()->applicationIconBadgeNumber(), 12);
    // Any unread callback ticks the message-count step, even one for an unknown channel.
    EXPECT_TRUE(m_main->isTicked(ViewController::TagMessageNum));
    // A login answer that failed still ticks the status row and shows its text.
    m_main->socketServerConnected(false, u"登录失败"_s);
    EXPECT_TRUE(m_main->isTicked(ViewController::TagConnected));
    EXPECT_EQ(m_main->labelText(ViewController::TagConnected), u"登录失败"_s);
    // A failed login names no logged-in user.
    EXPECT_TRUE(m_main->loggedInQevUserId().isEmpty());
}

TEST_F(DorvikScreens, TickedCheckCirclesStayAfterTheirFadeIn)
{
    QLabel *box = nullptr;
    // The step's circle carries the tag of its step plus 100.
    for (QLabel *label : m_main->view()->findChildren<QLabel *>()) {
        if (label->property("tag").toInt() == ViewController::TagInitSDK + 100)
            box = label;
    }
    ASSERT_NE(box, nullptr);
    // Animations are switched on only around changeStatus, so this one change starts a fade-in and
    // later steps stay still.
    ViewController::setAnimationsEnabled(true);
    m_main->changeStatus(ViewController::TagInitSDK);
    ViewController::setAnimationsEnabled(false);
    // Right after the change, the fade-in effect is in place.
    EXPECT_NE(box->graphicsEffect(), nullptr);
    // An effect left behind drops the tick once the form scrolls.
    EXPECT_TRUE(waitUntil([box]() { return box->graphicsEffect() == nullptr; }, 5000));
    // Drawn as a plain label with the ticked picture draws.
    QLabel plain(box->parentWidget());
    plain.setGeometry(box->geometry());
    plain.setPixmap(box->pixmap());
    EXPECT_EQ(box->grab().toImage(), plain.grab().toImage());
}

// What a screen reader gets from the form: no nameless image or filler row.
// Steps are buttons, notes text, separators separators, every circle says
// whether its step ran and every field has the name beside it.
TEST_F(DorvikScreens, AScreenReaderReadsTheFormByWhatItShows)
{
    // namelessControls lists controls without an accessible name. None may appear in the form.
    EXPECT_EQ(AccessibleTree::namelessControls(m_window.get()), QStringList());
    int steps = 0, notes = 0, separators = 0;
    for (DemoTextLabel *label : m_main->view()->findChildren<DemoTextLabel *>()) {
        // Hidden labels are skipped, since a screen reader does not reach them.
        if (!label->isVisible())
            continue;
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(label);
        ASSERT_TRUE(iface);
        SCOPED_TRACE(label->text().toStdString());
        // Each visible text label must be a step button with a press action, a note read as its
        // text, or a separator. Any other role fails the test.
        switch (iface->role()) {
        case QAccessible::Button:
            ++steps;
            EXPECT_EQ(iface->text(QAccessible::Name), label->text());
            EXPECT_TRUE(iface->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
            break;
        case QAccessible::StaticText:
            ++notes;
            EXPECT_EQ(iface->text(QAccessible::Name), label->text());
            break;
        case QAccessible::Separator:
            ++separators;
            break;
        default:
            ADD_FAILURE() << "role " << iface->role();
        }
    }
    // Lower bounds, so adding steps, notes or separators to the form keeps the test passing.
    EXPECT_GE(steps, 9);
    EXPECT_GE(notes, 3);
    EXPECT_GE(separators, 8);

    // Every editable field must have a name. Two samples check a field named by its key and one
    // named by the label text beside it.
    const QList<QAccessibleInterface *> fields = AccessibleTree::find(m_window.get(), QAccessible::EditableText);
    EXPECT_GE(fields.size(), 10);
    QStringList fieldNames;
    for (QAccessibleInterface *field : fields)
        fieldNames.append(field->text(QAccessible::Name));
    EXPECT_TRUE(fieldNames.contains(u"appUserId"_s)) << fieldNames.join(u", "_s).toStdString();
    EXPECT_TRUE(fieldNames.contains(u"群名"_s)) << fieldNames.join(u", "_s).toStdString();

    // A step's circle says what it shows.
    QLabel *box = nullptr;
    for (QLabel *label : m_main->view()->findChildren<QLabel *>()) {
        if (label->property("tag").toInt() == ViewController::TagInitSDK + 100)
            box = label;
    }
    ASSERT_NE(box, nullptr);
    // The circle is announced as a graphic whose name follows the step's state as it is set and
    // reset.
    QAccessibleInterface *circle = QAccessible::queryAccessibleInterface(box);
    EXPECT_EQ(circle->role(), QAccessible::Graphic);
    EXPECT_EQ(circle->text(QAccessible::Name), u"未完成"_s);
    m_main->changeStatus(ViewController::TagInitSDK);
    EXPECT_EQ(circle->text(QAccessible::Name), u"已完成"_s);
    m_main->resetStatus(ViewController::TagInitSDK);
    EXPECT_EQ(circle->text(QAccessible::Name), u"未完成"_s);
}

// A channel row says what it shows; its logo is the channel's.
TEST(DorvikChannelRows, ARowAndItsLogoAreNamedByWhatTheyShow)
{
    MessageTableViewCell row;
    // The row is sized to the width and height it has in a list before content is set.
    row.resize(375, MessageTableViewCell::rowHeight);
    auto data = std::make_shared<SessionData>();
    data->sessionTitle = u"客服频道"_s;
    data->lastMsg = u"您好，有什么可以帮您"_s;
    data->newMsgNum = 3;
    row.setCellContent(SessionCellData{data}, true);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&row);
    // The row's name joins title, last message and unread count with full-width commas.
    EXPECT_EQ(iface->text(QAccessible::Name), u"客服频道，您好，有什么可以帮您，3条未读"_s);
    bool logoNamed = false;
    // The loop keeps the result for the last graphic among the row's labels.
    for (QLabel *label : row.findChildren<QLabel *>()) {
        QAccessibleInterface *child = QAccessible::queryAccessibleInterface(label);
        if (child->role() == QAccessible::Graphic)
            logoNamed = child->text(QAccessible::Name) == u"客服频道"_s;
    }
    EXPECT_TRUE(logoNamed);
}

TEST_F(DorvikScreens, FieldNamesFitTheirLabels)
{
    int fields = 0;
    for (QLabel *label : m_main->view()->findChildren<QLabel *>()) {
        // Only labels at x 0 and exactly 85 wide with text are field names. Other labels are
        // skipped.
        if (label->x() != 0 || label->width() != 85 || label->text().isEmpty())
            continue;
        ++fields;
        // Centred in 85 points: a wider text runs off both edges.
        EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(label->text()), label->width())
            << qPrintable(label->text());
        // An ellipsis in the text would mean it was already shortened to fit.
        EXPECT_FALSE(label->text().contains(u'\u2026')) << qPrintable(label->text());
    }
    // At least ten field names must have been found, so a change to the filter that matched
    // nothing would fail here.
    EXPECT_GE(fields, 10);
}

TEST_F(DorvikScreens, TheFormAndItsCallbackPanelReflowWithTheWindowsWidth)
{
    // Callback lines long enough to wrap on a narrow window only.
    for (int i = 0; i < 40; ++i)
        m_main->messageContentClickCallback(u"{\"channel\":%1,\"page\":\"detail\",\"from\":\"list\"}"_s.arg(i));
    QWidget *content = m_main->scrollView()->widget();
    DemoTextLabel *panel = m_main->callbackPanel();
    // Narrow, wider, wide, then narrow again, so the layout is checked both when it shrinks and
    // after it has grown.
    for (const int width : {375, 320, 1000, 320}) {
        m_window->resize(width, m_window->height());
        ASSERT_TRUE(waitUntil([&] { return content->width() == width; })) << width;
        const QList<QWidget *> rows = content->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
        // Only the content's direct children are checked. The callback panel is excluded because
        // it has its own rule below.
        for (DemoTextLabel *note : content->findChildren<DemoTextLabel *>(Qt::FindDirectChildrenOnly)) {
            if (note == panel)
                continue;
            const std::string where = note->text().toStdString() + " at " + std::to_string(width);
            // Each note must be at least as tall as its text needs at its current width.
            EXPECT_GE(note->height(), note->textHeight(note->width())) << where;
            // What starts below a note starts below all of its lines.
            for (QWidget *other : rows) {
                if (other->y() > note->y())
                    EXPECT_GT(other->y(), note->geometry().bottom()) << where;
            }
        }
        // The panel holds the latest lines that fit it at this width.
        const QRect room = panel->contentsRect();
        // The panel's text must fit inside its contents rectangle at the current width.
        const QString shown = panel->text();
        EXPECT_LE(DemoTextLabel::textHeight(shown, panel->font(), room.width()), room.height()) << width;
        const QStringList log = m_main->callbackLog();
        const qsizetype lines = shown.count(u'\n');
        // Guards the index into the log in the next line.
        ASSERT_LT(lines, log.size()) << width;
        const QString oneMore = shown + u'\n' + log.at(log.size() - 1 - lines);
        // Adding one more line from the log must no longer fit, which shows the panel is filled as
        // far as the width allows.
        EXPECT_GT(DemoTextLabel::textHeight(oneMore, panel->font(), room.width()), room.height()) << width;
    }
}

namespace {

// The x in `content` of the leftmost pixel that `label` draws.
int firstInkX(DemoTextLabel *label)
{
    // Scans the grab column by column from the left and returns at the first mostly opaque pixel
    // with blue above half and red below half.
    const QImage image = label->grab().toImage();
    const double dpr = image.devicePixelRatio();
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 128 && c.blue() > 128 && c.red() < 128)
                return label->x() + int(x / dpr);
        }
    }
    // -1 means no pixel in the grab passed the colour test.
    return -1;
}

} // namespace

// The form keeps one left edge at a phone's and a desktop's width: the
// separators start where the notes start.
TEST_F(DorvikScreens, SeparatorsAndNotesShareTheFormsLeftEdge)
{
    QWidget *content = m_main->scrollView()->widget();
    for (const int width : {320, 375, 1000}) {
        // The width appears in any failure message.
        SCOPED_TRACE(width);
        m_window->resize(width, m_window->height());
        ASSERT_TRUE(waitUntil([&] { return content->width() == width; }));
        QList<int> separators;
        QList<int> notes;
        for (DemoTextLabel *label : content->findChildren<DemoTextLabel *>(Qt::FindDirectChildrenOnly)) {
            // Only non-empty labels that start at x 15 are compared. The callback panel is left
            // out.
            if (label == m_main->callbackPanel() || label->x() != 15 || label->text().isEmpty())
                continue;
            (label->text().count(u'-') == label->text().size() ? separators : notes).append(firstInkX(label));
        }
        // The minimum counts make the comparison mean something: an empty list would pass
        // trivially.
        ASSERT_GE(separators.size(), 5);
        ASSERT_GE(notes.size(), 1);
        // The leftmost ink among the notes is the form's left edge. Each separator's first ink
        // must lie within 2 points of it.
        const int noteEdge = *std::min_element(notes.begin(), notes.end());
        for (const int x : std::as_const(separators))
            EXPECT_LE(std::abs(x - noteEdge), 2) << x << " vs " << noteEdge;
    }
}

TEST(DorvikChannelGrid, ModulesFollowTheirWidthAfterLayout)
{
    ViewController::setAnimationsEnabled(false);
    auto records = std::make_shared<SessionList>();
    for (int i = 0; i < 4; ++i) {
        auto record = std::make_shared<SessionData>();
        record->sessionTitle = u"频道%1"_s.arg(i);
        record->sessionTypeId = QString::number(i + 1);
        record->sessionType = 5;
        // The first record's 120 unread must show as "99+", and the others' 5 as "5".
        record->newMsgNum = i == 0 ? 120 : 5;
        records->append(record);
    }
    ZantoPlatform::Window window;
    auto grid = ZantoPlatform::ViewController::make<MessageViewController>();
    grid->sessionList = records;
    grid->pageStyle = 1;
    MessageViewController *screen = grid.get();
    window.setRootViewController(
        ZantoPlatform::ViewController::make<ZantoPlatform::NavigationController>(grid.release()).release());
    window.makeKeyAndVisible();
    // Waits until the grid's view is shown and has a width, since check reads that width.
    ASSERT_TRUE(waitUntil([screen]() { return screen->view()->isVisible() && screen->view()->width() > 0; }, 3000));

    // An ASSERT inside this lambda ends only the lambda, not the test. The calls below therefore
    // still run after a failed check.
    const auto check = [screen](int width) {
        QCoreApplication::processEvents();
        ASSERT_EQ(screen->view()->width(), width);
        const int w = int(MessageViewController::moduleWidth(width));
        const QList<QLabel *> badges = screen->moduleBadges();
        ASSERT_EQ(badges.size(), 4);
        for (qsizetype i = 0; i < badges.size(); ++i) {
            QWidget *module = badges.at(i)->parentWidget();
            EXPECT_EQ(module->width(), w);
            auto *logo = module->findChild<QLabel *>(u"logo"_s);
            auto *title = module->findChild<QLabel *>(u"title"_s);
            ASSERT_TRUE(logo && title);
            // The logo is 50 wide and centred. For example, a module 125 wide gives (125 - 50) / 2
            // = 37 by integer division.
            EXPECT_EQ(logo->geometry(), QRect((w - 50) / 2, 15, 50, 50)) << width;
            EXPECT_EQ(title->geometry(), QRect(0, 70, w, 20)) << width;
            // The badge sits on the logo's top-right corner, its number whole.
            QLabel *badge = badges.at(i);
            EXPECT_TRUE(badge->isVisible());
            EXPECT_EQ(badge->text(), i == 0 ? u"99+"_s : u"5"_s);
            // The badge's vertical centre lies on the logo's top edge, y 15.
            EXPECT_EQ(badge->y() + badge->height() / 2, 15);
            // The badge's horizontal centre lies within 1 point of the logo's right edge, where
            // right() + 1 is the x just past the logo.
            EXPECT_LE(qAbs(badge->x() + badge->width() / 2 - (logo->geometry().right() + 1)), 1);
            EXPECT_TRUE(module->rect().contains(badge->geometry())) << width;
            // The badge must be wide enough for its whole text, so "99+" is never clipped.
            EXPECT_GE(badge->width(), QFontMetrics(badge->font()).horizontalAdvance(badge->text()));
        }
    };
    // First at the window's starting width, then after a resize to 600, so the modules follow a
    // width change after layout.
    check(window.width());
    window.resize(600, window.height());
    ASSERT_TRUE(waitUntil([screen]() { return screen->view()->width() == 600; }, 3000));
    check(600);
}

// The main form in its navigation, with channels to show, as the user has it
// after signing in.
class DorvikNavigation : public DorvikWindow
{
protected:
    void SetUp() override
    {
        // Channel records with titles ending 0 to 2 and ids "1" to "3", all with sessionType 5,
        // give the lists something to show.
        ASSERT_TRUE(showMain(true));
        for (int i = 0; i < 3; ++i) {
            auto record = std::make_shared<SessionData>();
            record->sessionTitle = u"频道%1"_s.arg(i);
            record->sessionTypeId = QString::number(i + 1);
            record->sessionType = 5;
            m_main->sessionList()->append(record);
        }
    }

    // Returns the first widget carrying the tag that is not a line edit, after scrolling it into
    // view so that clicks or taps at its position reach it. Returns null when none matches.
    QWidget *stepLabel(int tag)
    {
        for (QWidget *label : m_main->view()->findChildren<QWidget *>()) {
            if (label->property("tag").toInt() == tag && !qobject_cast<QLineEdit *>(label)) {
                m_main->view()->findChild<QScrollArea *>()->ensureWidgetVisible(label);
                return label;
            }
        }
        return nullptr;
    }

    // The x of the leftmost dark pixel of the bar's left end: its back arrow.
    // The arrow alone: a back that has the focus wears a ring around it.
    static int backArrowX(ZantoPlatform::NavigationBar *bar)
    {
        // The focus is cleared first so a focus ring around the back button is not mistaken for
        // the arrow.
        if (QWidget *focus = QApplication::focusWidget())
            focus->clearFocus();
        const QImage image = bar->grab().toImage();
        const double dpr = image.devicePixelRatio();
        // Scans only the bar's first 80 logical points, in device pixels, for a mostly opaque
        // pixel darker than mid-grey. Returns its logical x, or -1 if none.
        for (int x = 0; x < std::min(image.width(), int(80 * dpr)); ++x) {
            for (int y = 0; y < image.height(); ++y) {
                const QColor c = image.pixelColor(x, y);
                if (c.alpha() > 128 && qGray(c.rgb()) < 128)
                    return int(x / dpr);
            }
        }
        return -1;
    }

};

TEST_F(DorvikNavigation, ADoubleTapOnTheGridStepPushesOneGridThatOneBackLeaves)
{
    QWidget *step = stepLabel(ViewController::TagMessageCenter2);
    ASSERT_NE(step, nullptr);
    // A double tap on the step must push exactly one grid, so the second tap does not push
    // another.
    UiTest::doubleTap(step);
    ASSERT_EQ(m_nav->viewControllers().size(), 2);
    ASSERT_TRUE(waitUntil([this]() { return !m_nav->isTransitioning(); }));
    auto *grid = qobject_cast<MessageViewController *>(m_nav->topViewController());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->pageStyle, 1);
    EXPECT_EQ(m_main->controller(), grid);

    ZantoPlatform::BarButtonItem *backItem = grid->navigationItem()->leftBarButtonItem();
    ASSERT_TRUE(backItem && backItem->customView());
    QWidget *back = backItem->customView();
    // One click on the grid's back button must pop back to the form.
    QTest::mouseClick(back, Qt::LeftButton, Qt::NoModifier, back->rect().center());
    ASSERT_TRUE(waitUntil([this]() { return m_nav->viewControllers().size() == 1 && !m_nav->isTransitioning(); }));
    EXPECT_EQ(m_nav->topViewController(), m_main);
}

TEST_F(DorvikNavigation, ADoubleTapOnTheWebPageButtonOpensOnePage)
{
    QWidget *step = stepLabel(ViewController::TagMessageCenter2);
    ASSERT_NE(step, nullptr);
    // A single click opens the grid. The double tap below is aimed at its right bar button.
    QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      step->mapTo(m_window.get(), step->rect().center()));
    ASSERT_TRUE(waitUntil([this]() { return m_nav->viewControllers().size() == 2 && !m_nav->isTransitioning(); }));
    ZantoPlatform::BarButtonItem *item = m_nav->topViewController()->navigationItem()->rightBarButtonItem();
    ASSERT_TRUE(item && item->customView());

    // The double tap must present exactly one page in a stack of its own, while the navigation
    // under it keeps its two screens.
    UiTest::doubleTap(item->customView());
    auto *stack = qobject_cast<ZantoPlatform::NavigationController *>(m_main->presentedViewController());
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->viewControllers().size(), 1);
    EXPECT_EQ(m_nav->viewControllers().size(), 2);
    ZantoPlatform::ViewController *page = stack->topViewController();
    ASSERT_TRUE(waitUntil([page]() { return page->isVisible(); }));
}

namespace {

// Runs `script` in the page and answers its value (invalid when the page
// did not answer in time).
QVariant pageValue(QWebEngineView *view, const QString &script)
{
    struct Answer
    {
        bool done = false;
        QVariant value;
    };
    // The Answer is shared with the callback, so a result that arrives after the 10-second wait
    // writes into live memory.
    auto answer = std::make_shared<Answer>();
    view->page()->runJavaScript(script, [answer](const QVariant &v) {
        answer->value = v;
        answer->done = true;
    });
    // The wait's result is ignored. A page that did not answer leaves the value invalid, as the
    // header comment says.
    waitUntil([answer]() { return answer->done; }, 10000);
    return answer->value;
}

// The element's box in the view's coordinates.
QRect elementRect(QWebEngineView *view, const QString &id)
{
    // getBoundingClientRect gives CSS pixels relative to the page's viewport, as a four-element
    // list.
    const QVariantList r = pageValue(view, u"(function () { var b = document.getElementById('%1')"
                                            ".getBoundingClientRect(); return [b.left, b.top, b.width, b.height]; })()"_s
                                                .arg(id))
                               .toList();
    // A missing element makes the script fail, so the list is not four long and the rect is empty.
    if (r.size() != 4)
        return {};
    // Scaling by the zoom factor turns CSS pixels into the view's pixels. toAlignedRect rounds
    // outward to whole pixels.
    const double zoom = view->zoomFactor();
    return QRectF(r.at(0).toDouble() * zoom, r.at(1).toDouble() * zoom, r.at(2).toDouble() * zoom,
                  r.at(3).toDouble() * zoom)
        .toAlignedRect();
}

// The platform's seed with the group the demo page opens (apGroupId "1"),
// written into `dir`; answers its path.
QString seedWithDemoGroup(const QTemporaryDir &dir)
{
    // The platform's stock seed, read from the source tree. Failing to open it gives an empty
    // path, which the test asserts against.
    QFile in(QStringLiteral(ZANTO_SOURCE_DIR "/tools/localplatform/seed.json"));
    if (!in.open(QIODevice::ReadOnly))
        return {};
    QJsonObject seed = QJsonDocument::fromJson(in.readAll()).object();
    QJsonArray groups = seed.value(u"groups"_s).toArray();
    groups.append(QJsonObject{{u"id"_s, u"g2010"_s}, {u"name"_s, u"pc创建群聊"_s}, {u"icon"_s, u""_s},
                              {u"brief"_s, u""_s}, {u"creatorId"_s, u"qev1001"_s}, {u"groupType"_s, 1},
                              {u"topTime"_s, 0}, {u"isDeleted"_s, false}, {u"apGroupId"_s, u"1"_s},
                              {u"apGroupType"_s, 1}, {u"mapType"_s, u"1"_s}});
    seed.insert(u"groups"_s, groups);
    QJsonArray members = seed.value(u"members"_s).toArray();
    int i = 0;
    // The three members get creation times one second apart, since i counts 0, 1 and 2.
    for (const auto &[user, role] : {std::pair{u"qev1001"_s, 1}, {u"qev1002"_s, 3}, {u"qev1003"_s, 3}}) {
        members.append(QJsonObject{{u"groupId"_s, u"g2010"_s}, {u"userId"_s, user}, {u"roleId"_s, role},
                                   {u"roleType"_s, role}, {u"userTag"_s, u""_s},
                                   {u"creationTime"_s, 1700000000000LL + 1000 * i++}});
    }
    seed.insert(u"members"_s, members);
    // An entry for the new group under "forbidden", with no users forbidden.
    QJsonObject forbidden = seed.value(u"forbidden"_s).toObject();
    forbidden.insert(u"g2010"_s, QJsonObject{{u"groupForbiddenState"_s, false}, {u"forbiddenUserIds"_s, QJsonArray()}});
    seed.insert(u"forbidden"_s, forbidden);
    QFile out(dir.filePath(u"seed.json"_s));
    if (!out.open(QIODevice::WriteOnly))
        return {};
    // The written path is returned only after the write call. An empty return means the file could
    // not be opened.
    out.write(QJsonDocument(seed).toJson());
    return out.fileName();
}

QStringList pageClicks(QWebEngineView *view)
{
    // Reads the ids the page's click listener collected. An unset list yields empty text, and
    // SkipEmptyParts turns that into an empty list.
    return pageValue(view, u"window.__clicks ? window.__clicks.join(',') : ''"_s).toString().split(u',', Qt::SkipEmptyParts);
}

} // namespace

// The demo page hides the bar; "进入演示群" pushes the group chat, which
// brings the bar back and moves the page down under the finger, so that a
// quick second tap on the button's upper part lands on "和李四单聊". The page
// below the chat takes no tap then: one tap, one chat.
TEST_F(DorvikNavigation, ADoubleTapOnTheDemoPagesGroupButtonOpensOnlyTheGroup)
{
    QTemporaryDir seedDir;
    const QString seed = seedWithDemoGroup(seedDir);
    ASSERT_FALSE(seed.isEmpty());
    LocalPlatform platform;
    platform.setSeedFile(seed);
    ASSERT_TRUE(platform.start());
    // The development preset: a release start-up would need secrets of the host's own.
    ZantoSDKSettings::setDevOpenAPI(platform.httpBase());
    // The development address is cleared again when the test ends, even after a failed ASSERT.
    const auto restore = qScopeGuard([] { ZantoSDKSettings::setDevOpenAPI(QString()); });
    m_main->chooseEnv(0);
    m_main->setFieldText(u"mapType"_s, u"1"_s);
    m_main->setFieldText(u"appUserId"_s, u"app1001"_s);
    m_main->setFieldText(u"nickName"_s, u"张三"_s);
    m_main->setFieldText(u"enableSocket"_s, u"1"_s);
    m_main->setFieldText(u"enablePush"_s, u"0"_s);
    // Initialisation, fetching the user id and login each depend on the one before. Each waits up
    // to 15 seconds for its result.
    m_main->labelClick(ViewController::TagInitSDK);
    ASSERT_TRUE(waitUntil([this]() { return m_main->isTicked(ViewController::TagInitSDK); }, 15000));
    m_main->labelClick(ViewController::TagQevUserId);
    ASSERT_TRUE(waitUntil([this]() { return !m_main->fieldText(u"qevUserId"_s).isEmpty(); }, 15000));
    m_main->labelClick(ViewController::TagLogin);
    ASSERT_TRUE(waitUntil([this]() { return !m_main->loggedInQevUserId().isEmpty(); }, 15000));

    m_main->labelClick(ViewController::TagMessageCenter2);
    ASSERT_TRUE(waitUntil([this]() { return qobject_cast<MessageViewController *>(m_nav->topViewController()); }));
    // The grid's bar button presents the demo page in its own stack, with the bar hidden.
    qobject_cast<MessageViewController *>(m_nav->topViewController())->barButtonClick();
    auto *stack = qobject_cast<ZantoPlatform::NavigationController *>(m_main->presentedViewController());
    ASSERT_NE(stack, nullptr);
    ASSERT_TRUE(stack->isNavigationBarHidden());
    QWebEngineView *web = nullptr;
    ASSERT_TRUE(waitUntil([&]() {
        web = stack->topViewController()->view()->findChild<QWebEngineView *>();
        // The page must be visible and its stack at the window's origin, so the coordinates mapped
        // below match what is on screen.
        return web && web->isVisible() && stack->view()->mapTo(m_window.get(), QPoint()) == QPoint();
    })) << "the page is shown in place";
    // The page may take a while to load, so this waits up to 30 seconds for its group button.
    ASSERT_TRUE(waitUntil([web]() { return pageValue(web, u"!!document.getElementById('group')"_s).toBool(); }, 30000));
    // A capturing click listener records each clicked element's id, or its tag name when it has
    // none, before the page's own handlers run.
    pageValue(web, u"window.__clicks = []; document.addEventListener('click', function (e) {"
                   " window.__clicks.push(e.target.id || e.target.tagName); }, true); true"_s);

    QWindow *handle = m_window->windowHandle();
    const auto clickAt = [handle](const QPoint &at) { QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, at); };
    // The page takes input: a click on its heading registers.
    const QRect heading = elementRect(web, u"agent"_s);
    // A click near the heading's top-left corner shows that the page takes input before anything
    // else is measured.
    clickAt(web->mapTo(m_window.get(), QPoint(heading.left() + 4, heading.top() + 2)));
    ASSERT_TRUE(waitUntil([web]() { return !pageClicks(web).isEmpty(); }, 20000));

    // The upper part of the group button, where the single button will be
    // once the bar is back.
    const QRect single = elementRect(web, u"single"_s);
    const QRect group = elementRect(web, u"group"_s);
    // When the bar comes back, the page moves down by the bar's height plus the status bar's
    // height.
    const int shift = ZantoPlatform::NavigationBar::defaultHeight
                      + int(ZantoPlatform::Application::shared()->statusBarHeight());
    // y must lie inside the group button now and inside the single button after the shift. Say
    // group's top is 300, single's top is 240 and the shift is 64: y = max(302, 306) = 306.
    const int y = std::max(group.top() + 2, single.top() + shift + 2);
    ASSERT_LT(y, std::min(group.bottom() - 2, single.bottom() + shift - 2)) << "the buttons overlap after the shift";
    // Near the left end, past the rounded corner: the chat slides in from
    // the right and covers it last.
    const QPoint at = web->mapTo(m_window.get(), QPoint(group.left() + 40, y));

    // Animations are on for this tap, so the chat slides in and the second tap can land on the
    // page while it is still exposed. The guard switches them off again.
    ViewController::setAnimationsEnabled(true);
    const auto still = qScopeGuard([]() { ViewController::setAnimationsEnabled(false); });
    const qsizetype before = pageClicks(web).size();
    clickAt(at);
    ASSERT_TRUE(waitUntil([stack]() { return stack->viewControllers().size() >= 2; }, 20000)) << "the group opens; the page saw: " << pageClicks(web).join(u' ').toStdString();
    ASSERT_FALSE(stack->isNavigationBarHidden());
    QWidget *under = m_window->childAt(at);
    // If the point is already covered by something other than the web view, the second tap cannot
    // reach the page, so the test is skipped rather than failed.
    if (!under || (under != web && !web->isAncestorOf(under)))
        GTEST_SKIP() << "the chat slid in before the second tap could be made";
    clickAt(at);

    // Back on the page: a click on its heading is seen after whatever the
    // second click did.
    ASSERT_TRUE(waitUntil([stack]() { return !stack->isTransitioning(); }));
    EXPECT_EQ(stack->viewControllers().size(), 2) << "one chat";
    // Popping without animation, then waiting for the bar to hide again, puts the page back where
    // it was before the heading is measured anew.
    stack->popToRootViewController(false);
    ASSERT_TRUE(waitUntil([stack]() { return stack->isNavigationBarHidden() && !stack->isTransitioning(); }));
    QCoreApplication::processEvents();
    const QRect headingNow = elementRect(web, u"agent"_s);
    clickAt(web->mapTo(m_window.get(), QPoint(headingNow.left() + 4, headingNow.top() + 2)));
    ASSERT_TRUE(waitUntil([&]() { return pageClicks(web).size() > before + 1; }, 20000));
    // The page must have seen only the first tap on the group button and the heading click, so the
    // second tap reached neither it nor a second chat.
    EXPECT_EQ(pageClicks(web).mid(before).join(u' ').toStdString(), "group agent") << "the page saw no second click";
    EXPECT_EQ(stack->viewControllers().size(), 1);
}

TEST_F(DorvikNavigation, HostActionScreensDrawTheirBackArrowWhereTheComponentsScreensDo)
{
    // The component's log screen is presented in its own stack. Its back arrow gives the x that
    // the host's screens must match.
    ZantoSDKAPI::gotoLogPage(m_main);
    auto *stack = qobject_cast<ZantoPlatform::NavigationController *>(m_main->presentedViewController());
    ASSERT_NE(stack, nullptr);
    ASSERT_TRUE(waitUntil([stack]() { return stack->topViewController() && stack->topViewController()->isVisible(); }));
    const int componentX = backArrowX(stack->navigationBar());
    ASSERT_GT(componentX, 0);

    // Action type 3 with a target user pushes the host's action screen onto that stack.
    m_main->innerActionClick(3, {{u"toQevUserId"_s, u"qev1002"_s}});
    ASSERT_TRUE(waitUntil([stack]() {
        return stack->viewControllers().size() == 2 && !stack->isTransitioning()
               && qobject_cast<ActionViewController *>(stack->topViewController());
    }));
    EXPECT_EQ(backArrowX(stack->navigationBar()), componentX);

    // The arrow is a back: one tap is the log screen again.
    ZantoPlatform::BarButtonItem *back = stack->topViewController()->navigationItem()->leftBarButtonItem();
    ASSERT_TRUE(back && back->customView());
    QTest::mouseClick(back->customView(), Qt::LeftButton, Qt::NoModifier, back->customView()->rect().center());
    ASSERT_TRUE(waitUntil([stack]() { return stack->viewControllers().size() == 1 && !stack->isTransitioning(); }));
}

// Dorvik's own channel lists draw their back arrow where the component's
// screens draw theirs and take a tap over the same 30 points, here at x 24.
TEST_F(DorvikNavigation, ChannelListsTakeABackTapWhereTheComponentsScreensDo)
{
    ZantoSDKAPI::gotoLogPage(m_main);
    auto *stack = qobject_cast<ZantoPlatform::NavigationController *>(m_main->presentedViewController());
    ASSERT_NE(stack, nullptr);
    ASSERT_TRUE(waitUntil([stack]() { return stack->topViewController() && stack->topViewController()->isVisible(); }));
    m_main->innerActionClick(3, {{u"toQevUserId"_s, u"qev1002"_s}});
    ASSERT_TRUE(waitUntil([stack]() { return stack->viewControllers().size() == 2 && !stack->isTransitioning(); }));
    const int componentX = backArrowX(stack->navigationBar());
    ASSERT_GT(componentX, 0);
    ZantoPlatform::BarButtonItem *componentBack = stack->topViewController()->navigationItem()->leftBarButtonItem();
    ASSERT_TRUE(componentBack && componentBack->customView());
    // The component's back button area, in the bar's coordinates, gives the left and right edges
    // tried below.
    const QRect componentHit(componentBack->customView()->mapTo(stack->navigationBar(), QPoint()),
                             componentBack->customView()->size());
    // The component's stack is dismissed so that the host's lists are pushed onto the form's own
    // navigation.
    m_main->dismissViewController(false);
    ASSERT_TRUE(waitUntil([this]() { return !m_main->presentedViewController(); }));

    // Both list styles are checked: 0 and 1.
    for (const qint64 style : {0, 1}) {
        SCOPED_TRACE(style);
        auto list = ZantoPlatform::ViewController::make<MessageViewController>();
        list->sessionList = m_main->sessionList();
        list->pageStyle = style;
        m_nav->pushViewController(list.release(), false);
        ASSERT_TRUE(waitUntil([this]() { return m_nav->viewControllers().size() == 2 && !m_nav->isTransitioning(); }));
        ZantoPlatform::NavigationBar *bar = m_nav->navigationBar();
        EXPECT_EQ(backArrowX(bar), componentX);
        // Taps just inside the component's left edge, at x 24, and just inside its right edge must
        // each go back.
        for (const int x : {componentHit.left() + 1, 24, componentHit.right() - 1}) {
            SCOPED_TRACE(x);
            ASSERT_EQ(m_nav->viewControllers().size(), 2);
            const QPoint at = bar->mapTo(m_window.get(), QPoint(x, bar->height() / 2));
            QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
            ASSERT_TRUE(waitUntil([this]() { return m_nav->viewControllers().size() == 1 && !m_nav->isTransitioning(); }));
            // The list is pushed again after every tap except the last, so each tap starts from
            // two screens.
            if (x != componentHit.right() - 1) {
                auto again = ZantoPlatform::ViewController::make<MessageViewController>();
                again->sessionList = m_main->sessionList();
                again->pageStyle = style;
                m_nav->pushViewController(again.release(), false);
                ASSERT_TRUE(
                    waitUntil([this]() { return m_nav->viewControllers().size() == 2 && !m_nav->isTransitioning(); }));
            }
        }
    }
}

// The channel list by keyboard alone: Tab reaches its rows, Return or
// Space opens one, Esc goes back to the form.
TEST_F(DorvikNavigation, TheChannelListsRowsOpenByKeysAndEscGoesBack)
{
    // The window must be active, or key events would not reach the focus widget.
    m_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    auto list = ZantoPlatform::ViewController::make<MessageViewController>();
    list->sessionList = m_main->sessionList();
    list->pageStyle = 0;
    m_nav->pushViewController(list.release(), false);
    ASSERT_TRUE(waitUntil([this]() { return m_nav->viewControllers().size() == 2 && !m_nav->isTransitioning(); }));
    MessageTableViewCell *row = nullptr;
    // Tab at most 20 times, stopping at the first row that takes the focus.
    for (int i = 0; i < 20 && !row; ++i) {
        // Keys go to the focus widget, or to the window when nothing has the focus.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : m_window.get(), Qt::Key_Tab);
        row = qobject_cast<MessageTableViewCell *>(QApplication::focusWidget());
    }
    ASSERT_TRUE(row) << "Tab reaches a row";
    EXPECT_EQ(row->titleText(), u"频道0"_s);
    QSignalSpy opened(row, &MessageTableViewCell::clicked);
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space})
        QTest::keyClick(row, key);
    // Return and Space must each emit one click.
    EXPECT_EQ(opened.count(), 2);
    // Whatever the row opened goes; then Esc leaves the list.
    ASSERT_TRUE(waitUntil([this]() { return !m_nav->isTransitioning(); }));
    // Whatever the two clicks opened is removed without animation, so only the list is left above
    // the form.
    while (m_nav->viewControllers().size() > 2)
        m_nav->popViewController(false);
    m_main->dismissViewController(false);
    ASSERT_TRUE(waitUntil([this]() { return !m_main->presentedViewController(); }));
    // The list's view gets the focus, so Esc is handled by the list.
    m_nav->topViewController()->view()->setFocus();
    QTest::keyClick(m_window->windowHandle(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([this]() { return m_nav->viewControllers().size() == 1 && !m_nav->isTransitioning(); }));
}

// The channel lists by keyboard and screen reader, opened from the form's
// step by Tab and Return: their rows or cells are buttons that say what
// they show, Tab goes round the bar's back and them, Return opens one, and
// Esc goes back to the form with the focus on the step that opened the list.
TEST_F(DorvikNavigation, TheChannelListsAreButtonsOnTabsWayAndEscLeavesTheFocusOnTheirStep)
{
    m_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    // Tab walks start from the form's view.
    m_main->view()->setFocus();
    // The table's rows are named by title plus their empty-message text. The grid's first stop is
    // its bar button, followed by its channel tiles.
    const struct
    {
        const char *name;
        QString step;
        QStringList stops;
    } lists[] = {
        {"table", u"进入DEMO频道列表页面,点击执行"_s, {u"频道0，暂无消息"_s, u"频道1，暂无消息"_s, u"频道2，暂无消息"_s}},
        {"grid", u"进入DEMO频道列表页面2,点击执行"_s, {u"进h5"_s, u"频道0"_s, u"频道1"_s, u"频道2"_s}},
    };
    for (const auto &l : lists) {
        SCOPED_TRACE(l.name);
        // The list is opened by keyboard alone: Tab to the step, then Return.
        ASSERT_TRUE(KeyboardWalk::tabTo(l.step));
        KeyboardWalk::key(Qt::Key_Return);
        ASSERT_TRUE(waitUntil([this]() { return m_nav->viewControllers().size() == 2 && !m_nav->isTransitioning(); }));
        for (const QString &name : l.stops) {
            if (name == u"进h5"_s)
                continue;
            // Each channel must appear exactly once in the accessibility tree as a button with a
            // press action.
            const QList<QAccessibleInterface *> found = AccessibleTree::find(m_window.get(), QAccessible::Button, name);
            ASSERT_EQ(found.size(), 1) << name.toStdString();
            ASSERT_TRUE(found.first()->actionInterface());
            EXPECT_TRUE(found.first()->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        }
        ASSERT_TRUE(KeyboardWalk::tabTo(u"返回"_s));
        // One full Tab round starting from the back button. The channels must come first, back
        // must close the round, and no stop may be nameless.
        const QStringList round = KeyboardWalk::tabRound();
        EXPECT_EQ(round.mid(0, l.stops.size()), l.stops) << round.join(u" | "_s).toStdString();
        EXPECT_EQ(round.last(), u"返回"_s) << round.join(u" | "_s).toStdString();
        EXPECT_FALSE(round.contains(QString())) << "a nameless stop: " << round.join(u" | "_s).toStdString();

        // The arrows move between the channels; Return opens the one on.
        ASSERT_TRUE(KeyboardWalk::tabTo(l.stops.contains(u"进h5"_s) ? l.stops.at(1) : l.stops.first()));
        KeyboardWalk::key(Qt::Key_Right);
        auto *tile = qobject_cast<ChannelTile *>(QApplication::focusWidget());
        ASSERT_TRUE(tile);
        // Right moves to the next channel: index 2 in the grid and 1 in the table.
        EXPECT_EQ(KeyboardWalk::focusName(), l.stops.at(l.stops.contains(u"进h5"_s) ? 2 : 1));
        QSignalSpy opened(tile, &ChannelTile::clicked);
        KeyboardWalk::key(Qt::Key_Return);
        EXPECT_EQ(opened.count(), 1);

        // Esc, screen after screen, back to the form.
        for (int i = 0; i < 5 && (m_nav->viewControllers().size() > 1 || m_main->presentedViewController()); ++i) {
            ASSERT_TRUE(waitUntil([this]() { return !m_nav->isTransitioning(); }));
            QTest::keyClick(m_window->windowHandle(), Qt::Key_Escape);
            QCoreApplication::processEvents();
        }
        ASSERT_TRUE(waitUntil([this]() { return m_nav->viewControllers().size() == 1 && !m_nav->isTransitioning(); }));
        // The focus must come back to the step that opened the list.
        EXPECT_TRUE(waitUntil([&l]() { return KeyboardWalk::focusName() == l.step; }))
            << "focus on " << KeyboardWalk::focusName().toStdString();
    }
}

// A row that Tab reaches below the fold scrolls into sight.
TEST_F(DorvikNavigation, ARowTabReachesBelowTheFoldScrollsIntoSight)
{
    m_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    // Records with titles ending 3 to 19 bring the list to 20 rows, more than the view shows at
    // once.
    for (int i = 3; i < 20; ++i) {
        auto record = std::make_shared<SessionData>();
        record->sessionTitle = u"频道%1"_s.arg(i);
        m_main->sessionList()->append(record);
    }
    auto list = ZantoPlatform::ViewController::make<MessageViewController>();
    list->sessionList = m_main->sessionList();
    MessageViewController *screen = list.get();
    m_nav->pushViewController(list.release(), false);
    ASSERT_TRUE(waitUntil([this]() { return m_nav->viewControllers().size() == 2 && !m_nav->isTransitioning(); }));
    ASSERT_TRUE(KeyboardWalk::tabTo(u"返回"_s));
    // Shift+Tab from the back button goes backwards to the last row.
    KeyboardWalk::key(Qt::Key_Tab, Qt::ShiftModifier);
    MessageTableViewCell *last = screen->rows().last();
    ASSERT_EQ(QApplication::focusWidget(), last);
    const QRect shown(last->mapTo(screen->view(), QPoint()), last->size());
    // The last row's rectangle, in the view's coordinates, must lie wholly inside the view.
    EXPECT_TRUE(screen->view()->rect().contains(shown)) << shown.y() << " in " << screen->view()->height();
}

class DorvikNotifications : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ViewController::setAnimationsEnabled(false);
        m_app = std::make_unique<AppDelegate>();
        // Launches the host the way the application does and takes its main form.
        ASSERT_TRUE(m_app->didFinishLaunching());
        ViewController *main = m_app->mainScreen();
        ASSERT_NE(main, nullptr);
        main->setFieldText(u"qevUserId"_s, u"qev1001"_s);
        main->setFieldText(u"nickName"_s, u"张三"_s);
        main->labelClick(ViewController::TagLogin);
        // A successful socket login makes this user the logged-in one, which routing checks
        // against.
        main->socketServerConnected(true, u"登录成功"_s);
        ASSERT_EQ(main->loggedInQevUserId(), u"qev1001"_s);
    }
    void TearDown() override { m_app.reset(); }

    std::unique_ptr<AppDelegate> m_app;
};

TEST_F(DorvikNotifications, RoutesByTagCodeForTheLoggedInUserOnly)
{
    const auto json = [](const QVariantMap &map) {
        return QString::fromUtf8(QJsonDocument::fromVariant(map).toJson(QJsonDocument::Compact));
    };
    const QVariantMap single{{u"receiveId"_s, u"qev1001"_s},
                             {u"tagCode"_s, u"qevSingleChat"_s},
                             {u"sendObjId"_s, u"qev1002"_s},
                             {u"sendObjName"_s, u"李四"_s}};
    const QVariantMap group{{u"receiveId"_s, u"qev1001"_s},
                            {u"tagCode"_s, u"groupChat"_s},
                            {u"sendObjId"_s, u"g2001"_s},
                            {u"sendObjName"_s, u"研发群"_s}};
    const QVariantMap channel{{u"receiveId"_s, u"qev1001"_s},
                              {u"tagCode"_s, u"noticeSchool"_s},
                              {u"channelId"_s, u"2"_s},
                              {u"channelCode"_s, u"6"_s},
                              {u"channelName"_s, u"通知"_s}};
    QVariantMap noReceiver = single;
    noReceiver.remove(u"receiveId"_s);
    QVariantMap otherUser = group;
    otherUser.insert(u"receiveId"_s, u"qev9"_s);
    struct Case
    {
        const char *name;
        QVariant payload;
        bool routed;
        QString route;
    };
    // Payloads come as maps or as JSON text. Only those whose receiveId is the logged-in user are
    // routed, and a channel route names channelCode rather than channelId.
    const Case cases[] = {
        {"single", single, true, u"qevSingleChat qev1002"_s},
        {"group as JSON text", json(group), true, u"groupChat g2001"_s},
        {"channel", channel, true, u"channel 6"_s},
        {"channel as JSON text", json(channel), true, u"channel 6"_s},
        {"no receiveId", noReceiver, false, QString()},
        {"another user's", otherUser, false, QString()},
        {"another user's as JSON text", json(otherUser), false, QString()},
        {"not JSON", u"{not json"_s, false, QString()},
        {"a number", 7, false, QString()},
        {"absent", QVariant(), false, QString()},
    };
    for (const Case &c : cases) {
        // The route before the call must stay unchanged when a payload is not routed.
        const QString before = m_app->lastRoute();
        QVariantMap userInfo;
        if (c.payload.isValid())
            userInfo.insert(u"pushNoticeParamJson"_s, c.payload);
        EXPECT_EQ(m_app->handleRemoteNotification(userInfo), c.routed) << c.name;
        EXPECT_EQ(m_app->lastRoute(), c.routed ? c.route : before) << c.name;
    }
}

TEST_F(DorvikNotifications, ABannerShowsARowsWorthOfAHugePush)
{
    // A hundred thousand emoji, each a surrogate pair, followed by a long run of "$12$", in both
    // the title and the body.
    const QString huge = QString::fromUtf16(u"😀").repeated(100000) + u"$12$"_s.repeated(100000);
    const QVariantMap userInfo{
        {u"aps"_s, QVariantMap{{u"alert"_s, huge}}},
        {u"pushNoticeParamJson"_s, QVariantMap{{u"receiveId"_s, u"qev1001"_s}, {u"sendObjName"_s, huge}}}};
    m_app->willPresentNotification(userInfo);
    NotificationBanner *banner = m_app->banner();
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(banner->isVisible());
    for (const QString &shown : {banner->titleText(), banner->bodyText()}) {
        // At most 301 UTF-16 units, ending in an ellipsis.
        EXPECT_LE(shown.size(), 301);
        EXPECT_TRUE(shown.endsWith(u"\u2026"_s));
        // The unit before the ellipsis must not be a lone high surrogate, so the cut never splits
        // an emoji.
        EXPECT_FALSE(shown.at(shown.size() - 2).isHighSurrogate());
    }
}

// The host's own push buttons answer Return as they answer Space: "进h5"
// in the grid's bar, "返回" and "确定" of an action screen, "确定" of the
// picker sheet.
TEST_F(DorvikNavigation, TheHostsButtonsAnswerReturnAsTheyAnswerSpace)
{
    m_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    // Focuses the button as Tab would, then presses Return. An ASSERT inside the lambda ends only
    // the lambda.
    const auto pressReturn = [](QWidget *button) {
        button->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(button->hasFocus());
        QTest::keyClick(button, Qt::Key_Return);
    };
    QWidget *step = stepLabel(ViewController::TagMessageCenter2);
    ASSERT_NE(step, nullptr);
    QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      step->mapTo(m_window.get(), step->rect().center()));
    ASSERT_TRUE(waitUntil([this]() { return m_nav->viewControllers().size() == 2 && !m_nav->isTransitioning(); }));
    ZantoPlatform::BarButtonItem *item = m_nav->topViewController()->navigationItem()->rightBarButtonItem();
    ASSERT_TRUE(item && item->customView());
    pressReturn(item->customView());
    // Return on the grid's bar button must present the page.
    ASSERT_TRUE(waitUntil([this]() { return m_main->presentedViewController() != nullptr; }, 5000)) << "进h5";
    // The page and the grid are removed without animation, so the action screens start from the
    // form alone.
    m_main->dismissViewController(false);
    ASSERT_TRUE(waitUntil([this]() { return m_main->presentedViewController() == nullptr; }, 5000));
    m_nav->popViewController(false);
    ASSERT_TRUE(waitUntil([this]() { return m_nav->viewControllers().size() == 1 && !m_nav->isTransitioning(); }));

    for (const QString &title : {u"返回"_s, u"确定"_s}) {
        SCOPED_TRACE(title.toStdString());
        // A fresh action screen for each button. Either one, pressed by Return, must go back.
        m_nav->pushViewController(ZantoPlatform::ViewController::make<ActionViewController>().release(), false);
        ASSERT_TRUE(waitUntil([this]() { return m_nav->viewControllers().size() == 2 && !m_nav->isTransitioning(); }));
        QPushButton *button = nullptr;
        for (QPushButton *b : m_nav->topViewController()->view()->findChildren<QPushButton *>()) {
            if (b->text() == title)
                button = b;
        }
        ASSERT_TRUE(button);
        pressReturn(button);
        EXPECT_TRUE(waitUntil([this]() { return m_nav->viewControllers().size() == 1; }, 5000));
    }

    qint64 chosen = -1;
    DataPickerView *picker = DataPickerView::show({u"a"_s, u"b"_s}, 1, [&chosen](qint64 row) { chosen = row; });
    ASSERT_NE(picker, nullptr);
    QPushButton *ok = nullptr;
    for (QPushButton *b : picker->sheet()->findChildren<QPushButton *>()) {
        if (b->text() == u"确定"_s)
            ok = b;
    }
    ASSERT_TRUE(ok);
    // The confirm button is pressed only once it is visible, since a hidden widget cannot take the
    // focus.
    ASSERT_TRUE(waitUntil([ok]() { return ok->isVisible(); }));
    pressReturn(ok);
    EXPECT_TRUE(waitUntil([&chosen]() { return chosen == 1; }, 3000));
}
