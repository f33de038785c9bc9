/*
 * Drives the running demo app through a scripted sequence: login, chats, channel pages, a
 * notification, an action screen and logout. It prints one ok/FAIL line per step and saves window
 * grabs. Each step triggers a UI action on the main screen, then pumps the event loop with
 * waitUntil or settle until the expected screen or state appears or a timeout passes. Optional
 * measuring steps queue a message backlog through a local control socket and read resident memory.
 * After a full run the process exits with 1 if any step failed, otherwise 0; it exits with 2 when
 * the tour cannot start.
 */
#include "DemoTour.h"

#include "ActionViewController.h"
#include "AppDelegate.h"
#include "DataPickerView.h"
#include "MessageViewController.h"
#include "NotificationBanner.h"
#include "ViewController.h"

#include <ZantoSDK/NavigationController.h>
#include <ZantoSDK/NavigationItem.h>
#include <ZantoSDK/Window.h>
#include <ZantoSDK/ZantoSDKAPI.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QTcpSocket>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTextEdit>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {
// This is the time allowed for network-bound steps such as init, mapping, login and a peer's
// answer. Purely local UI changes use shorter waits.
constexpr int stepTimeoutMs = 20000;

// A screen's title, also when it shows a title view of its own.
QString screenTitle(ZantoPlatform::ViewController *vc)
{
    if (!vc)
        return QString();
    QString title = vc->navigationItem()->title();
    // With no plain title, the non-empty labels inside the title view are joined with spaces. A
    // title view that is itself a QLabel goes first.
    if (title.isEmpty() && vc->navigationItem()->titleView()) {
        QStringList parts;
        for (QLabel *label : vc->navigationItem()->titleView()->findChildren<QLabel *>()) {
            if (!label->text().isEmpty())
                parts.append(label->text());
        }
        if (auto *label = qobject_cast<QLabel *>(vc->navigationItem()->titleView()))
            parts.prepend(label->text());
        title = parts.join(u' ');
    }
    return title;
}

bool classIs(ZantoPlatform::ViewController *vc, const char *needle)
{
    // This is a substring match on the class name, so any class whose name contains the needle
    // counts.
    return vc && QByteArray(vc->metaObject()->className()).contains(needle);
}
} // namespace

DemoTour::DemoTour(AppDelegate *app, Options options)
    : QObject(app)
    , m_app(app)
    , m_options(std::move(options))
{
}

void DemoTour::run()
{
    m_clock.start();
    // A null app or main screen exits with code 2 before any step runs.
    m_main = m_app ? m_app->mainScreen() : nullptr;
    if (!m_main) {
        std::fprintf(stderr, "tour: no main screen\n");
        QCoreApplication::exit(2);
        return;
    }
    if (!m_options.outDir.isEmpty() && !QDir().mkpath(m_options.outDir)) {
        std::fprintf(stderr, "tour: cannot create %s\n", qPrintable(m_options.outDir));
        QCoreApplication::exit(2);
        return;
    }
    // Animations stay on only in auto-login mode, where the window is left open afterwards. The
    // full tour runs with them off.
    ViewController::setAnimationsEnabled(m_options.autoLoginOnly);
    if (m_options.autoLoginOnly) {
        loginSteps();
        return; // the window stays with the tester
    }
    // A failed login step ends the tour there and goes straight to the summary.
    if (loginSteps()) {
        // Memory is measured before any web page loads its engine.
        if (m_options.measureMessages > 0)
            measureSteps();
        tourSteps();
    }
    finish();
}

void DemoTour::finish()
{
    // m_index counts every step run, failed ones included.
    std::printf("tour: %d step(s), %d failed, %.1f s; PNGs in %s\n", m_index, m_failures,
                double(m_clock.elapsed()) / 1000.0, qPrintable(QDir(m_options.outDir).absolutePath()));
    std::fflush(stdout);
    QCoreApplication::exit(m_failures > 0 ? 1 : 0);
}

// ---- plumbing

bool DemoTour::step(const QString &name, const Step &body)
{
    // The index is raised before the body runs, so a capture() inside the step names its PNG with
    // this step's number.
    ++m_index;
    QElapsedTimer timer;
    timer.start();
    const Result result = body();
    if (!result.ok)
        ++m_failures;
    // Prints ok or FAIL, the two-digit step number, the name padded to 26 characters, the elapsed
    // ms and the step's detail.
    std::printf("tour: %-4s %02d %-26s %5lld ms  %s\n", result.ok ? "ok" : "FAIL", m_index, qPrintable(name),
                static_cast<long long>(timer.elapsed()), qPrintable(result.detail));
    std::fflush(stdout);
    return result.ok;
}

bool DemoTour::capture(const QString &name)
{
    // With no output folder or no window, capture counts as success, so steps still pass without
    // screenshots.
    if (m_options.outDir.isEmpty() || !m_app || !m_app->window())
        return true;
    // 120 ms of event processing lets pending repaints land before the grab.
    settle(120);
    // For example, step 7 named channel-list is saved as <outDir>/07-channel-list.png.
    const QString file = u"%1/%2-%3.png"_s.arg(m_options.outDir).arg(m_index, 2, 10, QChar(u'0')).arg(name);
    // Returns false when the PNG cannot be written.
    return m_app->window()->grab().save(file);
}

void DemoTour::settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    // The do-while processes events at least once, even when ms is 0.
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (timer.elapsed() < ms);
}

bool DemoTour::waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The condition is checked before the deadline, so a condition that is already true returns
    // true even with a timeout of 0.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

ZantoPlatform::ViewController *DemoTour::visibleScreen() const
{
    ZantoPlatform::ViewController *vc = m_app ? m_app->navigationController() : nullptr;
    // The walk follows presented screens first, then the top of a navigation stack, down to the
    // innermost visible screen. The 32-hop limit bounds the walk.
    for (int guard = 0; vc && guard < 32; ++guard) {
        if (ZantoPlatform::ViewController *presented = vc->presentedViewController()) {
            vc = presented;
            continue;
        }
        auto *nav = qobject_cast<ZantoPlatform::NavigationController *>(vc);
        if (nav && nav->topViewController()) {
            vc = nav->topViewController();
            continue;
        }
        break;
    }
    return vc;
}

QString DemoTour::visibleClass() const
{
    ZantoPlatform::ViewController *vc = visibleScreen();
    return vc ? QString::fromLatin1(vc->metaObject()->className()) : QString();
}

bool DemoTour::goBack()
{
    ZantoPlatform::ViewController *before = visibleScreen();
    // The SDK API is asked to pop first. If it declines, the app's own navigation stack is popped
    // without animation.
    if (!ZantoSDKAPI::popViewController(m_main)) {
        ZantoPlatform::NavigationController *nav = m_app->navigationController();
        if (!nav || !nav->popViewController(false))
            return false;
    }
    // Success means the visible screen changed within 5 s, not that it became any particular
    // screen.
    return waitUntil([this, before]() { return visibleScreen() != before; }, 5000);
}

bool DemoTour::backToMain()
{
    // At most 8 pops are tried. The loop stops early when a pop fails or does not change the
    // visible screen.
    for (int i = 0; i < 8 && visibleScreen() != m_main; ++i) {
        if (!goBack())
            break;
        settle(350); // the slide of a pop
    }
    return visibleScreen() == m_main;
}

bool DemoTour::sendText(const QString &text)
{
    ZantoPlatform::ViewController *screen = visibleScreen();
    if (!screen || !screen->viewIfLoaded())
        return false;
    // The first visible, editable QTextEdit in the screen's view is used; read-only ones are
    // skipped.
    for (QTextEdit *edit : screen->view()->findChildren<QTextEdit *>()) {
        if (!edit->isVisible() || edit->isReadOnly())
            continue;
        edit->setFocus();
        edit->insertPlainText(text);
        // Return with carriage-return text is delivered as a real key press, so the screen's own
        // send handling runs as it would for typed input.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, u"\r"_s);
        QCoreApplication::sendEvent(edit, &press);
        return true;
    }
    return false;
}

QJsonObject DemoTour::post(const QString &path, const QJsonObject &body)
{
    QNetworkAccessManager manager;
    // path is appended to the main screen's open API address, for example openAPI +
    // /demo/echoStats.htm.
    QNetworkRequest request{QUrl(m_main->openAPI() + path)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json; charset=utf-8"_s);
    request.setTransferTimeout(10000);
    QNetworkReply *reply = manager.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    // A reply still unfinished after 12 s is read anyway. Empty or invalid JSON yields an empty
    // object.
    waitUntil([reply]() { return reply->isFinished(); }, 12000);
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    return answer;
}

QJsonObject DemoTour::control(const QString &line)
{
    // The control port comes from the environment. If it is unset or non-numeric, toInt gives 0
    // and the call returns an error without connecting.
    const int port = qEnvironmentVariable("DORVIK_PLATFORM_CONTROL").toInt();
    if (port <= 0)
        return {{u"ok"_s, false}, {u"error"_s, u"DORVIK_PLATFORM_CONTROL is not set"_s}};
    QTcpSocket socket;
    socket.connectToHost(u"127.0.0.1"_s, quint16(port));
    if (!socket.waitForConnected(5000))
        return {{u"ok"_s, false}, {u"error"_s, socket.errorString()}};
    // The exchange is one line out and one newline-terminated JSON line back. Reading stops at the
    // first newline or after 30 s without data.
    socket.write(line.toUtf8() + '\n');
    QByteArray answer;
    while (!answer.contains('\n') && socket.waitForReadyRead(30000))
        answer += socket.readAll();
    // trimmed() drops the newline. Unparsable text gives an empty object, whose missing ok flag
    // reads as false.
    return QJsonDocument::fromJson(answer.trimmed()).object();
}

int DemoTour::echoAnswered()
{
    // Returns -1 when the answer has no data.answered value.
    return post(u"/demo/echoStats.htm"_s, {}).value(u"data"_s).toObject().value(u"answered"_s).toInt(-1);
}

bool DemoTour::callbackSeen(const QString &prefix, qsizetype from) const
{
    const QStringList lines = m_main->callbackLog();
    // Scanning starts at from, so a step that records the log size beforehand sees only callbacks
    // logged since then.
    for (qsizetype i = from; i < lines.size(); ++i) {
        if (lines.at(i).mid(9).startsWith(prefix)) // after "HH:mm:ss "
            return true;
    }
    return false;
}

qint64 DemoTour::residentKiB()
{
    // Reads VmRSS from /proc. Where that file is missing, -1 is returned.
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // A line such as "VmRSS:   123456 kB" gives 123456, the value in KiB.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// ---- the steps

bool DemoTour::loginSteps()
{
    // The five login steps run in order. Each returns false on failure, so run() skips the
    // measuring steps and the tour.
    ViewController *main = m_main;
    if (!step(u"launch"_s, [&]() -> Result {
            // Both conditions must hold: the main screen is on top of the stack and is actually
            // shown.
            const bool shown = waitUntil([this]() { return visibleScreen() == m_main && m_main->isVisible(); }, 5000);
            return {shown && capture(u"main-screen"_s), u"main screen \"%1\""_s.arg(main->title())};
        }))
        return false;
    if (!step(u"environment"_s, [&]() -> Result {
            main->selectEnv();
            // The picker is reached only through the static accessor, so the step polls for it.
            if (!waitUntil([]() { return DataPickerView::current() != nullptr; }, 3000))
                return {false, u"the picker did not open"_s};
            // The wait covers the opening slide plus 50 ms, so the capture shows the sheet fully
            // raised.
            settle(DataPickerView::animationMs + 50);
            capture(u"environment-picker"_s);
            // Row 0 is chosen and confirmed through the sheet's own methods. Success is then read
            // from the main screen's selected row.
            DataPickerView::current()->selectRow(0);
            DataPickerView::current()->okBtnClick();
            const bool chosen = waitUntil([main]() { return main->seletedEnvRow() == 0; }, 3000);
            capture(u"environment"_s);
            return {chosen, u"%1, mapType %2, user %3 (%4), peer %5"_s.arg(main->fieldText(u"env"_s),
                        main->fieldText(u"mapType"_s), main->fieldText(u"appUserId"_s),
                        main->fieldText(u"nickName"_s), main->fieldText(u"toNickName"_s))};
        }))
        return false;
    if (!step(u"initialise"_s, [&]() -> Result {
            main->labelClick(ViewController::TagInitSDK);
            const bool ok = waitUntil([main]() {
                // Init counts as done only when its row is ticked and at least one session channel
                // has arrived.
                return main->isTicked(ViewController::TagInitSDK) && !main->sessionList()->isEmpty();
            }, stepTimeoutMs);
            capture(u"initialise"_s);
            QStringList channels;
            // The detail lists each channel as title(type).
            for (const SessionDataPtr &c : *main->sessionList())
                channels.append(u"%1(%2)"_s.arg(c->sessionTitle).arg(c->sessionType));
            return {ok, u"open API %1; channels: %2"_s.arg(main->openAPI(), channels.join(u", "_s))};
        }))
        return false;
    if (!step(u"map-user"_s, [&]() -> Result {
            main->labelClick(ViewController::TagQevUserId);
            const bool ok = waitUntil([main]() {
                // The mapped id must be non-empty as well as ticked, so a tick without an id still
                // fails.
                return main->isTicked(ViewController::TagQevUserId) && !main->fieldText(u"qevUserId"_s).isEmpty();
            }, stepTimeoutMs);
            capture(u"map-user"_s);
            return {ok, u"%1 -> %2"_s.arg(main->fieldText(u"appUserId"_s), main->fieldText(u"qevUserId"_s))};
        }))
        return false;
    return step(u"connect"_s, [&]() -> Result {
        main->labelClick(ViewController::TagLogin);
        const bool ok = waitUntil([main]() {
            // Login needs both the connected tick and a logged-in id. The push bind is then looked
            // for separately in the callback log.
            return main->isTicked(ViewController::TagConnected) && !main->loggedInQevUserId().isEmpty();
        }, stepTimeoutMs);
        const bool bound = waitUntil([this]() { return callbackSeen(u"推送服务器连接回调:success=1"_s); }, 10000);
        // Scrolls the form down 260 px so the grab shows a lower part of it.
        main->scrollView()->verticalScrollBar()->setValue(260);
        capture(u"connect"_s);
        // The step fails if either the connection or the push bind is missing.
        return {ok && bound, u"%1; push bound: %2"_s.arg(main->labelText(ViewController::TagConnected),
                                                           bound ? u"yes"_s : u"no"_s)};
    });
}

void DemoTour::tourSteps()
{
    ViewController *main = m_main;
    // This step is shared by the single and group chats. It opens the chat from a form row, sends
    // text, and passes when the platform's count of echo answers rises.
    auto chatStep = [&](const QString &name, int tag, const QString &text) {
        step(name, [&]() -> Result {
            // The count is read before the click, so the later comparison reflects only this
            // message.
            const int answeredBefore = echoAnswered();
            main->labelClick(tag);
            if (!waitUntil([this]() { return classIs(visibleScreen(), "ChatViewController"); }, stepTimeoutMs))
                return {false, u"no conversation screen (visible: %1)"_s.arg(visibleClass())};
            // Allows 600 ms for the conversation to load before its input field is looked up.
            settle(600);
            const QString title = screenTitle(visibleScreen());
            if (!sendText(text))
                return {false, u"no input field in \"%1\""_s.arg(title)};
            const bool answered = waitUntil([&]() { return echoAnswered() > answeredBefore; }, stepTimeoutMs);
            settle(1200); // the answer arrives over the socket and is drawn
            capture(name);
            const bool back = backToMain();
            // The step fails if no answer came or if the screen could not return to main.
            return {answered && back, u"\"%1\": sent \"%2\", %3"_s.arg(title, text,
                                           answered ? u"the peer answered"_s : u"no answer from the peer"_s)};
        });
    };
    chatStep(u"single-chat"_s, ViewController::TagSingleChat, u"你好，李四！"_s);
    step(u"unread-report"_s, [&]() -> Result {
        // The current log size marks where this step's search begins, so an earlier unread report
        // does not count.
        const qsizetype from = main->callbackLog().size();
        main->labelClick(ViewController::TagMessageNum);
        const bool ok = waitUntil([&]() { return callbackSeen(u"更新回调-数字"_s, from); }, stepTimeoutMs);
        settle(300);
        capture(u"unread-report"_s);
        // The detail is the newest log line without its 9-character time stamp.
        return {ok, ok ? main->callbackLog().last().mid(9) : u"no unread report"_s};
    });

    chatStep(u"group-chat"_s, ViewController::TagGroupChat, u"大家好 👋"_s);

    step(u"channel-list"_s, [&]() -> Result {
        main->labelClick(ViewController::TagMessageCenter);
        const bool ok = waitUntil([this]() { return classIs(visibleScreen(), "MessageViewController"); }, 5000);
        settle(400);
        capture(u"channel-list"_s);
        // qobject_cast gives null when another screen is on top, which turns the step into a
        // failure.
        auto *list = qobject_cast<MessageViewController *>(visibleScreen());
        return {ok && list, list ? u"%1 channel row(s)"_s.arg(list->rows().size()) : u"not shown"_s};
    });
    step(u"channel-page"_s, [&]() -> Result {
        auto *list = qobject_cast<MessageViewController *>(visibleScreen());
        if (!list)
            return {false, u"no channel list"_s};
        // Opens the first channel row. The step passes if any other screen replaces the list
        // within 5 s.
        list->selectRow(0);
        const bool ok = waitUntil([this, list]() { return visibleScreen() != list; }, 5000);
        settle(800);
        capture(u"channel-page"_s);
        const QString shown = visibleClass();
        // Returns to the list afterwards; the grid step then goes back to main itself.
        goBack();
        settle(350);
        return {ok, u"first channel opened %1"_s.arg(shown)};
    });
    step(u"channel-grid"_s, [&]() -> Result {
        // Starts from the main screen, whatever the previous step left visible.
        backToMain();
        main->labelClick(ViewController::TagMessageCenter2);
        // Waits until the grid screen has an embedded page, not just until it is on top.
        const bool ok = waitUntil([this]() {
            auto *grid = qobject_cast<MessageViewController *>(visibleScreen());
            return grid && grid->currentView();
        }, 5000);
        settle(800);
        capture(u"channel-grid"_s);
        auto *grid = qobject_cast<MessageViewController *>(visibleScreen());
        if (!ok || !grid)
            return {false, u"no embedded page"_s};
        const QString first = MessageViewController::markOf(grid->currentView());
        // Switches to module 0, then reports the page's mark before and after the switch.
        grid->moduleViewClick(0);
        settle(800);
        capture(u"channel-grid-conversations"_s);
        return {grid->currentView() != nullptr,
                u"embedded pages: type %1, then type %2"_s.arg(first, MessageViewController::markOf(grid->currentView()))};
    });
    // Setting DORVIK_TOUR_NO_WEB to any non-empty value skips this step, so no web page is loaded.
    if (qEnvironmentVariableIsEmpty("DORVIK_TOUR_NO_WEB")) {
        step(u"web-page"_s, [&]() -> Result {
            auto *grid = qobject_cast<MessageViewController *>(visibleScreen());
            if (!grid)
                return {false, u"no channel grid"_s};
            // Success is any change of the visible screen within 10 s after the bar button is
            // clicked.
            grid->barButtonClick();
            const bool ok = waitUntil([this, grid]() { return visibleScreen() != grid; }, 10000);
            settle(2500); // the page loads in the web engine
            capture(u"web-page"_s);
            const QString shown = visibleClass();
            backToMain();
            return {ok, u"demo.html in %1"_s.arg(shown)};
        });
    }
    // Returns to main even when the web step was skipped and the grid screen is still open.
    backToMain();

    step(u"notification"_s, [&]() -> Result {
        // Asks the platform to queue a single-chat notice for the logged-in user, then waits up to
        // 10 s for the app's banner.
        const QJsonObject answer = post(u"/demo/pushNotice.htm"_s,
                                        {{u"receiveId"_s, main->loggedInQevUserId()},
                                         {u"tagCode"_s, u"qevSingleChat"_s},
                                         {u"sendObjId"_s, u"qev1002"_s},
                                         {u"sendObjName"_s, u"李四"_s},
                                         {u"alert"_s, u"李四：在吗？"_s}});
        // The platform reports success as a number; any value other than 1 fails the step with the
        // platform's message.
        if (answer.value(u"success"_s).toInt() != 1)
            return {false, u"the platform refused: %1"_s.arg(answer.value(u"message"_s).toString())};
        NotificationBanner *banner = m_app->banner();
        const bool shown = waitUntil([banner]() { return banner && banner->isVisible(); }, 10000);
        capture(u"notification"_s);
        if (!shown)
            return {false, u"no notification arrived"_s};
        // Tapping the banner must lead to a conversation screen. The detail records the app's last
        // route next to the screen title.
        banner->tap();
        const bool routed = waitUntil([this]() { return classIs(visibleScreen(), "ChatViewController"); }, 10000);
        settle(600);
        capture(u"notification-opened"_s);
        const QString title = routed ? screenTitle(visibleScreen()) : visibleClass();
        backToMain();
        return {routed, u"tapped \"%1\": %2 -> \"%3\""_s.arg(banner->titleText(), m_app->lastRoute(), title)};
    });

    step(u"logs"_s, [&]() -> Result {
        // Any screen other than main counts as the log page.
        main->labelClick(ViewController::TagLogFile);
        const bool ok = waitUntil([this]() { return visibleScreen() != m_main; }, 5000);
        settle(600);
        capture(u"logs"_s);
        const QString shown = visibleClass();
        backToMain();
        return {ok, u"log page %1"_s.arg(shown)};
    });

    step(u"action-screen"_s, [&]() -> Result {
        // What the host shows when the component asks it to act (here the
        // callback is made by hand: "add members to a group").
        main->innerActionClick(2, {{u"groupId"_s, u"g2010"_s}, {u"appUserId"_s, main->fieldText(u"appUserId"_s)},
                                   {u"apGroupId"_s, u"1"_s}, {u"apGroupType"_s, 1}});
        const bool shown = waitUntil([this]() { return classIs(visibleScreen(), "ActionViewController"); }, 5000);
        settle(400);
        capture(u"action-screen"_s);
        auto *action = qobject_cast<ActionViewController *>(visibleScreen());
        const QString title = action ? action->title() : visibleClass();
        // Button tag 100 closes the screen. The step then needs the main screen back within 5 s.
        if (action)
            action->buttonClick(100);
        const bool closed = waitUntil([this]() { return visibleScreen() == m_main; }, 5000);
        return {shown && closed, u"\"%1\" shown and closed with 返回"_s.arg(title)};
    });
    step(u"disconnect"_s, [&]() -> Result {
        main->labelClick(ViewController::TagLogout);
        const bool ok = waitUntil([main]() { return main->isTicked(ViewController::TagDisconnected); }, stepTimeoutMs);
        // Scrolls so the groupName field shows with 200 px of vertical margin before the grab.
        main->scrollView()->ensureWidgetVisible(main->field(u"groupName"_s), 0, 200);
        capture(u"disconnect"_s);
        return {ok, main->labelText(ViewController::TagDisconnected)};
    });
    step(u"callbacks"_s, [&]() -> Result {
        QScrollBar *bar = main->scrollView()->verticalScrollBar();
        // Scrolls to the maximum so the grab shows the bottom of the form.
        bar->setValue(bar->maximum());
        capture(u"callbacks"_s);
        const QStringList lines = main->callbackLog();
        // The latest ones: a measured backlog reports each message.
        for (qsizetype i = qMax<qsizetype>(0, lines.size() - 25); i < lines.size(); ++i)
            std::printf("tour:      callback %s\n", qPrintable(lines.at(i)));
        bool all = true;
        // The step passes only if the main screen reports each of these six kinds as seen.
        for (const QString &kind : {u"初始化成功"_s, u"消息服务器连接"_s, u"推送服务器连接回调"_s, u"更新回调-数字"_s,
                                    u"消息服务器断开"_s, u"推送服务器断开回调"_s})
            all = all && main->sawCallback(kind);
        return {all, u"%1 callback(s), the last %2 listed"_s.arg(m_main->callbackCount())
                         .arg(qMin<qsizetype>(25, lines.size()))};
    });
}

void DemoTour::measureSteps()
{
    ViewController *main = m_main;
    // n is the number of backlog messages. run() calls these steps only when it is above 0.
    const int n = m_options.measureMessages;
    step(u"measure-backlog"_s, [&]() -> Result {
        // The session is closed before the backlog is queued and opened again afterwards. The time
        // from that login until nothing is undelivered is reported as the intake time.
        main->labelClick(ViewController::TagLogout);
        if (!waitUntil([main]() { return main->isTicked(ViewController::TagDisconnected); }, stepTimeoutMs))
            return {false, u"no disconnection"_s};
        const QString me = main->fieldText(u"qevUserId"_s);
        const QJsonObject ext{{u"title"_s, u"李四:历史消息"_s}, {u"fromUserType"_s, 0}, {u"pType"_s, 0},
                              {u"msgType"_s, 1}, {u"msgText"_s, u"这是一条用来测量内存的历史消息，内容长度接近平常的聊天。"_s},
                              {u"duration"_s, 0}};
        // One message template is used for the whole backlog. msgId carries the current time in
        // ms, and sendTime lies n ms plus a minute in the past; for example, n = 1000 places it 61
        // s back.
        const QJsonObject unit{{u"msgId"_s, u"measure%1"_s.arg(QDateTime::currentMSecsSinceEpoch())},
                               {u"sendObjId"_s, u"qev1002"_s}, {u"sendObjType"_s, 1}, {u"sendName"_s, u"李四"_s},
                               {u"sendTime"_s, double(QDateTime::currentMSecsSinceEpoch() - qint64(n) - 60000)},
                               {u"fromAppMoule"_s, u"singleChat"_s}, {u"fromApp"_s, u"ZantoSDK"_s},
                               {u"receiveId"_s, me}, {u"extJson"_s, ext},
                               {u"tagList"_s, QJsonArray{u"singleChat"_s}}, {u"inDatabase"_s, 1}};
        // Hex-encoded compact JSON keeps the message free of spaces and newlines on the single
        // control line.
        const QByteArray hex = QJsonDocument(unit).toJson(QJsonDocument::Compact).toHex();
        // The command form is "backlog <user> <count> <hex>". The answer's ok flag tells whether
        // the platform queued the backlog.
        const QJsonObject kept = control(u"backlog %1 %2 %3"_s.arg(me).arg(n).arg(QString::fromLatin1(hex)));
        if (!kept.value(u"ok"_s).toBool())
            return {false, u"backlog refused: %1"_s.arg(kept.value(u"error"_s).toString())};
        QElapsedTimer intake;
        intake.start();
        main->labelClick(ViewController::TagLogin);
        // Each check first processes events for 200 ms, then asks the control port for this user's
        // undelivered count. The loop ends at 0 or after 10 minutes. An unreadable count gives -1
        // and waiting continues.
        const bool drained = waitUntil([this, me]() {
            settle(200);
            return control(u"undelivered %1"_s.arg(me)).value(u"count"_s).toInt(-1) == 0;
        }, 600000);
        settle(1000);
        return {drained, u"%1 messages received and acknowledged in %2 ms; RSS %3 MB on the main screen"_s.arg(n)
                             .arg(intake.elapsed()).arg(double(residentKiB()) / 1024.0, 0, 'f', 1)};
    });
    step(u"measure-memory"_s, [&]() -> Result {
        main->labelClick(ViewController::TagMessageCenter2);
        waitUntil([this]() {
            auto *grid = qobject_cast<MessageViewController *>(visibleScreen());
            return grid && grid->currentView();
        }, 5000);
        if (auto *grid = qobject_cast<MessageViewController *>(visibleScreen()))
            grid->moduleViewClick(0);
        // Memory is read only after the conversation list has had 1.5 s to settle.
        settle(1500);
        const qint64 listKiB = residentKiB();
        capture(u"measure-list"_s);
        backToMain();
        QElapsedTimer open;
        // The opening time runs from the row click until the conversation screen is on top.
        open.start();
        main->labelClick(ViewController::TagSingleChat);
        const bool shown = waitUntil([this]() { return classIs(visibleScreen(), "ChatViewController"); }, stepTimeoutMs);
        const qint64 openMs = open.elapsed();
        settle(1500);
        const qint64 chatKiB = residentKiB();
        capture(u"measure-conversation"_s);
        backToMain();
        // The step passes when the conversation opened and RSS is known and below 150 MiB (153600
        // KiB).
        return {shown && chatKiB > 0 && chatKiB < 150 * 1024,
                u"RSS %1 MB with the conversation list, %2 MB with the %3-message conversation open (opened in %4 ms)"_s
                    .arg(double(listKiB) / 1024.0, 0, 'f', 1)
                    .arg(double(chatKiB) / 1024.0, 0, 'f', 1)
                    .arg(n)
                    .arg(openMs)};
    });
}
