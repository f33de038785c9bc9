// The shared engine objects always live on the GUI thread, whichever thread
// asks for them first.
#include "Engine/ZantoAsyncUtil.h"
#include "Engine/ZantoEntryServerClient.h"
#include "Engine/ZantoSocketServer.h"
#include "Engine/ZantoTesvoClient.h"
#include "Engine/ZantoTesvoConnection.h"
#include "Platform/MainQueue.h"
#include "support/TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>

#include <thread>

class ZantoEngineThreadsTest : public ZantoTestCase {};

TEST_F(ZantoEngineThreadsTest, SharedServiceAndAsyncUtilFirstUsedOffTheGuiThreadLiveOnIt)
{
    ZantoSocketServer *server = nullptr;
    ZantoAsyncUtil *util = nullptr;
    std::thread([&] {
        server = ZantoSocketServer::sharedSocketServer();
        util = ZantoAsyncUtil::sharedInstance();
    }).join();
    ASSERT_TRUE(server && util);
    QThread *gui = QCoreApplication::instance()->thread();
    EXPECT_EQ(server->thread(), gui);
    EXPECT_EQ(server->tesvoClient()->thread(), gui);
    EXPECT_EQ(server->tesvoClient()->conn()->thread(), gui);
    EXPECT_EQ(server->tesvoClient()->entryClient()->conn()->thread(), gui);
    EXPECT_EQ(util->thread(), gui);
    EXPECT_EQ(ZantoAsyncUtil::sharedInstance(), util);

    // The keep-alive runs where the client lives, and the utility is owned
    // by the application once the GUI thread had its turn.
    EXPECT_TRUE(waitUntil([&] {
        return util->parent() == QCoreApplication::instance()
            && (!server->tesvoClient()->hasKeepAliveTimer() || server->tesvoClient()->keepAliveActive());
    }));

    // Work handed to the utility from a worker runs on the GUI thread.
    QThread *ranOn = nullptr;
    std::thread([&] { ZantoPlatform::MainQueue::async(util, [&ranOn] { ranOn = QThread::currentThread(); }); }).join();
    ASSERT_TRUE(waitUntil([&] { return ranOn != nullptr; }));
    EXPECT_EQ(ranOn, gui);
}
