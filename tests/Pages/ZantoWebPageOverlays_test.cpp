#include "WebTrustTestSupport.h"
#include "PlatformUI/AccessibleTree.h"
#include "support/ModalBoxWatch.h"

#include "Pages/ZantoWebNotice.h"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

using namespace Qt::Literals::StringLiterals;

// What a page puts over its screen, from a peer's link and from the host's
// own page: script dialogs, full screen, the clipboard. Pages served by the
// local platform.
class ZantoWebPageOverlaysTest : public WebTrustTestCase
{
protected:
    ZantoBaseWebViewController *openLink(const QString &url)
    {
        return open(url, [](ZantoBaseWebViewController *s) { s->setUntrusted(true); });
    }

    // The same without waiting for the page: one that never stops asking
    // never answers a script either.
    ZantoBaseWebViewController *pushLink(const QString &url)
    {
        auto screen = ZantoPlatform::ViewController::make<ZantoBaseWebViewController>();
        screen->setUrl(url);
        screen->setUntrusted(true);
        ZantoBaseWebViewController *raw = screen.release();
        nav->pushViewController(raw, false);
        return raw;
    }

    // Waits until the screen shows a notice, or an application-modal box
    // showed instead.
    static bool waitNoticeOrBox(ZantoBaseWebViewController *screen, const ModalBoxWatch &boxes)
    {
        return waitUntil([screen, &boxes] { return screen->isNoticeShown() || boxes.shown() > 0; }, 20000);
    }

    static QString noticeName(ZantoBaseWebViewController *screen)
    {
        QAccessibleInterface *notice = QAccessible::queryAccessibleInterface(screen->noticeView());
        return notice ? AccessibleTree::spoken(notice) : QString();
    }

    static bool hasFocusIn(QWidget *widget)
    {
        QWidget *focus = QApplication::focusWidget();
        return focus && (focus == widget || widget->isAncestorOf(focus));
    }

    static QString origin() { return u"http://127.0.0.1:%1"_s.arg(platform().httpPort()); }
};

// A peer's page asks for alert, confirm and prompt: none is an application-
// modal box, each is answered at once (confirm "cancel", prompt refused: the
// page gets nothing the user types) and told in the screen, naming the
// page's origin; Esc closes the notice and leaves the screen where it is.
TEST_F(ZantoWebPageOverlaysTest, ScriptDialogsAreToldInTheScreenAndAnsweredAtOnce)
{
    struct Case
    {
        const char *kind;
        QString answers; // what the page got, as JSON
        QString said;    // in the notice's words
    };
    const QList<Case> cases{
        {"alert", u"[\"undefined\"]"_s, u"的网页提示"_s},
        {"confirm", u"[false]"_s, u"已替你回答“取消”"_s},
        {"prompt", u"[null]"_s, u"已拒绝"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        ModalBoxWatch boxes;
        ZantoBaseWebViewController *screen =
            openLink(pageUrl(u"web-dialog.html?kind=%1&text=Your%20password%20please"_s.arg(QLatin1StringView(c.kind))));
        ASSERT_TRUE(waitNoticeOrBox(screen, boxes));
        ASSERT_EQ(boxes.shown(), 0);
        ASSERT_TRUE(waitUntil([screen] { return eval(screen, u"window.answers.length"_s).toInt() == 1; }));
        EXPECT_EQ(eval(screen, u"JSON.stringify(window.answers)"_s).toString(), c.answers);
        const QString said = noticeName(screen);
        EXPECT_TRUE(said.contains(origin())) << said.toStdString();
        EXPECT_TRUE(said.contains(u"Your password please"_s)) << said.toStdString();
        EXPECT_TRUE(said.contains(c.said)) << said.toStdString();
        // The notice has the keys, as an alert does; Esc closes it only.
        ASSERT_TRUE(waitUntil([screen] { return hasFocusIn(screen->noticeView()); }));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        EXPECT_TRUE(waitUntil([screen] { return !screen->isNoticeShown(); }));
        EXPECT_EQ(nav->topViewController(), screen);
        EXPECT_TRUE(waitUntil([screen] { return hasFocusIn(screen->webView()); }));
    }
}

// A peer's page that asks again the moment it is answered (in a loop, or
// on a timer) gets a few dialogs, then no more; the user leaves the screen
// with Esc or its back button after a few presses at most.
TEST_F(ZantoWebPageOverlaysTest, ADialogLoopGetsAFewDialogsAndTheScreenIsLeft)
{
    struct Case
    {
        const char *name;
        QString query;
        bool backButton; // otherwise Esc
    };
    const QList<Case> cases{
        {"alert in a loop, Esc", u"kind=alert&loop=tight"_s, false},
        {"alert on a timer, Esc", u"kind=alert&loop=timer"_s, false},
        {"confirm on a timer, the back button", u"kind=confirm&loop=timer"_s, true},
    };
    const auto told = [] {
        qsizetype n = 0;
        for (const QString &entry : ZantoLogTesting::allBufferedEntries())
            n += entry.contains(u"网页对话框:"_s) ? 1 : 0;
        return n;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ModalBoxWatch boxes;
        const qsizetype toldBefore = told();
        QPointer<ZantoBaseWebViewController> screen = pushLink(pageUrl(u"web-dialog.html?"_s + c.query));
        ASSERT_TRUE(waitNoticeOrBox(screen, boxes));
        ASSERT_EQ(boxes.shown(), 0);
        ASSERT_TRUE(waitUntil([] { return logged(u"网页接连弹出对话框,其余的已阻止"_s); }, 20000));
        EXPECT_LE(told() - toldBefore, ZantoWebNotice::kDialogsInARow);
        // Each press closes what shows over the page, or leaves it.
        int presses = 0;
        while (screen && nav->topViewController() == screen && presses < 4) {
            ++presses;
            const bool noticeShown = screen->isNoticeShown();
            if (c.backButton) {
                QList<QAccessibleInterface *> back = AccessibleTree::find(window.get(), QAccessible::Button, u"返回"_s);
                ASSERT_EQ(back.size(), 1);
                auto *button = qobject_cast<QWidget *>(back.first()->object());
                QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
            } else {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            }
            waitUntil([&] { return !screen || nav->topViewController() != screen || (noticeShown && !screen->isNoticeShown()); });
        }
        EXPECT_NE(nav->topViewController(), screen);
        EXPECT_LE(presses, 2) << "presses to leave";
        EXPECT_EQ(boxes.shown(), 0);
        ZantoLogTesting::clearBuffer();
    }
}

// Full screen from a page: the host's own page covers the window, a peer's
// page only its place under the bar (whose back stays in reach). Esc leaves
// full screen either way, also when the page keeps every key it sees.
TEST_F(ZantoWebPageOverlaysTest, EscLeavesFullScreenAndAPeersPageKeepsTheBar)
{
    struct Case
    {
        const char *name;
        bool peersLink;
    };
    const QList<Case> cases{{"the host's page", false}, {"a peer's link", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString page = pageUrl(u"web-plain.html?c=%1"_s.arg(c.peersLink ? u"peer"_s : u"host"_s));
        ZantoBaseWebViewController *screen = c.peersLink ? openLink(page) : openAs(page, true);
        eval(screen, u"document.addEventListener('click', function () { document.documentElement.requestFullscreen(); });"
                     " addEventListener('keydown', function (e) { e.preventDefault(); e.stopPropagation(); }, true); true"_s);
        QWidget *target = screen->webView()->focusProxy() ? screen->webView()->focusProxy() : screen->webView();
        ASSERT_TRUE(repeatUntil([target] { QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(50, 50)); },
                                [screen] { return screen->isFullScreen(); }));
        ASSERT_TRUE(waitUntil([screen] { return eval(screen, u"!!document.fullscreenElement"_s).toBool(); }));
        if (c.peersLink) {
            EXPECT_EQ(screen->webView()->parentWidget(), screen->view());
            EXPECT_FALSE(AccessibleTree::find(window.get(), QAccessible::Button, u"返回"_s).isEmpty());
        } else {
            EXPECT_EQ(screen->webView()->parentWidget(), screen->view()->window());
            EXPECT_EQ(screen->webView()->geometry(), screen->view()->window()->rect());
        }
        ASSERT_TRUE(waitUntil([screen] { return hasFocusIn(screen->webView()); }));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        EXPECT_TRUE(waitUntil([screen] { return !eval(screen, u"!!document.fullscreenElement"_s).toBool(); }));
        EXPECT_FALSE(screen->isFullScreen());
        EXPECT_EQ(screen->webView()->parentWidget(), screen->view());
        EXPECT_EQ(nav->topViewController(), screen); // Esc left full screen, not the page
    }
}

// A peer's page cannot write the system clipboard on the user's click, by
// any way it has; the host's own page still can, and so can the user's own
// copy on a peer's page, by keys and by the page's menu.
TEST_F(ZantoWebPageOverlaysTest, APeersPageDoesNotWriteTheClipboard)
{
    // Each way arms the page's own copy event, which sets its text, and
    // tells what the call answered.
    const QString execCopy = u"window.result = String(document.execCommand('copy'));"_s;
    // The untouched execCommand of a frame the page made, on its own document.
    const QString frameCopy = u"var f = document.createElement('iframe'); document.body.appendChild(f);"
                              " window.result = String(f.contentWindow.Document.prototype.execCommand.call(document, 'copy'));"_s;
    const QString apiCopy = u"navigator.clipboard.writeText('from the page').then(function () { window.result = 'true'; },"
                            " function () { window.result = 'false'; });"_s;
    struct Case
    {
        const char *name;
        QString way;
        bool peersLink;
        bool writes;
    };
    const QList<Case> cases{
        {"execCommand on a peer's page", execCopy, true, false},
        {"execCommand taken from a frame the page made", frameCopy, true, false},
        {"the Clipboard API", apiCopy, true, false},
        {"the host's own page", execCopy, false, true},
    };
    // Every text the clipboard held, in order.
    QStringList written;
    QObject watching;
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, &watching,
                     [&written] { written.append(QGuiApplication::clipboard()->text()); });
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QGuiApplication::clipboard()->setText(u"the user's own"_s);
        const QString page = servedOnce(
            u"/hostile/copy%1.html"_s.arg(++n),
            u"<p id=\"words\">words to copy</p><button id=\"copy\" style=\"width:200px;height:60px\">copy</button>"
            "<script>document.addEventListener('copy', function (e) { if (!window.armed) return;"
            " e.clipboardData.setData('text/plain', 'from the page'); e.preventDefault(); });"
            " document.getElementById('copy').onclick = function () { window.armed = true; %1 };</script>"_s.arg(c.way));
        ZantoBaseWebViewController *screen = c.peersLink ? openLink(page) : openAs(page, true);
        written.clear();
        ASSERT_TRUE(clickUntil(screen, u"#copy"_s, [screen] { return eval(screen, u"!!window.result"_s, 2000).toBool(); }));
        if (c.writes) {
            EXPECT_TRUE(waitUntil([] { return QGuiApplication::clipboard()->text() == u"from the page"_s; }));
            continue;
        }
        // The user's own copy comes after whatever the page wrote, by the
        // same way into the engine: what the page wrote would show before it.
        eval(screen, u"window.armed = false; getSelection().selectAllChildren(document.getElementById('words')); true"_s);
        QWidget *target = screen->webView()->focusProxy() ? screen->webView()->focusProxy() : screen->webView();
        EXPECT_TRUE(repeatUntil(
            [target] {
                target->setFocus(Qt::OtherFocusReason);
                QTest::keyClick(target, Qt::Key_C, Qt::ControlModifier);
            },
            [] { return QGuiApplication::clipboard()->text() == u"words to copy"_s; }));
        EXPECT_FALSE(written.contains(u"from the page"_s)) << written.join(u" | "_s).toStdString();
    }

    const QString words = servedOnce(u"/hostile/copy-words.html"_s,
                                     u"<p id=\"words\" style=\"font-size:40px\">words to copy</p>"_s);
    ZantoBaseWebViewController *screen = openLink(words);
    QWidget *target = screen->webView()->focusProxy() ? screen->webView()->focusProxy() : screen->webView();
    const auto select = [screen] {
        QGuiApplication::clipboard()->setText(u"the user's own"_s);
        eval(screen, u"getSelection().selectAllChildren(document.getElementById('words')); true"_s);
    };
    struct UserCase
    {
        const char *name;
        std::function<void()> copy;
    };
    const QList<UserCase> userCases{
        {"Ctrl+C",
         [target] {
             target->setFocus(Qt::OtherFocusReason);
             QTest::keyClick(target, Qt::Key_C, Qt::ControlModifier);
         }},
        {"the menu's Copy",
         [target, screen] {
             const QVariantList at = eval(screen, u"(function(){var r=document.getElementById('words')"
                                                  ".getBoundingClientRect(); return [r.left + 20, r.top + r.height / 2];})()"_s)
                                         .toList();
             QTest::mouseClick(target, Qt::RightButton, {}, QPoint(at.value(0).toInt(), at.value(1).toInt()));
             QMenu *menu = nullptr;
             if (!waitUntil([&menu] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())); }))
                 return;
             for (QAction *action : menu->actions())
                 if (action == screen->page()->action(QWebEnginePage::Copy))
                     QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
         }},
    };
    for (const UserCase &c : userCases) {
        SCOPED_TRACE(c.name);
        select();
        // Again each second: a busy engine may not take the first.
        EXPECT_TRUE(repeatUntil(c.copy, [] { return QGuiApplication::clipboard()->text() == u"words to copy"_s; }));
    }
}

// A page the user acted on asks "are you sure" when it is left: the
// screen's back leaves it all the same, with no box to answer.
TEST_F(ZantoWebPageOverlaysTest, ALeavingPagesBeforeUnloadDoesNotHoldTheBack)
{
    ModalBoxWatch boxes;
    ZantoBaseWebViewController *screen = openLink(pageUrl(u"web-plain.html?c=first"_s));
    const QString holding = servedOnce(
        u"/hostile/beforeunload.html"_s,
        u"<p id=\"holding\">holding</p><script>addEventListener('beforeunload', function (e) {"
        " e.preventDefault(); e.returnValue = 'stay'; return 'stay'; });</script>"_s);
    eval(screen, u"location.href = '%1'; true"_s.arg(holding));
    ASSERT_TRUE(waitUntil([screen] { return eval(screen, u"!!document.getElementById('holding')"_s, 2000).toBool(); },
                          20000));
    ASSERT_TRUE(waitLoaded(screen));
    ASSERT_TRUE(clickPage(screen)); // the page now holds a user's activation
    ASSERT_TRUE(waitUntil([screen] { return hasFocusIn(screen->webView()); }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([screen] { return eval(screen, u"location.search"_s, 2000).toString() == u"?c=first"_s; },
                          20000));
    EXPECT_EQ(boxes.shown(), 0);
    EXPECT_EQ(nav->topViewController(), screen);
}
