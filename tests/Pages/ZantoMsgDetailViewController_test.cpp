/*
 * Tests the notice list for one channel: paging, the empty prompt, tag codes, clearing the unread
 * count, routing taps to the host callback or to web pages, filtering, the embedded and presented
 * modes, and the row cells and filter popup. SetUp links tag codes to kChannel and names some of
 * them. `notice` then stores messages through the message and message-tag tables. `pushList`
 * pushes a fresh list onto the host navigation, so each list loads from whatever was stored before
 * it. Taps call the row-selection hook directly and spin the event loop so pushes and callbacks
 * land before the checks. The cell tests build cell data by hand and use no fixture.
 */
#include "ChatList/ChatListTestSupport.h"
#include "support/HeldTexts.h"

#include "Core/ZantoLog.h"
#include "Databases/ZantoMessageDataMng.h"
#include "Databases/ZantoMessageTagDataMng.h"
#include "Databases/ZantoTagChannelDataMng.h"
#include "Databases/ZantoTagDataMng.h"
#include "Engine/ZantoEngineNotifications.h"
#include "Engine/ZantoSDKAPI.h"
#include "Pages/ZantoBaseWebViewController.h"
#include "Pages/ZantoLogsTableViewCell.h"
#include "Pages/ZantoLogsViewController.h"
#include "Pages/ZantoMsgDetailTableViewCell.h"
#include "Pages/ZantoMsgDetailViewController.h"
#include "Platform/UIKit/BundleImage.h"
#include "Widgets/ZantoRefreshAutoFooter.h"
#include "Widgets/ZantoRefreshUtil.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QScopeGuard>
#include <QtCore/QUrlQuery>
#include <QtTest/QTest>
#include <QtWebEngineWidgets/QWebEngineView>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::IndexPath;
using ZantoPlatform::ViewController;

namespace {

// Keeps each outParam that reaches the host's click callback, in arrival order, so a test can
// compare the whole sequence.
class ClickDelegate : public RecordingDelegate
{
public:
    QStringList clicks;
    void messageContentClickCallback(const QString &outParam) override { clicks.append(outParam); }
};

class ZantoMsgDetailTest : public ChatListTestCase
{
protected:
    // Every tag is linked to this channel in SetUp, and every pushed list asks for it; a stored
    // notice shows only when both agree.
    static constexpr qint64 kChannel = 30;

    // Links the four tag codes to kChannel for kMe, so a notice carrying any of them belongs to
    // the channel, and gives display names to xytz and hfcz only.
    void SetUp() override
    {
        ChatListTestCase::SetUp();
        // Installed before any tap, because a payment notice with an outParam reaches the host
        // only through this delegate.
        ZantoSocketServer::sharedSocketServer()->setDelegate(&clicks);
        auto &links = *ZantoTagChannelDataMng::shareTagChannelDataMng();
        for (const QString &tag : {u"xytz"_s, u"hfcz"_s, u"msgNotice"_s, u"other"_s})
            ASSERT_TRUE(links.updateTagChannelTable({kMe, tag, kChannel}));
        ASSERT_TRUE(ZantoTagDataMng::shareTagDataMng()->updateTagTableList(
            {{u"xytz"_s, u"校园通知"_s, 1}, {u"hfcz"_s, u"话费充值"_s, 2}}));
    }

    // A stored notice of the channel, `seconds` after a fixed time.
    void notice(const QString &id, qint64 seconds, const QStringList &tags, const QJsonObject &body)
    {
        // `seconds` sets the order: a notice stored with a larger value is newer and lands nearer
        // row 0, so ten notices stored with 0..9 list n9 first.
        auto m = std::make_shared<ZantoMessageData>();
        m->userId = kMe;
        m->userType = 1;
        m->msgId = id;
        m->externalMsgId = id;
        m->sendTime = QDateTime::fromSecsSinceEpoch(1'700'000'000 + seconds);
        // The body is stored as compact JSON text, and the tags as a compact JSON array string
        // such as ["xytz","other"], which is the form getTagCodeByList parses.
        m->extJson = QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact));
        m->tagList = QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(tags)).toJson(QJsonDocument::Compact));
        m->status = 1;
        ASSERT_TRUE(ZantoMessageDataMng::shareMessageDataMng()->updateMessageTable(m));
        // One message-tag row is written per tag, so a notice with two tags has two rows; the
        // paging test uses this to check that such a notice is listed once.
        for (const QString &tag : tags)
            ASSERT_TRUE(ZantoMessageTagDataMng::shareMessageTagDataMng()->updateMessageTagTable({kMe, tag, id}));
    }

    // `extra` is copied first and title, detail and click are inserted after it, so these three
    // keys always take the given values; callers that want another detail overwrite it afterwards.
    static QJsonObject body(const QString &title, bool click, const QJsonObject &extra = {})
    {
        QJsonObject b = extra;
        b.insert(u"title"_s, title);
        b.insert(u"detail"_s, u"内容"_s);
        b.insert(u"click"_s, click);
        return b;
    }

    // Session type 3 is the default; tests pass 0 to reach the branch that leaves the unread count
    // alone and shows no filter button.
    ZantoMsgDetailViewController *pushList(qint64 sessionType = 3)
    {
        // release() hands ownership to the navigation stack; the returned pointer stays valid only
        // while the list is on that stack.
        auto *list = ViewController::make<ZantoMsgDetailViewController>().release();
        list->setMsgTypeTitle(u"通知"_s);
        list->setChannelId(kChannel);
        list->setSessionType(sessionType);
        hostNav->pushViewController(list, false);
        (void)list->view();
        QCoreApplication::processEvents();
        return list;
    }

    // A table with no footer at all counts as hidden, the same as a footer that is present but
    // hidden.
    static bool footerHidden(ZantoMsgDetailViewController *list)
    {
        ZantoRefreshAutoFooter *footer = ZantoRefreshUtil::footer(list->tableView());
        return !footer || footer->isHidden();
    }

    void tap(ZantoMsgDetailViewController *list, int row)
    {
        // Section 0 is the only section the list uses; the row index counts from the newest
        // notice.
        list->didSelectRow(list->tableView(), IndexPath{0, row});
        QCoreApplication::processEvents();
    }

    ClickDelegate clicks;
};

// Ten notices fill exactly one page. The footer stays visible because a full page may be followed
// by more. Loading more finds nothing new, so the size stays 10 (n0 is not repeated despite its
// two tags), pageNum becomes 1 and the footer hides.
TEST_F(ZantoMsgDetailTest, PagesOfTenNewestFirstEachNoticeOnce)
{
    for (int i = 0; i < 10; ++i)
        notice(u"n%1"_s.arg(i), i, i == 0 ? QStringList { u"xytz"_s, u"other"_s } : QStringList { u"xytz"_s },
            body(u"T"_s, false));
    ZantoMsgDetailViewController *list = pushList();
    ASSERT_EQ(list->resultList().size(), 10);
    EXPECT_EQ(list->resultList().first()->data->msgId, u"n9"_s);
    EXPECT_FALSE(footerHidden(list));
    EXPECT_TRUE(list->emptyView()->isHidden());

    list->loadMoreData();
    EXPECT_EQ(list->pageNum(), 1);
    EXPECT_EQ(list->resultList().size(), 10);
    EXPECT_TRUE(footerHidden(list));
}

// With no notices the prompt shows and the table hides. Three notices, fewer than a page, mean
// there is nothing more to load, so the footer hides.
TEST_F(ZantoMsgDetailTest, ShortPageHidesTheFooterAndEmptyShowsThePrompt)
{
    ZantoMsgDetailViewController *empty = pushList();
    EXPECT_FALSE(empty->emptyView()->isHidden());
    EXPECT_TRUE(empty->tableView()->isHidden());

    for (int i = 0; i < 3; ++i)
        notice(u"n%1"_s.arg(i), i, {u"xytz"_s}, body(u"T"_s, false));
    ZantoMsgDetailViewController *list = pushList();
    EXPECT_EQ(list->resultList().size(), 3);
    EXPECT_TRUE(footerHidden(list));
}

// A listed code that SetUp knows (xytz) wins over an earlier unknown one. With none known, the
// first code is taken. An empty array, text that is not JSON and a null string all give an empty
// string.
TEST_F(ZantoMsgDetailTest, DisplayTagAndPaymentCodes)
{
    struct Case { QString tagList; QString expected; };
    const QList<Case> cases{{uR"(["zzz","xytz"])"_s, u"xytz"_s},
                            {uR"(["zzz","yyy"])"_s, u"zzz"_s},
                            {uR"([])"_s, QString()},
                            {u"not json"_s, QString()},
                            {QString(), QString()}};
    for (const Case &c : cases)
        EXPECT_EQ(ZantoMsgDetailViewController::getTagCodeByList(c.tagList), c.expected) << qPrintable(c.tagList);
    EXPECT_TRUE(ZantoMsgDetailViewController::isPayTagCode(u"hfcz"_s));
    EXPECT_FALSE(ZantoMsgDetailViewController::isPayTagCode(QString()));
    EXPECT_FALSE(ZantoMsgDetailViewController::isClickTagCode(u"zzz"_s));
}

// The session starts with 4 unread. Opening a type-3 list sets the count to 0 and posts the
// session-changed notification once, carrying the session id.
TEST_F(ZantoMsgDetailTest, OpeningAndNewNoticesClearTheUnreadCount)
{
    auto s = std::make_shared<ZantoSessionData>();
    s->qevUserId = kMe;
    s->sessionType = 3;
    s->sessionId = ZantoSessionDataMng::getSessionId(kMe, 3);
    s->sessionTypeId = QString::number(kChannel);
    s->newMsgNum = 4;
    ASSERT_TRUE(ZantoSessionDataMng::sharedSessionDataMng()->addSession(s));
    QStringList posted;
    // The observer records each post's object as a string, so `posted` holds the session ids in
    // the order they were posted.
    ZantoPlatform::NotificationCenter::defaultCenter().addObserver(
        QString(ZantoIndexSessionChangedNotification), host,
        [&posted](const ZantoPlatform::Notification &n) { posted.append(n.object.toString()); });

    ZantoMsgDetailViewController *list = pushList(3);
    EXPECT_EQ(ZantoSessionDataMng::sharedSessionDataMng()->getSession(kMe, s->sessionId)->newMsgNum, 0);
    EXPECT_EQ(posted, QStringList{s->sessionId});

    // A notice arriving reloads the list; the count already is 0: no post.
    notice(u"late"_s, 50, {u"xytz"_s}, body(u"新通知"_s, false));
    // The assistant notification makes the open list reload; the list was empty, so the one new
    // notice is what waitUntil looks for.
    ZantoPlatform::NotificationCenter::defaultCenter().post(QString(ZantoReceiveAssistantNotification));
    ASSERT_TRUE(waitUntil([&] { return list->resultList().size() == 1; }));
    EXPECT_EQ(posted.size(), 1);

    // Session type 0 never writes.
    ZantoSessionDataMng::sharedSessionDataMng()->modifySessionMsgNum(kMe, s->sessionId, 2, false);
    pushList(0);
    EXPECT_EQ(ZantoSessionDataMng::sharedSessionDataMng()->getSession(kMe, s->sessionId)->newMsgNum, 2);
    EXPECT_FALSE(pushList(0)->hasFilterButton());
}

// Rows run e d c b a. A payment with an outParam goes only to the callback. A msgNotice or a
// non-clickable notice does nothing. A payment without an outParam opens the trade page. A link
// opens a web page that takes the notice's hideNavigationBar.
TEST_F(ZantoMsgDetailTest, TapRouting)
{
    ZantoParamConfig config;
    config.wxPublicDomain = u"https://pay.example.org"_s;
    // The payment page's address is built from this config's public domain; the provider returns
    // the local config for as long as the test runs.
    ZantoHttpUtil::sharedHttpUtil()->setParamConfigProvider([&config] { return &config; });
    notice(u"a"_s, 1, { u"hfcz"_s },
        body(u"付款含回调"_s, true, { { u"outParam"_s, QJsonObject { { u"k"_s, 1 } } }, { u"tradeNo"_s, u"T1"_s } }));
    notice(u"b"_s, 2, {u"msgNotice"_s}, body(u"通知带链接"_s, true, {{u"linkUrl"_s, u"https://example.org/x"_s}}));
    notice(u"c"_s, 3, { u"hfcz"_s }, body(u"付款"_s, true, { { u"tradeNo"_s, u"T2"_s } }));
    notice(u"d"_s, 4, {u"other"_s}, body(u"链接"_s, true, {{u"linkUrl"_s, u"https://example.org/y"_s}, {u"hideNavigationBar"_s, 1}}));
    notice(u"e"_s, 5, {u"other"_s}, body(u"不可点"_s, false, {{u"linkUrl"_s, u"https://example.org/z"_s}}));
    ZantoMsgDetailViewController *list = pushList();
    ASSERT_EQ(list->resultList().size(), 5); // e d c b a

    tap(list, 4); // outParam only goes to the host
    EXPECT_EQ(clicks.clicks, QStringList{uR"({"k":1})"_s});
    EXPECT_EQ(hostNav->topViewController(), list);
    tap(list, 3); // msgNotice: nothing
    tap(list, 0); // not clickable: nothing
    EXPECT_EQ(hostNav->topViewController(), list);

    tap(list, 2); // payment page on the list's own navigation
    auto *pay = qobject_cast<ZantoBaseWebViewController *>(hostNav->topViewController());
    ASSERT_TRUE(pay);
    const QUrl payUrl(pay->webpageUrl());
    EXPECT_EQ(payUrl.path(), u"/wxpay/tradeDetail.htm"_s);
    // The data query value is fully decoded before it is parsed, so percent-escapes in the built
    // address do not break the JSON.
    const QJsonObject data = QJsonDocument::fromJson(
        QUrlQuery(payUrl).queryItemValue(u"data"_s, QUrl::FullyDecoded).toUtf8()).object();
    EXPECT_TRUE(data.contains(u"sign"_s));
    // Accepts the trade either inside the inner data as text containing T2 or as an object with a
    // tradeNo.
    EXPECT_TRUE(data.value(u"data"_s).toString().contains(u"T2"_s) || data.value(u"data"_s).toObject().contains(u"tradeNo"_s));
    // Popping puts the list back on top, so the next tap is judged from the list again.
    hostNav->popViewController(false);

    tap(list, 1); // link
    auto *web = qobject_cast<ZantoBaseWebViewController *>(hostNav->topViewController());
    ASSERT_TRUE(web);
    EXPECT_EQ(web->webpageUrl(), u"https://example.org/y"_s);
    EXPECT_TRUE(web->isHideNavigationBar());
}

// Anyone can send a notice: its link opens without trust or body headers,
// and only as a web address.
TEST_F(ZantoMsgDetailTest, NoticeLinksAreWebPagesWithoutTrust)
{
    // The body supplies a token in headParams, and the opened page must not carry it.
    const QJsonObject head{{u"token"_s, u"from-the-body"_s}};
    notice(u"a"_s, 1, {u"other"_s}, body(u"文件"_s, true, {{u"linkUrl"_s, u"file:///etc/passwd"_s}}));
    notice(u"b"_s, 2, {u"other"_s}, body(u"目录"_s, true, {{u"linkUrl"_s, u"file:///root/"_s}}));
    notice(u"c"_s, 3, {u"other"_s}, body(u"脚本"_s, true, {{u"linkUrl"_s, u"javascript:alert(1)"_s}}));
    notice(u"d"_s, 4, {u"other"_s},
           body(u"网页"_s, true, {{u"linkUrl"_s, u"http://127.0.0.1:9/n"_s}, {u"headParams"_s, head}}));
    ZantoMsgDetailViewController *list = pushList();
    // Rows 1 to 3 are the file, directory and javascript links, and none of them may push
    // anything; only row 0, the http link, opens a page.
    ASSERT_EQ(list->resultList().size(), 4); // d c b a
    for (int row : {1, 2, 3}) {
        tap(list, row);
        EXPECT_EQ(hostNav->topViewController(), list) << row;
    }
    tap(list, 0);
    auto *web = qobject_cast<ZantoBaseWebViewController *>(hostNav->topViewController());
    ASSERT_TRUE(web);
    EXPECT_EQ(web->url(), u"http://127.0.0.1:9/n"_s);
    EXPECT_FALSE(web->trustsFirstAddress());
    EXPECT_TRUE(web->headParams().isEmpty());
}

// A notice's link is its sender's choice: it opens as a peer's link does,
// untrusted even at the platform's own origin and in the links' web data.
// The user's click on its page opens no chat, and neither the page nor its
// request sees what the user's own pages of that origin keep.
TEST_F(ZantoMsgDetailTest, ANoticesLinkOpensAsAPeersLink)
{
    // The test server's origin is declared a platform domain, so a notice link at that origin must
    // still open untrusted.
    const QString origin = platform().httpBase();
    QStringList opened;
    ZantoBaseWebViewController::setEnvironmentProvider([&origin] {
        ZantoBaseWebViewController::Environment env;
        env.platformDomains = {origin};
        env.sdkVersion = u"9.8.7"_s;
        env.userId = kMe;
        return env;
    });
    // Records the appUserId of any chat the web bridge would open; the test ends by requiring that
    // nothing was recorded.
    ZantoBaseWebViewController::setChatOpener(
        [&opened](ZantoBaseWebViewController *, const QString &, const QVariantMap &arguments) {
            opened.append(arguments.value(u"appUserId"_s).toString());
        });
    // The bridge's lines stay in the log's buffer for the case to read.
    ZantoLogTesting::holdWriter(true);
    // Restores the provider, the opener and the log writer on every exit, including a failed
    // ASSERT that returns early.
    const auto restore = qScopeGuard([] {
        ZantoBaseWebViewController::setEnvironmentProvider({});
        ZantoBaseWebViewController::setChatOpener({});
        ZantoLogTesting::holdWriter(false);
    });
    const auto eval = [](ZantoBaseWebViewController *screen, const QString &code) {
        // The result lives in a shared pointer, so a script callback that arrives after eval has
        // given up still writes to live storage. A timeout returns an invalid QVariant.
        auto result = std::make_shared<std::optional<QVariant>>();
        screen->page()->runJavaScript(code, 0, [result](const QVariant &value) { *result = value; });
        waitUntil([result] { return result->has_value(); }, 5000);
        return result->value_or(QVariant());
    };
    // Polls readyState for up to 20 seconds; each poll is itself a full eval round trip.
    const auto loaded = [&eval](ZantoBaseWebViewController *screen) {
        return waitUntil([&] { return eval(screen, u"document.readyState === 'complete'"_s).toBool(); }, 20000);
    };

    // The user's own page of the platform keeps a cookie.
    auto mine = ViewController::make<ZantoBaseWebViewController>();
    mine->setUrl(origin + u"/static/web-plain.html?c=mine"_s);
    ZantoBaseWebViewController *own = mine.release();
    hostNav->pushViewController(own, false);
    ASSERT_TRUE(loaded(own));
    // The user's own page at the platform origin sets a cookie; the notice's page below must not
    // be able to see it.
    eval(own, u"document.cookie = 'hostc=secret; path=/'; true"_s);
    ASSERT_TRUE(eval(own, u"document.cookie"_s).toString().contains(u"hostc=secret"_s));

    notice(u"d"_s, 4, {u"other"_s},
           body(u"网页"_s, true, {{u"linkUrl"_s, origin + u"/static/web-chat.html?c=notice"_s}}));
    ZantoMsgDetailViewController *list = pushList();
    ASSERT_EQ(list->resultList().size(), 1);
    QWidget *row = list->tableView()->cellForRow(IndexPath{0, 0});
    ASSERT_TRUE(row);
    QWidget *top = window.get();
    // A real mouse click at the row's centre, mapped into the top-level window, goes through the
    // table's own click handling rather than through didSelectRow.
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, row->mapTo(top, row->rect().center()));
    ZantoBaseWebViewController *web = nullptr;
    // Waits for a web screen on top that is not the user's own page, which is still in the stack
    // beneath it.
    ASSERT_TRUE(waitUntil([&] {
        web = qobject_cast<ZantoBaseWebViewController *>(hostNav->topViewController());
        return web && web != own;
    }));
    ASSERT_TRUE(loaded(web));
    EXPECT_TRUE(web->isUntrusted());
    EXPECT_FALSE(eval(web, u"document.cookie"_s).toString().contains(u"hostc"_s));
    // The test server keeps the requests it received per path; the last one for the chat page is
    // the notice page's own load.
    const QJsonArray requests = platformGet(u"/test/requests?path=/static/web-chat.html"_s).array();
    ASSERT_FALSE(requests.isEmpty());
    const QJsonObject headers = requests.last().toObject().value(u"headers"_s).toObject();
    // No header of that request, cookie or otherwise, may carry the other page's cookie.
    for (auto it = headers.begin(); it != headers.end(); ++it)
        EXPECT_FALSE(it.value().toString().contains(u"hostc"_s)) << it.key().toStdString();

    // The user taps the page's chat button: its message comes, and is refused.
    // A busy renderer may not take the first click as the user's yet: the
    // user taps again where the button now shows.
    QElapsedTimer sinceTap;
    // The page counts its chat-button taps in window.taps. Until that count is above zero, the
    // test clicks the button's centre again at most every 1.5 seconds, giving up after 60 seconds.
    ASSERT_TRUE(waitUntil(
        [&] {
            if (eval(web, u"window.taps > 0"_s).toBool())
                return true;
            if (!sinceTap.isValid() || sinceTap.elapsed() > 1500) {
                // The focus proxy, when present, is the widget that takes input for the web view,
                // so the click goes there.
                QWidget *page = web->webView()->focusProxy() ? web->webView()->focusProxy() : web->webView();
                const QVariantList at =
                    eval(web, u"(function(){var r=document.getElementById('chat').getBoundingClientRect();"
                              "return [r.left + r.width / 2, r.top + r.height / 2];})()"_s)
                        .toList();
                QTest::mouseClick(page, Qt::LeftButton, {}, QPoint(at.value(0).toInt(), at.value(1).toInt()));
                sinceTap.start();
            }
            return false;
        },
        60000));
    // The bridge's log line with the page's appUserId shows that the message reached the app; an
    // empty `opened` then shows that the chat was refused.
    ASSERT_TRUE(waitUntil([] {
        for (const QString &entry : ZantoLogTesting::allBufferedEntries())
            if (entry.contains(u"\"appUserId\":\"page-peer\""_s))
                return true;
        return false;
    }));
    EXPECT_TRUE(opened.isEmpty());
}

// Two tagged notices give three menu entries, with the first being the all-notices entry and its
// empty code.
TEST_F(ZantoMsgDetailTest, FilterByTag)
{
    notice(u"x"_s, 1, {u"xytz"_s}, body(u"X"_s, false));
    notice(u"h"_s, 2, {u"hfcz"_s}, body(u"H"_s, false));
    ZantoMsgDetailViewController *list = pushList(3);
    EXPECT_TRUE(list->hasFilterButton());
    const auto menus = list->getMenus();
    ASSERT_EQ(menus.size(), 3);
    EXPECT_EQ(menus.at(0), (std::pair<QString, QString>{u"全部"_s, u""_s}));

    list->showQuickMenu();
    EXPECT_TRUE(list->isQuickMenuOpen());
    // Choosing an entry closes the menu and reloads the list filtered to that tag, leaving only x.
    list->tapMenuItem(1);
    EXPECT_FALSE(list->isQuickMenuOpen());
    ASSERT_EQ(list->resultList().size(), 1);
    EXPECT_EQ(list->resultList().first()->data->msgId, u"x"_s);

    list->tapMenuItem(0); // "全部" again: every notice
    // Choosing the all-notices entry stores an empty code rather than no code, and the list shows
    // both notices again.
    EXPECT_EQ(list->currentTagCode(), std::optional<QString>(u""_s));
    EXPECT_EQ(list->resultList().size(), 2);
}

TEST_F(ZantoMsgDetailTest, EmbeddedStopsObservingAndPresentsLinksFromTheHost)
{
    notice(u"d"_s, 4, {u"other"_s}, body(u"链接"_s, true, {{u"linkUrl"_s, u"https://example.org/y"_s}}));
    // The list is added as a child of the host rather than pushed, so a tapped link has to be
    // presented from the host.
    ASSERT_TRUE(ZantoSDKAPI::getMessagePageView(host, u"通知"_s, 6, QString::number(kChannel), 300));
    ASSERT_EQ(host->childViewControllers().size(), 1);
    auto *list = qobject_cast<ZantoMsgDetailViewController *>(host->childViewControllers().first());
    ASSERT_TRUE(list);
    (void)list->view();
    EXPECT_TRUE(list->showPageView());
    EXPECT_TRUE(list->isObserving());
    ASSERT_EQ(list->resultList().size(), 1);

    list->didSelectRow(list->tableView(), IndexPath{0, 0});
    ASSERT_TRUE(waitUntil([&] { return host->presentedViewController() != nullptr; }));

    // Disappearing ends the observation that was set up for the embedded list, so a hidden page no
    // longer reloads on notifications.
    list->viewDidDisappear(false);
    EXPECT_FALSE(list->isObserving());
}

// The facade's whole-screen openers: the list (and the log list) as the
// root of a presented stack, whose back button closes that stack.
TEST_F(ZantoMsgDetailTest, FacadeOpenersPresentWholeScreensThatCloseTheirStack)
{
    // Returns the root of the presented navigation stack once its transition has finished, or null
    // when nothing is presented or the presented screen is not a navigation stack.
    const auto rootOf = [this]() -> ViewController * {
        auto *nav = qobject_cast<ZantoPlatform::NavigationController *>(host->presentedViewController());
        if (!nav)
            return nullptr;
        waitUntil([nav] { return !nav->isTransitioning(); });
        return nav->viewControllers().value(0);
    };

    // The channel is passed as text and must come back as the number kChannel. The back button
    // dismisses the whole presented stack, not just one screen.
    ZantoSDKAPI::gotoMessagePage(host, u"通知"_s, 3, QString::number(kChannel));
    auto *list = qobject_cast<ZantoMsgDetailViewController *>(rootOf());
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->isPresent());
    EXPECT_FALSE(list->showPageView());
    EXPECT_EQ(list->channelId(), kChannel);
    list->baseBackButtonClick(nullptr);
    ASSERT_TRUE(waitUntil([this] { return host->presentedViewController() == nullptr; }));

    // The log list opens showing all logs, and its back button likewise closes its presented
    // stack.
    ZantoSDKAPI::gotoLogPage(host);
    auto *logs = qobject_cast<ZantoLogsViewController *>(rootOf());
    ASSERT_TRUE(logs);
    EXPECT_TRUE(logs->isCheckAll());
    EXPECT_TRUE(logs->isPresent());
    logs->baseBackButtonClick(nullptr);
    ASSERT_TRUE(waitUntil([this] { return host->presentedViewController() == nullptr; }));
}

// cellHeight fills contentHeight, titleHeight and height on the cell data and must be called again
// after each change. Empty content gives 0 and title+60. Clickable long content with a tag is
// capped at 40 and gives title+40+80. A payment row has a fixed 74.
TEST(ZantoMsgDetailCell, HeightsAndAmounts)
{
    auto data = std::make_shared<ZantoMsgDetailData>();
    data->msgTitle = u"标题"_s;
    ZantoMsgDetailCellData cell;
    cell.data = data;
    cell.cellHeight();
    EXPECT_EQ(cell.contentHeight, 0);
    EXPECT_EQ(cell.height, cell.titleHeight + 60);
    data->isClick = true;
    data->msgContent = QString(u"很长的内容"_s).repeated(60);
    cell.tagCode = u"xytz"_s;
    cell.cellHeight();
    EXPECT_EQ(cell.contentHeight, 40);
    EXPECT_EQ(cell.height, cell.titleHeight + 40 + 80);
    cell.isPay = true;
    cell.cellHeight();
    EXPECT_EQ(cell.height, 74);

    struct Case { double cash; QString text; };
    // Amounts show a sign and two decimals. -0.001 gives +0.00, so a value that rounds to zero
    // shows a plus.
    for (const Case &c : QList<Case>{{-12.5, u"-12.50"_s}, {3, u"+3.00"_s}, {0, u"+0.00"_s},
                                     {1234567.89, u"+1234567.89"_s}, {-0.001, u"+0.00"_s}})
        EXPECT_EQ(ZantoMsgDetailCellData::amountText(c.cash), c.text) << c.cash;
    // cashOf reads cash from text in extJson; text that is not a number gives 0.
    ZantoMsgDetailData notice;
    notice.extJson = QJsonObject{{u"cash"_s, u"-2.5"_s}};
    EXPECT_EQ(ZantoMsgDetailCellData::cashOf(notice), -2.5);
    notice.extJson = QJsonObject{{u"cash"_s, u"abc"_s}};
    EXPECT_EQ(ZantoMsgDetailCellData::cashOf(notice), 0);
}

// A row the table lets go of (prepareForReuse, which the table calls on
// the rows left in its pool) holds nothing of what it showed: a notice, a
// payment, a log file.
TEST(ZantoMsgDetailCell, ARowLetGoOfHoldsNothingOfItsRow)
{
    // The marker is put into the title and content, so any text a row still holds after reuse can
    // be traced back to this notice.
    const QString secret = u"暗号乙"_s;
    const auto notice = [&](bool pay) {
        auto data = std::make_shared<ZantoMsgDetailData>();
        data->msgTitle = secret + u"标题"_s;
        data->msgContent = secret + u"内容"_s;
        data->msgTime = QDateTime::currentDateTime();
        data->isClick = true;
        data->extJson = QJsonObject{{u"cash"_s, u"-2.5"_s}};
        auto cell = std::make_shared<ZantoMsgDetailCellData>();
        cell->data = data;
        cell->isPay = pay;
        cell->cellHeight();
        return cell;
    };
    for (const bool pay : {false, true}) {
        SCOPED_TRACE(pay ? "a payment" : "a notice");
        ZantoMsgDetailTableViewCell row;
        row.resize(375, 120);
        row.setCellContent(notice(pay));
        // The ASSERT first proves that the marks are shown, so the empty result after
        // prepareForReuse means they were cleared, not that they were never there.
        ASSERT_FALSE(heldMarks(heldTexts(&row), {secret, u"-2.50"_s}).isEmpty());
        row.prepareForReuse();
        EXPECT_EQ(heldMarks(heldTexts(&row), {secret, u"-2.50"_s}), QStringList());
    }
    // A log row showing a file name carrying the marker must drop it in the same way.
    ZantoLogsTableViewCell log;
    log.resize(375, 50);
    log.setCellContent({secret + u".log"_s, false}, false);
    ASSERT_FALSE(heldMarks(heldTexts(&log), {secret}).isEmpty());
    log.prepareForReuse();
    EXPECT_EQ(heldMarks(heldTexts(&log), {secret}), QStringList());
}

// Rows run m then p. The payment row hides the plain card and shows its signed amount. The
// msgNotice row hides the pay card, shows the plain card with two message lines, and shows the
// arrow because it is clickable.
TEST_F(ZantoMsgDetailTest, RowShowsTheCardThatFits)
{
    notice(u"p"_s, 1, {u"hfcz"_s}, body(u"充值"_s, true, {{u"cash"_s, -12.5}}));
    notice(u"m"_s, 2, {u"msgNotice"_s}, body(u"通知"_s, true));
    ZantoMsgDetailViewController *list = pushList();
    ZantoMsgDetailTableViewCell cell;
    cell.setCellContent(list->resultList().at(1));
    EXPECT_TRUE(cell.cardView()->isHidden());
    EXPECT_EQ(cell.amountLabel()->text(), u"-12.50"_s);
    cell.setCellContent(list->resultList().at(0));
    EXPECT_TRUE(cell.payCardView()->isHidden());
    EXPECT_FALSE(cell.cardView()->isHidden());
    EXPECT_EQ(cell.messageLines(), 2);
    EXPECT_FALSE(cell.arrowImageView()->isHidden());
}

TEST_F(ZantoMsgDetailTest, CutTextsEndInAnEllipsis)
{
    const QString longText = QString(u"明天下午两点全体教职工在三楼会议室开会，请准时参加。"_s).repeated(6);
    QJsonObject clickable = body(u"提醒"_s, true);
    clickable.insert(u"detail"_s, longText);
    notice(u"m"_s, 1, {u"msgNotice"_s}, clickable);
    QJsonObject pay = body(QString(u"很长的付款标题"_s).repeated(5), true, {{u"cash"_s, 3}});
    pay.insert(u"detail"_s, QString(u"很长的付款说明"_s).repeated(5));
    notice(u"p"_s, 2, {u"hfcz"_s}, pay);
    notice(u"s"_s, 3, {u"msgNotice"_s}, body(u"短"_s, true));
    ZantoMsgDetailViewController *list = pushList();
    ZantoMsgDetailTableViewCell cell;
    // Both the cell and its content view are given a width, so labels have room to lay out and cut
    // their text.
    cell.resize(375, 200);
    cell.contentView()->resize(375, 200);

    // Row 2 is the long notice. Its text must end in an ellipsis, and what is left after dropping
    // the ellipsis and the last kept character must be a prefix of the original.
    cell.setCellContent(list->resultList().at(2)); // two lines at most
    const QString shown = cell.messageLabel()->text();
    EXPECT_TRUE(shown.endsWith(u"…"_s)) << qPrintable(shown);
    EXPECT_TRUE(longText.startsWith(shown.left(shown.size() - 2)));
    // Two lines, not three.
    EXPECT_LT(cell.messageLabel()->heightForWidth(cell.messageLabel()->width()),
              3 * QFontMetrics(cell.messageLabel()->font()).lineSpacing());

    // Row 1 is the payment: both its long title and its long message are cut.
    cell.setCellContent(list->resultList().at(1));
    EXPECT_TRUE(cell.payTitleLabel()->text().endsWith(u"…"_s));
    EXPECT_TRUE(cell.payMessageLabel()->text().endsWith(u"…"_s));

    cell.setCellContent(list->resultList().at(0)); // fits: shown whole
    EXPECT_EQ(cell.messageLabel()->text(), u"内容"_s);
}

} // namespace

TEST_F(ZantoMsgDetailTest, FilterPopupIsCleanAtBothScales)
{
    // The popup background at 1x and 2x must be exactly 150 points wide, and every pixel that is
    // not fully transparent must have a gray level of at least 200.
    for (const double scale : {1.0, 2.0}) {
        const QImage bg = ZantoPlatform::BundleImage::named(u"bg_index_pop"_s, scale)
                              .convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(bg.isNull()) << scale;
        // As wide as the panel (150): its cap stretch leaves the arrow as drawn.
        EXPECT_EQ(bg.width(), int(150 * scale));
        int dark = 0;
        for (int y = 0; y < bg.height(); ++y) {
            for (int x = 0; x < bg.width(); ++x) {
                const QRgb px = bg.pixel(x, y);
                if (qAlpha(px) > 0 && qGray(px) < 200)
                    ++dark;
            }
        }
        EXPECT_EQ(dark, 0) << scale;
    }

    notice(u"x"_s, 1, {u"xytz"_s}, body(u"X"_s, false));
    ZantoMsgDetailViewController *list = pushList(3);
    list->showQuickMenu();
    QWidget *panel = list->quickMenuPanel();
    ASSERT_TRUE(panel);
    // The open panel is grabbed. Two rows near the top and two near the bottom are scanned,
    // skipping 6 pixels at each side, for the same dark pixels.
    const QImage shot = panel->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // Above the first item and below the last no dark band shows.
    int dark = 0;
    for (int y : {8, 9, shot.height() - 3, shot.height() - 2}) {
        for (int x = 6; x < shot.width() - 6; ++x) {
            const QRgb px = shot.pixel(x, y);
            if (qAlpha(px) > 0 && qGray(px) < 200)
                ++dark;
        }
    }
    EXPECT_EQ(dark, 0);
    list->hideQuickMenu();
}
