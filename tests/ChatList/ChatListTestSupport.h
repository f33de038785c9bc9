/*
 * SetUp first resets process-wide state (application, database connections, runtime user and
 * network flags, network hooks, the socket server's delegate, silent flags and pin times) and then
 * builds the host window. TearDown undoes those pieces so that no singleton keeps a pointer into a
 * finished fixture. Tests seed the store directly through addRow and addSession, which both use
 * kMe and session type 5. They reach the local platform through platform(), which points the
 * shared HTTP util at this fixture's config on every call.
 */
#pragma once

// What the list and router tests share: a fresh store for the platform user
// "qev1001", the screens registered as the library registers them, a host
// window with a host screen in a navigation controller, the local platform
// (started once per process) as the open API, and the toasts shown.

#include "support/LocalPlatform.h"
#include "support/TestSupport.h"

#include "Routes/ZantoPageRouter.h"
#include "Core/ZantoParamConfig.h"
#include "Core/ZantoRuntimeState.h"
#include "Databases/ZantoChatListDataMng.h"
#include "Databases/ZantoDatabaseUtil.h"
#include "Databases/ZantoSessionDataMng.h"
#include "Engine/ZantoSocketServer.h"
#include "Engine/ZantoSocketServerDelegate.h"
#include "Network/ZantoHttpUtil.h"
#include "Network/ZantoNetworkUiHooks.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Reachability.h"
#include "Platform/UIKit/AlertController.h"
#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/internal/ApplicationTesting.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/ViewController.h"
#include "Platform/UIKit/Window.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QStringList>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>

#include <memory>

// A host application's screen.
class HostScreen : public ZantoPlatform::ViewController
{
};

// Counts exitSDKSuccess calls; SetUp installs it as the socket server's delegate.
class RecordingDelegate : public ZantoSocketServerDelegate
{
public:
    int exits = 0;
    void exitSDKSuccess() override { ++exits; }
};

class ChatListTestCase : public ZantoTestCase
{
protected:
    static inline const QString kMe = QStringLiteral("qev1001");

    void SetUp() override
    {
        ZantoTestCase::SetUp();
        ZantoPlatform::ApplicationTesting::reset();
        ZantoDatabaseUtil::resetConnections();
        ZantoRuntimeState::setQevUserId(kMe);
        ZantoRuntimeState::setNetworkEnabled(true);
        ZantoPlatform::Reachability::setForcedReachable(true);
        ZantoDatabaseUtil::shareDatabaseUtil();
        ZantoPageRouter::install();
        ZantoNetworkUiHooks::reset();
        ZantoNetworkUiHooks::setToastHandler([this](const QString &text) { toasts.append(text); });
        ZantoSocketServer *server = ZantoSocketServer::sharedSocketServer();
        server->setFromViewController(nullptr);
        server->setDelegate(&delegate);
        // The socket server outlives each test, so silent flags and pin times left by an earlier
        // test are cleared here.
        for (const QString &id : server->chatSilentDict().keys())
            server->setChatSilent(id, false);
        for (const QString &id : server->chatTopDict().keys())
            server->setChatTopTime(id, QDateTime());

        window = std::make_unique<ZantoPlatform::Window>();
        // host and hostNav are raw pointers this fixture never deletes; only window is owned, and
        // TearDown resets it.
        host = ZantoPlatform::ViewController::make<HostScreen>().release();
        hostNav = new ZantoPlatform::NavigationController(host);
        window->setRootViewController(hostNav);
        window->makeKeyAndVisible();
        QCoreApplication::processEvents();
    }

    void TearDown() override
    {
        for (ZantoPlatform::AlertController *alert : ZantoPlatform::AlertController::visibleAlerts())
            alert->dismiss();
        // Detaches the server before the members are destroyed, since the server holds the address
        // of `delegate`, a member of this fixture.
        ZantoSocketServer::sharedSocketServer()->setFromViewController(nullptr);
        ZantoSocketServer::sharedSocketServer()->setDelegate(nullptr);
        window.reset();
        // A predicate that never holds makes this a 50 ms event pump, letting work queued by
        // closing the window run.
        waitUntil([] { return false; }, 50);
        // The provider installed by platform() captures this and returns &m_config, so it is
        // cleared before the fixture goes.
        ZantoHttpUtil::sharedHttpUtil()->setParamConfigProvider({});
        ZantoNetworkUiHooks::reset();
        ZantoDatabaseUtil::resetConnections();
        ZantoTestCase::TearDown();
    }

    // The local platform as the open API of every request.
    LocalPlatform &platform()
    {
        // This function-local static gives one platform per process, started on first use and
        // started again if it is not running; each call rebinds the HTTP util to this fixture
        // because TearDown clears the provider.
        static LocalPlatform shared;
        if (!shared.isRunning()) {
            EXPECT_TRUE(shared.start());
        }
        m_config.qevOpenAPIDomain = shared.httpBase();
        ZantoHttpUtil::sharedHttpUtil()->setParamConfigProvider([this] { return &m_config; });
        return shared;
    }

    QJsonDocument platformGet(const QString &path)
    {
        static QNetworkAccessManager manager;
        QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(platform().httpBase() + path)));
        // Waits up to 10 seconds; if the reply has not finished by then, readAll may return
        // nothing and the result is a null document.
        waitUntil([reply] { return reply->isFinished(); }, 10000);
        const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll());
        reply->deleteLater();
        return doc;
    }

    // A stored conversation of kMe in the list session.
    static ZantoChatListDataPtr addRow(const QString &peer, const QString &title, qint64 unread,
                                       const QDateTime &lastMsgTime, qint64 status = 1, bool group = false,
                                       const QString &lastMsg = QStringLiteral("你好"))
    {
        auto row = std::make_shared<ZantoChatListData>();
        row->qevUserId = kMe;
        // Session type 5 is the same type that sessionId() uses for the list session.
        row->sessionType = 5;
        row->tagCode = group ? QStringLiteral("groupChat") : QStringLiteral("qevSingleChat");
        if (group) {
            row->groupId = peer;
            // Group rows are keyed by groupId through the three-argument getChatListId, and single
            // rows by peer id through the four-argument one.
            row->chatId = ZantoChatListDataMng::getChatListId(kMe, 0, peer);
        } else {
            row->toQevUserId = peer;
            row->chatId = ZantoChatListDataMng::getChatListId(kMe, 0, peer, 0);
        }
        row->chatTitle = title;
        row->lastMsg = lastMsg;
        row->lastMsgStatus = status;
        row->lastMsgTime = lastMsgTime;
        row->newMsgNum = unread;
        row->orderTime = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
        // A failed insert is only an EXPECT, so the row is still returned and the test goes on.
        EXPECT_TRUE(ZantoChatListDataMng::sharedChatListDataMng()->addChatList(row));
        return row;
    }

    static QString sessionId()
    {
        return ZantoSessionDataMng::getSessionId(kMe, 5);
    }

    static ZantoSessionDataPtr session()
    {
        return ZantoSessionDataMng::sharedSessionDataMng()->getSession(kMe, sessionId());
    }

    static void addSession(qint64 unread)
    {
        auto s = std::make_shared<ZantoSessionData>();
        s->qevUserId = kMe;
        s->sessionId = sessionId();
        s->sessionTitle = QStringLiteral("消息");
        s->sessionType = 5;
        s->sessionTypeId = QStringLiteral("1");
        s->lastMsg = QStringLiteral("你好");
        s->lastMsgTime = QDateTime::currentDateTimeUtc();
        s->newMsgNum = unread;
        s->orderTime = QDateTime::currentDateTimeUtc();
        EXPECT_TRUE(ZantoSessionDataMng::sharedSessionDataMng()->addSession(s));
    }

    // Holds the text of every toast shown during the test, filled by the handler set in SetUp.
    QStringList toasts;
    RecordingDelegate delegate;
    std::unique_ptr<ZantoPlatform::Window> window;
    HostScreen *host = nullptr;
    ZantoPlatform::NavigationController *hostNav = nullptr;

private:
    // platform() gives the HTTP util a pointer to this config, which stays valid only while the
    // fixture lives.
    ZantoParamConfig m_config;
};
