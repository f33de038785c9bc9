// Links in message bubbles, tapped through the window as a user does: a web
// address opens the web page screen untrusted (the host's header set never
// reaches the page's server), a phone number and a mail address are offered
// in a sheet, and a held press on a link opens the row's menu instead.
#include "ChatScreenFixture.h"
#include "IntegrationSupport.h"
#include "PlatformUI/AccessibleTree.h"

#include "Chat/ZantoChatViewController.h"
#include "Core/ZantoCustomConfig.h"
#include "Core/ZantoRuntimeState.h"
#include "Databases/ZantoChatListDataMng.h"
#include "Databases/ZantoMessageDataMng.h"
#include "Engine/ZantoSDKAPI.h"
#include "Messages/Rows/ZantoChatTableViewCell.h"
#include "Messages/Rows/ZantoLabel.h"
#include "Pages/ZantoBaseWebViewController.h"
#include "Platform/UIKit/AlertController.h"
#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/EditMenu.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/TableView.h"
#include "Platform/UIKit/internal/ApplicationTesting.h"
#include "Routes/ZantoPageRouter.h"
#include "Widgets/ZantoTextLayout.h"

#include <QtCore/QJsonArray>
#include <QtCore/QPointer>
#include <QtCore/QScopeGuard>
#include <QtGui/QPointingDevice>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QPushButton>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kHeader = u"X-Host-Secret"_s;

ZantoMessageDataPtr storedText(const QString &id, const QString &from, const QString &to, const QDateTime &time,
                               const QString &text)
{
    auto m = std::make_shared<ZantoMessageData>();
    m->userId = ZantoRuntimeState::qevUserId();
    m->msgId = id;
    m->chatId = ZantoChatListDataMng::getChatListId(m->userId, 0, u"qev1002"_s, 0);
    m->sendObjId = from;
    m->receiveId = to;
    m->sendTime = time;
    m->status = 1;
    const QJsonObject body{{u"msgType"_s, 1}, {u"msgText"_s, text}, {u"title"_s, u"李四:"_s}, {u"fromUserType"_s, 0}};
    m->extJson = QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact));
    return m;
}

class ChatLinksTest : public ChatFixture::ChatScreenFixture
{
protected:
    ZantoChatTableViewCell *visibleRow(ZantoChatViewController *chat, const QString &msgId)
    {
        const qint64 index = chat->getMsgDataIndexByMsgId(msgId);
        if (index < 0)
            return nullptr;
        chat->chatTableView()->scrollToRow(ZantoPlatform::IndexPath{0, int(index)},
                                           ZantoPlatform::TableView::ScrollPosition::Middle, false);
        QCoreApplication::processEvents();
        // Older rows may have come in above meanwhile (read ahead of a move up).
        const qint64 now = chat->getMsgDataIndexByMsgId(msgId);
        return now < 0 ? nullptr
                       : qobject_cast<ZantoChatTableViewCell *>(chat->chatTableView()->cellForRow({0, int(now)}));
    }

    // Where `link` shows in the label, as a highlighted range (label
    // coordinates); a null point when it is not a link there.
    static QPointF pointOnLink(ZantoLabel *label, const QString &link)
    {
        const std::shared_ptr<const ZantoTextLayout> layout = label->textLayout();
        if (!layout)
            return {};
        const QString shown = layout->text().string();
        for (int y = 1; y < label->height(); y += 2) {
            for (int x = 1; x < label->width(); x += 2) {
                const QPointF at(x, y);
                const auto [start, length] = layout->highlightRangeAt(at - label->layoutOrigin());
                if (start >= 0 && shown.mid(start, length) == link) {
                    // A little inside the range: away from its edges.
                    const QPointF inside(x + 6, y + 4);
                    if (layout->highlightRangeAt(inside - label->layoutOrigin()).first == start)
                        return inside;
                }
            }
        }
        return {};
    }

    void click(QWidget *view, const QPointF &local)
    {
        QWidget *top = view->window();
        QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, view->mapTo(top, local.toPoint()));
        QCoreApplication::processEvents();
    }

    // Clicks the sheet's button titled `title` where it shows.
    bool clickSheetButton(const QString &title)
    {
        for (ZantoPlatform::AlertController *alert : ZantoPlatform::AlertController::visibleAlerts()) {
            for (QPushButton *button : alert->findChildren<QPushButton *>()) {
                if (button->text() == title && button->isVisible()) {
                    click(button, QRectF(button->rect()).center());
                    return true;
                }
            }
        }
        return false;
    }

    ZantoBaseWebViewController *topWebPage() const
    {
        return qobject_cast<ZantoBaseWebViewController *>(hostNav->topViewController());
    }

    // The request headers of every request the platform saw for `path`.
    QList<QJsonObject> requestsOf(const QString &path)
    {
        QList<QJsonObject> headers;
        for (const QJsonValue &r : control->httpGet(u"/test/requests?path="_s + path).array())
            headers.append(r.toObject().value(u"headers"_s).toObject());
        return headers;
    }

    static bool carriesHeader(const QJsonObject &headers)
    {
        for (auto it = headers.constBegin(); it != headers.constEnd(); ++it) {
            if (it.key().compare(kHeader, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    }
};

} // namespace

TEST_F(ChatLinksTest, TappedLinksOpenUntrustedPagesOrOfferTheirActionsAndAHeldPressOpensTheMenu)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    ZantoPageRouter::install();
    ZantoPageRouter::installWebPage();
    ZantoCustomConfig config;
    config.webviewHeadParams = QVariantMap{{kHeader, u"s3cret"_s}};
    ZantoSDKAPI::setDefaultConfig(config);
    QList<QUrl> opened;
    ZantoPlatform::ApplicationTesting::setUrlOpener([&opened](const QUrl &url) {
        opened.append(url);
        return true;
    });
    const auto restore = qScopeGuard([] { ZantoPlatform::ApplicationTesting::setUrlOpener({}); });

    // A page on the platform's own origin, which the host's pages trust.
    const QString peerLink = platform.httpBase() + u"/static/web-child.html?from=peer"_s;
    const QString ownLink = platform.httpBase() + u"/static/web-child.html?from=own"_s;
    const QString own = ZantoRuntimeState::qevUserId();
    const QDateTime now = QDateTime::currentDateTime();
    QList<std::pair<ZantoMessageDataPtr, QStringList>> batch{
        {storedText(u"peer-1"_s, u"qev1002"_s, own, now.addSecs(-60),
                    u"请看 "_s + peerLink + u" 电话 13800138000 或者写信 li.si@example.com"_s),
         {u"singleChat"_s}},
        {storedText(u"own-1"_s, own, u"qev1002"_s, now.addSecs(-30), u"我的链接 "_s + ownLink), {u"singleChat"_s}},
    };
    ASSERT_TRUE(ZantoMessageDataMng::shareMessageDataMng()->insertReceivedMessages(batch).has_value());
    ZantoChatViewController *chat = push(u"qevSingleChat"_s, u"qev1002"_s, u"李四"_s);
    ASSERT_TRUE(waitUntil([&] { return chat->getMsgDataIndexByMsgId(u"own-1"_s) >= 0; }, 10000));

    // A held press on the web address: the row's menu, not the page.
    ZantoChatTableViewCell *peerRow = visibleRow(chat, u"peer-1"_s);
    ASSERT_TRUE(peerRow);
    QPointF onLink = pointOnLink(peerRow->wordLabel(), peerLink);
    ASSERT_FALSE(onLink.isNull()) << "the address is a link";
    ZantoPlatform::EditMenu *menu = ZantoPlatform::EditMenu::shared();
    {
        QWidget *top = peerRow->window();
        const QPoint at = peerRow->wordLabel()->mapTo(top, onLink.toPoint());
        QTest::mousePress(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
        EXPECT_TRUE(waitUntil([&] { return menu->isMenuVisible(); }, 3000));
        QTest::mouseRelease(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
        QCoreApplication::processEvents();
        // Replayed as a test tool does: the hold only in the timestamps.
        menu->hideMenu(false);
        QTest::mousePress(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, at, 1500);
        QCoreApplication::processEvents();
        EXPECT_TRUE(menu->isMenuVisible());
        menu->hideMenu(false);
        // By touch.
        static QPointingDevice *touch = QTest::createTouchDevice();
        QTest::touchEvent(top->windowHandle(), touch).press(0, at);
        EXPECT_TRUE(waitUntil([&] { return menu->isMenuVisible(); }, 3000));
        QTest::touchEvent(top->windowHandle(), touch).release(0, at);
        QCoreApplication::processEvents();
        menu->hideMenu(false);
    }
    EXPECT_EQ(hostNav->topViewController(), chat);
    EXPECT_TRUE(ZantoPlatform::AlertController::visibleAlerts().isEmpty());

    // A tap on it: the web page screen, trusting nothing.
    peerRow = visibleRow(chat, u"peer-1"_s);
    onLink = pointOnLink(peerRow->wordLabel(), peerLink);
    click(peerRow->wordLabel(), onLink);
    ASSERT_TRUE(waitUntil([&] { return topWebPage() != nullptr; }, 5000));
    ZantoBaseWebViewController *page = topWebPage();
    EXPECT_EQ(page->url(), peerLink);
    EXPECT_TRUE(page->isUntrusted());
    ASSERT_TRUE(waitUntil([&] { return !requestsOf(u"/static/web-child.html"_s).isEmpty(); }, 20000));
    for (const QJsonObject &headers : requestsOf(u"/static/web-child.html"_s))
        EXPECT_FALSE(carriesHeader(headers)) << "an untrusted page got the host's header set";
    EXPECT_FALSE(page->isTrustedPage());
    hostNav->popViewController(false);
    QCoreApplication::processEvents();

    // The same page opened by the host itself does get them: the header set
    // is there to be withheld.
    {
        auto hostPage = ZantoPlatform::ViewController::make<ZantoBaseWebViewController>();
        hostPage->setUrl(peerLink + u"&by=host"_s);
        // As the top document the page's own script asks the screen to close:
        // it may be gone by the time its request is seen.
        const QPointer<ZantoBaseWebViewController> hostPageLeft = hostPage.get();
        hostNav->pushViewController(hostPage.release(), false);
        const auto byHost = [&] {
            QList<QJsonObject> headers;
            for (const QJsonValue &r : control->httpGet(u"/test/requests?path=/static/web-child.html"_s).array()) {
                if (r.toObject().value(u"query"_s).toString().contains(u"by=host"_s))
                    headers.append(r.toObject().value(u"headers"_s).toObject());
            }
            return headers;
        };
        ASSERT_TRUE(waitUntil([&] { return !byHost().isEmpty(); }, 20000));
        EXPECT_TRUE(carriesHeader(byHost().constFirst()));
        if (hostPageLeft && hostNav->topViewController() == hostPageLeft)
            hostNav->popViewController(false);
        QCoreApplication::processEvents();
        // The page may close itself with a slide: the rows take taps once it ended.
        ASSERT_TRUE(waitUntil([&] { return hostNav->topViewController() == chat && !hostNav->isTransitioning(); }, 5000));
    }

    // The phone number and the mail address are offered, each in its sheet.
    peerRow = visibleRow(chat, u"peer-1"_s);
    click(peerRow->wordLabel(), pointOnLink(peerRow->wordLabel(), u"13800138000"_s));
    ASSERT_EQ(ZantoPlatform::AlertController::visibleAlerts().size(), 1);
    EXPECT_EQ(ZantoPlatform::AlertController::visibleAlerts().constFirst()->title(),
              u"13800138000\n可能是一个电话号码，你可以"_s);
    ASSERT_TRUE(clickSheetButton(u"呼叫"_s));
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }, 3000));
    EXPECT_EQ(opened.constLast(), QUrl(u"tel:13800138000"_s));

    peerRow = visibleRow(chat, u"peer-1"_s);
    click(peerRow->wordLabel(), pointOnLink(peerRow->wordLabel(), u"li.si@example.com"_s));
    ASSERT_EQ(ZantoPlatform::AlertController::visibleAlerts().size(), 1);
    EXPECT_EQ(ZantoPlatform::AlertController::visibleAlerts().constFirst()->title(),
              u"li.si@example.com\n可能是一个Email地址，你可以"_s);
    ASSERT_TRUE(clickSheetButton(u"取消"_s));
    EXPECT_TRUE(waitUntil([] { return ZantoPlatform::AlertController::visibleAlerts().isEmpty(); }, 3000));
    EXPECT_EQ(opened.size(), 1);
    click(peerRow->wordLabel(), pointOnLink(peerRow->wordLabel(), u"li.si@example.com"_s));
    ASSERT_TRUE(clickSheetButton(u"发送邮件"_s));
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 2; }, 3000));
    EXPECT_EQ(opened.constLast(), QUrl(u"mailto:li.si@example.com"_s));

    // The user's own bubble links too.
    ZantoChatTableViewCell *ownRow = visibleRow(chat, u"own-1"_s);
    ASSERT_TRUE(ownRow);
    const QPointF onOwn = pointOnLink(ownRow->wordLabel(), ownLink);
    ASSERT_FALSE(onOwn.isNull());
    click(ownRow->wordLabel(), onOwn);
    ASSERT_TRUE(waitUntil([&] { return topWebPage() != nullptr; }, 5000));
    EXPECT_EQ(topWebPage()->url(), ownLink);
    EXPECT_TRUE(topWebPage()->isUntrusted());
}

// A bubble's links are links for a screen reader, and its press acts as a
// tap. The sheets a phone number and a mail address open, and the page a web
// address opens, are left with Esc alone: no click into them first.
TEST_F(ChatLinksTest, EscLeavesTheLinkSheetsAndTheLinkPageWithoutAClickFirst)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    ZantoPageRouter::install();
    ZantoPageRouter::installWebPage();
    QList<QUrl> opened;
    ZantoPlatform::ApplicationTesting::setUrlOpener([&opened](const QUrl &url) {
        opened.append(url);
        return true;
    });
    const auto restore = qScopeGuard([] { ZantoPlatform::ApplicationTesting::setUrlOpener({}); });
    const QString link = platform.httpBase() + u"/static/web-child.html"_s;
    const QList<std::pair<ZantoMessageDataPtr, QStringList>> batch{
        {storedText(u"peer-1"_s, u"qev1002"_s, ZantoRuntimeState::qevUserId(), QDateTime::currentDateTime(),
                    u"请看 "_s + link + u" 电话 13800138000 或者写信 li.si@example.com"_s),
         {u"singleChat"_s}}};
    ASSERT_TRUE(ZantoMessageDataMng::shareMessageDataMng()->insertReceivedMessages(batch).has_value());
    ZantoChatViewController *chat = push(u"qevSingleChat"_s, u"qev1002"_s, u"李四"_s);
    ASSERT_TRUE(waitUntil([&] { return chat->getMsgDataIndexByMsgId(u"peer-1"_s) >= 0; }, 10000));
    const auto esc = [] {
        QWidget *focus = QApplication::focusWidget();
        if (focus)
            QTest::keyClick(focus, Qt::Key_Escape);
        else
            QTest::keyClick(QApplication::activeWindow(), Qt::Key_Escape);
    };

    ASSERT_TRUE(visibleRow(chat, u"peer-1"_s));
    const QList<QAccessibleInterface *> links = AccessibleTree::find(window.get(), QAccessible::Link);
    QStringList names;
    for (QAccessibleInterface *l : links)
        names.append(l->text(QAccessible::Name));
    EXPECT_EQ(names, (QStringList{link, u"13800138000"_s, u"li.si@example.com"_s}));

    for (const QString &target : {u"13800138000"_s, u"li.si@example.com"_s}) {
        SCOPED_TRACE(target.toStdString());
        ZantoChatTableViewCell *row = visibleRow(chat, u"peer-1"_s);
        ASSERT_TRUE(row);
        if (target == u"13800138000"_s) {
            QAccessibleInterface *phone = AccessibleTree::find(window.get(), QAccessible::Link, target).value(0);
            ASSERT_TRUE(phone && phone->actionInterface());
            phone->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        } else {
            const QPointF on = pointOnLink(row->wordLabel(), target);
            ASSERT_FALSE(on.isNull());
            click(row->wordLabel(), on);
        }
        ASSERT_TRUE(waitUntil([] { return !ZantoPlatform::AlertController::visibleAlerts().isEmpty(); }, 3000));
        esc();
        EXPECT_TRUE(waitUntil([] { return ZantoPlatform::AlertController::visibleAlerts().isEmpty(); }, 3000));
        EXPECT_EQ(hostNav->topViewController(), chat);
        EXPECT_TRUE(opened.isEmpty()) << "Esc cancels: nothing is called or written";
    }

    ZantoChatTableViewCell *row = visibleRow(chat, u"peer-1"_s);
    ASSERT_TRUE(row);
    click(row->wordLabel(), pointOnLink(row->wordLabel(), link));
    ASSERT_TRUE(waitUntil([&] { return topWebPage() != nullptr; }, 5000));
    ZantoBaseWebViewController *page = topWebPage();
    ASSERT_TRUE(waitUntil([&] { return !page->webView()->isHidden() && page->webView()->isVisible(); }, 5000));
    esc();
    EXPECT_TRUE(waitUntil([&] { return hostNav->topViewController() == chat; }, 5000));
}

// Keys alone on the conversation's list: Return on a row with one link opens
// it as a tap does; on a row with several, a sheet names each and the one
// chosen opens as a tap on it does (the page, the call sheet, the mail sheet).
TEST_F(ChatLinksTest, ReturnOnTheFocusedRowOpensWhatATapOnItsLinkOpens)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    ZantoPageRouter::install();
    ZantoPageRouter::installWebPage();
    QList<QUrl> opened;
    ZantoPlatform::ApplicationTesting::setUrlOpener([&opened](const QUrl &url) {
        opened.append(url);
        return true;
    });
    const auto restore = qScopeGuard([] { ZantoPlatform::ApplicationTesting::setUrlOpener({}); });
    const QString link = platform.httpBase() + u"/static/web-child.html?from=keys"_s;
    const QString single = platform.httpBase() + u"/static/web-child.html?from=single"_s;
    const QString own = ZantoRuntimeState::qevUserId();
    const QDateTime now = QDateTime::currentDateTime();
    const QList<std::pair<ZantoMessageDataPtr, QStringList>> batch{
        {storedText(u"peer-1"_s, u"qev1002"_s, own, now.addSecs(-60),
                    u"请看 "_s + link + u" 电话 13800138000 或者写信 li.si@example.com"_s),
         {u"singleChat"_s}},
        {storedText(u"peer-2"_s, u"qev1002"_s, own, now.addSecs(-30), u"只有一个 "_s + single), {u"singleChat"_s}},
    };
    ASSERT_TRUE(ZantoMessageDataMng::shareMessageDataMng()->insertReceivedMessages(batch).has_value());
    ZantoChatViewController *chat = push(u"qevSingleChat"_s, u"qev1002"_s, u"李四"_s);
    ASSERT_TRUE(waitUntil([&] { return chat->getMsgDataIndexByMsgId(u"peer-2"_s) >= 0; }, 10000));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ZantoPlatform::TableView *table = chat->chatTableView();
    const auto key = [](int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWidget *focus = QApplication::focusWidget();
        ASSERT_TRUE(focus) << "nothing has the focus";
        QTest::keyClick(focus, Qt::Key(k), mods);
    };
    // Onto a message's row by the keys alone.
    const auto focusRow = [&](const QString &msgId) {
        table->setFocus(Qt::TabFocusReason);
        const int row = int(chat->getMsgDataIndexByMsgId(msgId));
        key(Qt::Key_End);
        for (int i = 0; i < 10 && table->currentIndexPath() && table->currentIndexPath()->row > row; ++i)
            key(Qt::Key_Up);
        return table->currentIndexPath() == ZantoPlatform::IndexPath{0, row};
    };
    const auto sheet = [] {
        const QList<ZantoPlatform::AlertController *> open = ZantoPlatform::AlertController::visibleAlerts();
        return open.isEmpty() ? nullptr : open.constLast();
    };
    const auto focusedTitle = [] {
        auto *button = qobject_cast<QPushButton *>(QApplication::focusWidget());
        return button ? button->text() : QString();
    };

    // One link: Return opens its page, untrusted, as a tap does.
    ASSERT_TRUE(focusRow(u"peer-2"_s));
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return topWebPage() != nullptr; }, 5000));
    EXPECT_EQ(topWebPage()->url(), single);
    EXPECT_TRUE(topWebPage()->isUntrusted());
    hostNav->popViewController(false);
    ASSERT_TRUE(waitUntil([&] { return hostNav->topViewController() == chat && !hostNav->isTransitioning(); }, 5000));

    // Several: a sheet of the links, in the order they read.
    const struct
    {
        int tabs; // from the first choice
        QString chosen;
        QString sheetTitle; // of what the tap opens; empty: the page
        QUrl called;
    } cases[] = {
        {0, link, QString(), QUrl()},
        {1, u"13800138000"_s, u"13800138000\n可能是一个电话号码，你可以"_s, QUrl(u"tel:13800138000"_s)},
        {2, u"li.si@example.com"_s, u"li.si@example.com\n可能是一个Email地址，你可以"_s,
         QUrl(u"mailto:li.si@example.com"_s)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.chosen.toStdString());
        ASSERT_TRUE(focusRow(u"peer-1"_s));
        key(Qt::Key_Space);
        ZantoPlatform::AlertController *links = sheet();
        ASSERT_TRUE(links);
        EXPECT_EQ(links->buttonTitles(), (QStringList{link, u"13800138000"_s, u"li.si@example.com"_s, u"取消"_s}));
        EXPECT_EQ(focusedTitle(), link);
        for (int i = 0; i < c.tabs; ++i)
            key(Qt::Key_Tab);
        ASSERT_EQ(focusedTitle(), c.chosen);
        key(Qt::Key_Return);
        if (c.sheetTitle.isEmpty()) {
            ASSERT_TRUE(waitUntil([&] { return topWebPage() != nullptr; }, 5000));
            EXPECT_EQ(topWebPage()->url(), link);
            EXPECT_TRUE(topWebPage()->isUntrusted());
            hostNav->popViewController(false);
            ASSERT_TRUE(
                waitUntil([&] { return hostNav->topViewController() == chat && !hostNav->isTransitioning(); }, 5000));
            continue;
        }
        ASSERT_TRUE(waitUntil([&] { return sheet() && sheet() != links; }, 3000));
        EXPECT_EQ(sheet()->title(), c.sheetTitle);
        // Its first choice is the call or the mail.
        key(Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty() && opened.constLast() == c.called; }, 3000));
        EXPECT_TRUE(waitUntil([&] { return sheet() == nullptr; }, 3000));
    }
    // Esc leaves the sheet of links and opens nothing.
    const qsizetype calls = opened.size();
    ASSERT_TRUE(focusRow(u"peer-1"_s));
    key(Qt::Key_Return);
    ASSERT_TRUE(sheet());
    key(Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return sheet() == nullptr; }, 3000));
    EXPECT_EQ(opened.size(), calls);
    EXPECT_EQ(hostNav->topViewController(), chat);
}
