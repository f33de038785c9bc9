/*
 * Tests the bridge through which web pages served by the test platform post named messages to the
 * native screen. ZantoWebBridgeDispatcher routes each message by its table. The tests check early
 * and log-only messages, closing, image viewing with filtered URLs and clamped index, the quick
 * and more buttons, navigation limited to web pages, chat requests from trusted hosts only,
 * ignored child frames, the body size bound in UTF-8 bytes, and that the page offers exactly the
 * table's names. The fixture's open, post, eval and logged helpers drive this, and chats records
 * each chat request.
 */
#include "WebPageTestSupport.h"

#include "Pages/ZantoBridgeBody.h"
#include "Pages/ZantoWebBridgeDispatcher.h"
#include "Platform/UIKit/Button.h"
#include "Widgets/QxPhotoBrowser.h"

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::Button;

// Gives the TEST_F tests their own fixture name over WebPageTestCase.
class ZantoWebBridgeTest : public WebPageTestCase
{
};

TEST_F(ZantoWebBridgeTest, EarlyAndLogOnlyMessages)
{
    // The inline message is checked before anything is posted, so it must be delivered once the
    // channel comes up.
    ZantoBaseWebViewController *screen = open(pageUrl(u"web-bridge.html"_s));
    // Posted by the page's inline script before the channel was up.
    EXPECT_TRUE(waitUntil([] { return logged(u"桥接:action=writePerformance,参数={\"phase\":\"inline\"}"_s); }));
    // These five messages only log their action and body; the screen stays on top and the buttons
    // keep their default state.
    for (const QString &name :
         {u"writePerformance"_s, u"startQrcodeScan"_s, u"orderCombo"_s, u"outerShare"_s, u"refreshCollectNews"_s}) {
        post(screen, name, u"{\"k\":1}"_s);
        EXPECT_TRUE(logged(u"桥接:action=%1,参数={\"k\":1}"_s.arg(name)));
    }
    EXPECT_EQ(nav->topViewController(), screen);
    EXPECT_TRUE(screen->showMoreBarButton());
    EXPECT_FALSE(screen->showQuickBarButton());
    // Bodies that are no object are logged and dropped.
    post(screen, u"viewImages"_s, u"'text'"_s);
    // An array body for hideRightButton is dropped, so the more button stays shown.
    post(screen, u"hideRightButton"_s, u"[1,2]"_s);
    EXPECT_TRUE(screen->showMoreBarButton());
}

TEST_F(ZantoWebBridgeTest, WindowCloseClosesOnce)
{
    ZantoBaseWebViewController *second = open(pageUrl(u"web-bridge.html"_s));
    ZantoBaseWebViewController *third = open(pageUrl(u"web-second.html"_s));
    // Both closes are posted from one script run. Only the top screen may close, leaving the
    // second on top.
    eval(third, u"post('windowClose', {}); post('windowClose', {}); true"_s);
    EXPECT_TRUE(waitUntil([this, second] { return nav->topViewController() == second; }));
    // A wait whose condition never holds is a fixed 300 ms pause, long enough for a second close
    // to act if it were going to.
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(nav->topViewController(), second); // the second message closed nothing more
}

TEST_F(ZantoWebBridgeTest, ViewImagesFiltersAndClamps)
{
    ZantoBaseWebViewController *screen = open(pageUrl(u"web-bridge.html"_s));
    const QString a = platform().httpBase() + u"/static/sample.png?a"_s;
    const QString b = platform().httpBase() + u"/static/sample.png?b"_s;
    const QString c = platform().httpBase() + u"/static/sample.png?c"_s;
    struct Case
    {
        QString index;
        int expected;
    };
    // For three photos, index 1 or '1' gives 1, -4 is clamped to 0, and 99 is clamped to the last
    // index, 2.
    for (const Case &item : {Case{u"1"_s, 1}, Case{u"'1'"_s, 1}, Case{u"-4"_s, 0}, Case{u"99"_s, 2}}) {
        post(screen, u"viewImages"_s, u"{urls:['%1','%2','%3'], index:%4}"_s.arg(a, b, c, item.index));
        ASSERT_TRUE(waitUntil([screen] { return screen->lastPhotoBrowser() != nullptr; }));
        EXPECT_EQ(screen->lastPhotoBrowser()->photos().size(), 3);
        EXPECT_EQ(screen->lastPhotoBrowser()->currentPhotoIndex(), item.expected) << item.index.toStdString();
        EXPECT_EQ(screen->lastPhotoBrowser()->photos().at(0)->info.value(u"smallPicUrl"_s).toString(), a);
        // Each viewer is destroyed before the next case, so lastPhotoBrowser turning non-null
        // means a new viewer was opened.
        ZantoPlatform::ViewController::destroy(screen->lastPhotoBrowser());
        QCoreApplication::processEvents();
    }
    // Other schemes are refused; nothing left means no viewer.
    post(screen, u"viewImages"_s, u"{urls:['file:///etc/passwd','%1'], index:1}"_s.arg(a));
    // Only the http URL is kept, and index 1 is clamped to 0 in the one-photo list.
    ASSERT_TRUE(waitUntil([screen] { return screen->lastPhotoBrowser() != nullptr; }));
    EXPECT_EQ(screen->lastPhotoBrowser()->photos().size(), 1);
    EXPECT_EQ(screen->lastPhotoBrowser()->currentPhotoIndex(), 0);
    ZantoPlatform::ViewController::destroy(screen->lastPhotoBrowser());
    QCoreApplication::processEvents();
    // Every URL refused, an empty list, or urls given as a string instead of an array all open no
    // viewer.
    post(screen, u"viewImages"_s, u"{urls:['file:///etc/passwd','javascript:1'], index:0}"_s);
    post(screen, u"viewImages"_s, u"{urls:[], index:0}"_s);
    post(screen, u"viewImages"_s, u"{urls:'%1', index:0}"_s.arg(a));
    EXPECT_EQ(screen->lastPhotoBrowser(), nullptr);
}

TEST_F(ZantoWebBridgeTest, QuickButtonAndRightButtonVisibility)
{
    ZantoBaseWebViewController *screen = open(pageUrl(u"web-bridge.html"_s));
    // Without quickName no button appears; a callBack that is not a plain function name is refused
    // and logged.
    post(screen, u"addQuickButton"_s, u"{callBack:'page.quick'}"_s);
    EXPECT_FALSE(screen->showQuickBarButton());
    post(screen, u"addQuickButton"_s, u"{quickName:'Go', callBack:'alert(1);x'}"_s);
    EXPECT_FALSE(screen->showQuickBarButton());
    EXPECT_TRUE(logged(u"callBack 不是函数名"_s));
    post(screen, u"addQuickButton"_s, u"{quickName:'Go', iconUrl:'http://x/y.png', callBack:'page.quick'}"_s);
    ASSERT_TRUE(screen->showQuickBarButton());
    ASSERT_TRUE(screen->quickButton());
    EXPECT_EQ(screen->quickButton()->title(), u"Go"_s);
    // Beside "more", inside the bar: the row grows towards the title.
    Button *quick = screen->quickButton();
    ASSERT_TRUE(waitUntil([quick] { return quick->isVisible(); }));
    // The quick button's rectangle, in window coordinates, must lie fully inside the window and to
    // the right of the more button.
    const QRect shown(quick->mapTo(window.get(), QPoint(0, 0)), quick->size());
    EXPECT_TRUE(window->rect().contains(shown)) << shown.x() << "+" << shown.width();
    EXPECT_LT(screen->moreButton()->mapTo(window.get(), QPoint(0, 0)).x(), shown.x());
    // A tap runs page.quick in the page, which raises window.quickTaps to 1.
    Q_EMIT screen->quickButton()->touchUpInside();
    EXPECT_TRUE(waitUntil([screen] { return eval(screen, u"window.quickTaps"_s).toInt() == 1; }));
    EXPECT_TRUE(screen->showMoreBarButton());

    // isHide true hides the more button, even relative to its own parent.
    post(screen, u"hideRightButton"_s, u"{isHide:true}"_s);
    EXPECT_FALSE(screen->showMoreBarButton());
    EXPECT_FALSE(screen->moreButton()->isVisibleTo(screen->moreButton()->parentWidget()));
    // The next page shows "more" again and drops the quick button.
    eval(screen, u"document.getElementById('second').click(); true"_s);
    ASSERT_TRUE(waitUntil([screen] { return screen->page()->url().path().endsWith(u"web-second.html"_s); }, 20000));
    EXPECT_TRUE(screen->showMoreBarButton());
    EXPECT_FALSE(screen->showQuickBarButton());
    // The string 'false' does not hide the button.
    post(screen, u"hideRightButton"_s, u"{isHide:'false'}"_s);
    EXPECT_TRUE(screen->showMoreBarButton());
}

TEST_F(ZantoWebBridgeTest, NavigateToPushesWebPagesOnly)
{
    // Pages from the platform's base address count as the platform's own and are trusted.
    platformDomains = {platform().httpBase()}; // the pages below are the platform's
    ZantoBaseWebViewController *screen = open(pageUrl(u"web-bridge.html"_s));
    // Each non-http scheme is refused, and the screen stays on top.
    for (const QString &bad : {u"file:///etc/passwd"_s, u"javascript:alert(1)"_s, u"ftp://127.0.0.1/x"_s,
                               u"data:text/html,hi"_s}) {
        post(screen, u"navigateTo"_s, u"{url:'%1'}"_s.arg(bad));
        EXPECT_EQ(nav->topViewController(), screen) << bad.toStdString();
    }
    post(screen, u"navigateTo"_s, u"{url:'%1'}"_s.arg(pageUrl(u"web-second.html"_s)));
    ASSERT_TRUE(waitUntil([this, screen] { return nav->topViewController() != screen; }));
    auto *pushed = qobject_cast<ZantoBaseWebViewController *>(nav->topViewController());
    ASSERT_TRUE(pushed);
    // A push without hideNavigationBar hides the bar.
    EXPECT_TRUE(pushed->isHideNavigationBar()); // absent: no bar
    EXPECT_TRUE(waitLoaded(pushed));
    // A pushed page on the platform's origin is trusted there.
    post(pushed, u"navigateTo"_s, u"{url:'%1', hideNavigationBar:false}"_s.arg(pageUrl(u"web-plain.html"_s)));
    ASSERT_TRUE(waitUntil([this, pushed] { return nav->topViewController() != pushed; }));
    EXPECT_FALSE(qobject_cast<ZantoBaseWebViewController *>(nav->topViewController())->isHideNavigationBar());
}

TEST_F(ZantoWebBridgeTest, ChatMessagesFromTrustedPage)
{
    ZantoBaseWebViewController *screen = open(pageUrl(u"web-bridge.html"_s));
    // The third message lacks appUserId and is not forwarded, so only two chats are recorded.
    // apGroupType '3' arrives as the number 3.
    post(screen, u"singleChat"_s, u"{appUserId:'u9', userName:'Ann', userAvatar:'http://x/a.png', mapType:'2'}"_s);
    post(screen, u"groupChat"_s,
         u"{apGroupId:'g7', apGroupType:'3', groupName:'Team', groupAvatar:'http://x/g.png', mapType:'1'}"_s);
    post(screen, u"singleChat"_s, u"{userName:'NoId'}"_s);
    ASSERT_EQ(chats.size(), 2);
    EXPECT_EQ(chats.at(0).first, u"singleChat"_s);
    EXPECT_EQ(chats.at(0).second.value(u"appUserId"_s).toString(), u"u9"_s);
    EXPECT_EQ(chats.at(0).second.value(u"userName"_s).toString(), u"Ann"_s);
    EXPECT_EQ(chats.at(0).second.value(u"mapType"_s).toString(), u"2"_s);
    EXPECT_EQ(chats.at(1).first, u"groupChat"_s);
    EXPECT_EQ(chats.at(1).second.value(u"apGroupId"_s).toString(), u"g7"_s);
    EXPECT_EQ(chats.at(1).second.value(u"apGroupType"_s).toLongLong(), 3);
    EXPECT_EQ(chats.at(1).second.value(u"groupName"_s).toString(), u"Team"_s);
}

TEST_F(ZantoWebBridgeTest, UntrustedHostCannotChatOrNavigate)
{
    ZantoBaseWebViewController *screen = open(pageUrl(u"web-bridge.html"_s));
    // The same page loaded through localhost is on another host and loses trust.
    screen->page()->load(QUrl(pageUrl(u"web-bridge.html"_s, u"localhost"_s)));
    ASSERT_TRUE(waitUntil([screen] { return screen->page()->url().host() == u"localhost"_s; }, 20000));
    ASSERT_TRUE(waitLoaded(screen));
    post(screen, u"singleChat"_s, u"{appUserId:'u9', userName:'Ann', mapType:'2'}"_s);
    post(screen, u"groupChat"_s, u"{apGroupId:'g7', apGroupType:1, mapType:'1'}"_s);
    post(screen, u"navigateTo"_s, u"{url:'%1'}"_s.arg(pageUrl(u"web-second.html"_s)));
    // A 200 ms pause gives any wrongly accepted message time to act before the checks.
    waitUntil([] { return false; }, 200);
    EXPECT_TRUE(chats.isEmpty());
    EXPECT_EQ(nav->topViewController(), screen);
    EXPECT_TRUE(logged(u"不受信任的页面"_s));
}

TEST_F(ZantoWebBridgeTest, ChildFrameMessagesAreIgnored)
{
    ZantoBaseWebViewController *screen = open(pageUrl(u"web-frame.html"_s));
    // The child frame posts once and has no handlers of its own. Its message is logged and has no
    // effect.
    ASSERT_TRUE(waitUntil([screen] { return eval(screen, u"window.childPosted"_s).toInt() > 0; }, 20000));
    EXPECT_EQ(eval(screen, u"window.childPosted"_s).toInt(), 1); // no handlers inside the child
    EXPECT_TRUE(waitUntil([] { return logged(u"子框架的消息"_s); }));
    waitUntil([] { return false; }, 300);
    EXPECT_TRUE(chats.isEmpty());
    EXPECT_FALSE(screen->showQuickBarButton());
    EXPECT_EQ(nav->topViewController(), screen);
}

TEST_F(ZantoWebBridgeTest, IconOnlyQuickButtonAndViewportScript)
{
    // With scaling disabled, the screen sets the page's viewport to a fixed scale of 1.0 and turns
    // user scaling off.
    ZantoBaseWebViewController *screen = open(pageUrl(u"web-bridge.html"_s), [](ZantoBaseWebViewController *s) {
        s->setDisableScalesPageToFit(true);
    });
    EXPECT_TRUE(waitUntil([screen] {
        return eval(screen, u"(document.querySelector('meta[name=viewport]')||{}).content"_s).toString()
               == u"width=device-width, initial-scale=1.0, maximum-scale=1.0, user-scalable=no"_s;
    }));
    // A quick button with an icon and no name is 30 by 30 with an empty title, and it keeps its
    // callBack.
    post(screen, u"addQuickButton"_s, u"{iconUrl:'icon_nav_more', callBack:'page.quick'}"_s);
    ASSERT_TRUE(screen->quickButton());
    EXPECT_EQ(screen->quickButton()->size(), QSize(30, 30));
    EXPECT_TRUE(screen->quickButton()->title().isEmpty());
    EXPECT_EQ(screen->quickButtonCallBack(), u"page.quick"_s);
    Q_EMIT screen->quickButton()->touchUpInside();
    EXPECT_TRUE(waitUntil([screen] { return eval(screen, u"window.quickTaps"_s).toInt() == 1; }));
}

TEST_F(ZantoWebBridgeTest, PeerChosenLinkGetsNoTrust)
{
    // What a tapped chat link opens: its own host is not trusted.
    platformGet(u"/test/reset"_s);
    // With the first address not trusted, the page request carries no token header and its chat
    // messages are refused.
    ZantoBaseWebViewController *screen = open(pageUrl(u"web-bridge.html"_s), [](ZantoBaseWebViewController *s) {
        s->setTrustFirstAddress(false);
    });
    const QJsonArray requests = requestsOf(u"/static/web-bridge.html"_s);
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_FALSE(requests.last().toObject().value(u"headers"_s).toObject().contains(u"token"_s));
    post(screen, u"singleChat"_s, u"{appUserId:'u9', userName:'Ann', mapType:'2'}"_s);
    EXPECT_TRUE(chats.isEmpty());
    EXPECT_TRUE(logged(u"不受信任的页面"_s));
}

// One table says what each message is; the page's script offers exactly its
// messages, in its order.
TEST(ZantoWebBridgeTable, EachMessageSaysWhatItNeedsAndDoes)
{
    // The table's row order is checked, and names() must list the same names in the same order.
    struct Row
    {
        QString name;
        bool needsTrust;
        bool opensScreen;
    };
    const QList<Row> expected{
        {u"writePerformance"_s, false, false}, {u"startQrcodeScan"_s, false, false},
        {u"windowClose"_s, false, false},      {u"viewImages"_s, false, true},
        {u"orderCombo"_s, false, false},       {u"outerShare"_s, false, false},
        {u"refreshCollectNews"_s, false, false}, {u"addQuickButton"_s, false, false},
        {u"hideRightButton"_s, false, false},  {u"navigateTo"_s, true, true},
        {u"singleChat"_s, true, true},         {u"groupChat"_s, true, true},
    };
    const QList<ZantoWebBridgeDispatcher::Entry> &table = ZantoWebBridgeDispatcher::table();
    ASSERT_EQ(table.size(), expected.size());
    for (qsizetype i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(expected.at(i).name.toStdString());
        EXPECT_EQ(table.at(i).name, expected.at(i).name);
        EXPECT_EQ(table.at(i).needsTrust, expected.at(i).needsTrust);
        EXPECT_EQ(table.at(i).opensScreen, expected.at(i).opensScreen);
        EXPECT_EQ(ZantoWebBridgeDispatcher::names().at(i), expected.at(i).name);
    }
}

TEST_F(ZantoWebBridgeTest, ThePageOffersTheTablesMessages)
{
    ZantoBaseWebViewController *screen = open(pageUrl(u"web-bridge.html"_s));
    const QStringList offered = eval(screen, u"Object.keys(window.webkit.messageHandlers)"_s).toStringList();
    EXPECT_EQ(offered, ZantoWebBridgeDispatcher::names());
}

// The bound on a body is its size as sent, in UTF-8 bytes (a lone
// surrogate as its replacement character's 3).
TEST(ZantoWebBridgeTable, BodySizesCountUtf8Bytes)
{
    // A lone surrogate counts as the 3 bytes of the replacement character. "😀" + low + "😀" is 4 +
    // 3 + 4 = 11, and high + high + low is 3 for the lone high plus 4 for the pair, 7.
    const QChar high(0xd800);
    const QChar low(0xdc00);
    const QList<QPair<QString, qsizetype>> cases{
        {QString(), 0},
        {u"abc"_s, 3},
        {u"é中"_s, 5},
        {u"😀"_s, 4},
        {u"a"_s + high + u"b"_s, 5},
        {u"😀"_s + low + u"😀"_s, 11},
        {QString(high), 3},
        {QString(high) + high + low, 7},
    };
    for (const auto &[text, bytes] : cases)
        EXPECT_EQ(ZantoBridgeBody::utf8Size(text), bytes) << text.size();
}

TEST_F(ZantoWebBridgeTest, BodiesOverAMegabyteOfUtf8AreRefused)
{
    ZantoBaseWebViewController *screen = open(pageUrl(u"web-bridge.html"_s));
    struct Case
    {
        const char *name;
        QString character;
        int count;
        bool opens;
    };
    // The object around the name adds under 100 bytes.
    const QList<Case> cases{
        {"3-byte characters under the bound", u"中"_s, 340000, true},
        {"3-byte characters over the bound", u"中"_s, 360000, false},
        {"4-byte characters under the bound", u"😀"_s, 261000, true},
        {"4-byte characters over the bound", u"😀"_s, 263000, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype before = chats.size();
        // Counts the bridge log lines reporting "消息过大", so each refusal shows up as a rise over
        // the count taken before posting.
        const auto refused = [] { return bridgeLines().filter(u"消息过大"_s).size(); };
        const qsizetype refusedBefore = refused();
        post(screen, u"singleChat"_s,
             u"{appUserId: 'u1', userName: '%1'.repeat(%2), mapType: '1'}"_s.arg(c.character).arg(c.count));
        if (c.opens) {
            EXPECT_TRUE(waitUntil([this, before] { return chats.size() > before; }));
        } else {
            EXPECT_TRUE(waitUntil([&] { return refused() > refusedBefore; }));
            EXPECT_EQ(chats.size(), before);
        }
    }
}
