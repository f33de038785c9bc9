#include "WebPageTestSupport.h"

#include "Engine/ZantoSessionUiHooks.h"
#include "Routes/ZantoPageRouter.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QScopeGuard>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <cstdio>

using namespace Qt::Literals::StringLiterals;

// A user taps a link or a form's button, and leaves the screen before the
// next page shows: the page's own navigation is still at the server while
// the screen goes. Each try opens the page as a host does (through the
// router), starts the navigation with a real click, waits until the request
// hangs at the server and closes the screen.
class ZantoWebCloseMidNavigationTest : public WebPageTestCase
{
protected:
    enum class Leave { Form, Link };
    enum class Close { CloseWindow, EscapeKey };

    void SetUp() override
    {
        WebPageTestCase::SetUp();
        ZantoPageRouter::install();
        ZantoPageRouter::installWebPage();
    }

    void TearDown() override
    {
        ZantoPageRouter::setScreenCreator(ZantoPageRouter::Screen::WebPage, {});
        platformPost(u"/test/releaseHangs"_s, {});
        WebPageTestCase::TearDown();
    }

    // How many tries per case: ZANTO_CLOSE_TRIES, else `defaultTries`.
    static int tries(int defaultTries)
    {
        bool ok = false;
        const int wanted = qEnvironmentVariableIntValue("ZANTO_CLOSE_TRIES", &ok);
        return ok && wanted > 0 ? wanted : defaultTries;
    }

    static int hangsArrived() { return platformGet(u"/test/hangs"_s).object().value(u"arrived"_s).toInt(-1); }

    ZantoBaseWebViewController *presentedPage() const
    {
        auto *presented = qobject_cast<ZantoPlatform::NavigationController *>(host->presentedViewController());
        return presented ? qobject_cast<ZantoBaseWebViewController *>(presented->topViewController()) : nullptr;
    }

    // One try; false (with a failure) when a step did not happen. Once the
    // page's request reached the server, the screen closes with its
    // animation, as the page's bridge and the user's back close it, while
    // the page goes on: either its next page comes 0.19 to 0.29 s later,
    // near the animation's end, when the screen is gone from the stack but
    // not yet destroyed; or each next page goes on to another after 30 ms.
    // The tries vary a form post or a link, to the same site or another, and
    // a screen pushed as a tapped link's page or presented as a host opens one.
    bool closeDuringNavigation(Close close, int index)
    {
        const Leave leave = index % 2 ? Leave::Link : Leave::Form;
        const QString site = (index / 2) % 2 ? u"other"_s : u"same"_s;
        const bool chain = (index / 4) % 2 == 1;
        const bool presented = (index / 8) % 4 == 3;
        const double wait = chain ? 0 : 0.19 + 0.0025 * ((index * 13) % 41);
        QString query = u"try=%1&wait=%2&site=%3"_s.arg(index).arg(wait).arg(site);
        if (chain)
            query += u"&chain=30"_s;
        const QUrl url(pageUrl(u"web-leave.html?"_s + query));
        ZantoBaseWebViewController *page = nullptr;
        if (presented) {
            ZantoPageRouter router;
            router.gotoWebviewPage(host, url.toString(), {{u"hideNavigationBar"_s, 1}}, std::nullopt);
            waitUntil([this, &page] { return (page = presentedPage()) != nullptr; });
        } else {
            ZantoSessionUiHooks::linkTapScreens()->pushWebPage(host, url);
            waitUntil([this, &page] {
                return (page = qobject_cast<ZantoBaseWebViewController *>(nav->topViewController())) != nullptr;
            });
        }
        if (!page || !waitLoaded(page)) {
            ADD_FAILURE() << "the page did not load";
            return false;
        }
        QPointer<ZantoBaseWebViewController> screen(page);
        const int before = hangsArrived();
        const QString target = leave == Leave::Form ? u"#post"_s : u"#link"_s;
        if (!clickUntil(page, target, [before] { return hangsArrived() > before; })) {
            ADD_FAILURE() << "the navigation never reached the server";
            return false;
        }
        if (close == Close::CloseWindow)
            page->closeWindow(true);
        else if (!pressEscape(page))
            return false;
        const auto closed = [this, &screen] {
            return screen.isNull() && host->presentedViewController() == nullptr && nav->topViewController() == host;
        };
        // A next page that came first takes the key back to the page before.
        QElapsedTimer sinceKey;
        sinceKey.start();
        if (!waitUntil([&] {
                if (closed())
                    return true;
                if (close == Close::EscapeKey && screen && !screen->isClosing() && sinceKey.elapsed() > 3000) {
                    pressEscape(screen);
                    sinceKey.start();
                }
                return false;
            }, 30000)) {
            ADD_FAILURE() << "the screen did not close";
            return false;
        }
        return true;
    }

    // The user's key, to the widget that has the focus: the page. A page that
    // lost the focus on its way gets it back as a user gives it: a tap on a
    // blank spot of the page.
    static bool pressEscape(ZantoBaseWebViewController *page)
    {
        const auto pageHasFocus = [page] {
            QWidget *focus = QApplication::focusWidget();
            return focus && (focus == page->webView() || page->webView()->isAncestorOf(focus));
        };
        QElapsedTimer sinceTap;
        sinceTap.start();
        if (!waitUntil([&] {
                if (pageHasFocus())
                    return true;
                if (sinceTap.elapsed() > 1500) {
                    QWidget *view = page->webView();
                    QTest::mouseClick(view->focusProxy() ? view->focusProxy() : view, Qt::LeftButton, {}, QPoint(4, 4));
                    sinceTap.start();
                }
                return false;
            }, 20000)) {
            ADD_FAILURE() << "the page never took the focus";
            return false;
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        return true;
    }

    void closeMany(Close close, int count)
    {
        QElapsedTimer clock;
        clock.start();
        for (int n = 0; n < count; ++n) {
            SCOPED_TRACE(n);
            ASSERT_TRUE(closeDuringNavigation(close, n));
            // Said as it goes: a crash shows how far it came.
            std::fprintf(stderr, "closed %d of %d (%s)\n", n + 1, count,
                         close == Close::CloseWindow ? "closeWindow" : "Esc");
            // The held requests end now and then, as servers answer at last.
            if (n % 10 == 9)
                platformPost(u"/test/releaseHangs"_s, {});
        }
        std::fprintf(stderr, "%d closes in %lld ms\n", count, static_cast<long long>(clock.elapsed()));
    }
};

TEST_F(ZantoWebCloseMidNavigationTest, CloseWindowWhileThePageNavigates)
{
    closeMany(Close::CloseWindow, tries(20));
}

TEST_F(ZantoWebCloseMidNavigationTest, EscapeWhileThePageNavigates)
{
    closeMany(Close::EscapeKey, tries(20));
}
