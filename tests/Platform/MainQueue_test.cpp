/*
 * Tests MainQueue scheduling. delay takes seconds, runs its block once on the context object's
 * thread and drops it if the context is destroyed first, and negative or NaN delays still run
 * soon. run calls directly when already on the context's thread, and async queues even then.
 */
#include "Platform/MainQueue.h"
#include "support/TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>

#include <limits>
#include <memory>

using ZantoPlatform::MainQueue;

class MainQueueTest : public ZantoTestCase {};

TEST_F(MainQueueTest, DelayRunsOnceAfterItsTime)
{
    QObject context;
    int runs = 0;
    QElapsedTimer clock;
    clock.start();
    qint64 ranAfter = -1;
    MainQueue::delay(&context, 0.05, [&]() {
        ++runs;
        ranAfter = clock.elapsed();
    });
    EXPECT_EQ(runs, 0);
    ASSERT_TRUE(waitUntil([&]() { return runs == 1; }));
    // 0.05 seconds is 50 ms, and one millisecond of slack is allowed in the measured time.
    EXPECT_GE(ranAfter, 49);
    // Waiting past another full delay and pumping events shows the block does not repeat.
    QThread::msleep(60);
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 1);
}

TEST_F(MainQueueTest, DelayIsDroppedWhenItsContextIsDestroyed)
{
    auto context = std::make_unique<QObject>();
    bool ran = false;
    MainQueue::delay(context.get(), 0.02, [&]() { ran = true; });
    context.reset();
    QThread::msleep(40);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

TEST_F(MainQueueTest, DelayFromAWorkerThreadRunsOnTheContextThread)
{
    QObject context;
    Qt::HANDLE ranOn = nullptr;
    std::unique_ptr<QThread> worker(QThread::create([&]() {
        MainQueue::delay(&context, 0.01, [&]() { ranOn = QThread::currentThreadId(); });
    }));
    worker->start();
    ASSERT_TRUE(worker->wait(5000));
    // The context was made on the test thread, so the block must run there once the test thread
    // pumps events.
    ASSERT_TRUE(waitUntil([&]() { return ranOn != nullptr; }));
    EXPECT_EQ(ranOn, QThread::currentThreadId());
}

TEST_F(MainQueueTest, OddDelaysRunSoonAndRunIsDirectOnItsOwnThread)
{
    QObject context;
    int runs = 0;
    // A negative delay and a NaN delay are both expected to run within the one second that
    // waitUntil is given.
    MainQueue::delay(&context, -3, [&]() { ++runs; });
    MainQueue::delay(&context, std::numeric_limits<double>::quiet_NaN(), [&]() { ++runs; });
    ASSERT_TRUE(waitUntil([&]() { return runs == 2; }, 1000));

    bool direct = false;
    MainQueue::run(&context, [&]() { direct = true; });
    EXPECT_TRUE(direct);
    bool queued = false;
    MainQueue::async(&context, [&]() { queued = true; });
    EXPECT_FALSE(queued);
    ASSERT_TRUE(waitUntil([&]() { return queued; }));
    EXPECT_TRUE(MainQueue::isMainThread());
}
