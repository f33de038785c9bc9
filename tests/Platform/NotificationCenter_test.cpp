/*
 * Tests NotificationCenter delivery: observers run in the order they were added, a null name
 * matches every notification, and the object and user info reach each observer. Observers removed
 * during a post are skipped. Removal works by token, by owner and name, by owner alone or by the
 * owner's destruction, and nested posts are delivered at once. Delivery happens on the posting
 * thread unless an observer asks for its owner's thread; then the call is queued there and dropped
 * if the owner is gone.
 */
#include "Platform/NotificationCenter.h"
#include "support/TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>

#include <atomic>
#include <memory>
#include <tuple>
#include <vector>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::Notification;
using ZantoPlatform::NotificationCenter;

class NotificationCenterTest : public ZantoTestCase
{
protected:
    NotificationCenter center; // own centre: no observers from other cases
};

TEST_F(NotificationCenterTest, DeliversInOrderWithObjectAndUserInfoToMatchingNames)
{
    std::vector<QString> calls;
    center.addObserver(u"A"_s, nullptr, [&](const Notification &n) {
        // The second argument to post arrives as the object, and with no third argument the user
        // info is empty.
        calls.push_back(u"first:"_s + n.object.toMap().value(u"fileName"_s).toString());
        EXPECT_TRUE(n.userInfo.isEmpty());
    });
    center.addObserver(u"B"_s, nullptr, [&](const Notification &) { calls.push_back(u"other"_s); });
    center.addObserver(u"A"_s, nullptr, [&](const Notification &n) {
        calls.push_back(u"second:"_s + n.name);
    });
    // It matches every name and runs after the named observers added before it.
    center.addObserver(QString(), nullptr, [&](const Notification &n) { calls.push_back(u"all:"_s + n.name); });

    center.post(u"A"_s, QVariantMap{{u"fileName"_s, u"f.txt"_s}});
    EXPECT_EQ(calls, (std::vector<QString>{u"first:f.txt"_s, u"second:A"_s, u"all:A"_s}));

    calls.clear();
    center.post(u"B"_s, QVariant(), QVariantMap{{u"k"_s, 1}});
    EXPECT_EQ(calls, (std::vector<QString>{u"other"_s, u"all:B"_s}));
}

TEST_F(NotificationCenterTest, ObserverRemovedDuringDeliveryIsNotCalled)
{
    std::vector<int> calls;
    NotificationCenter::Token second = 0;
    NotificationCenter::Token self = 0;
    // The first observer removes the second before its turn; the third
    // removes itself.
    center.addObserver(u"N"_s, nullptr, [&](const Notification &) {
        calls.push_back(1);
        // second's token is assigned before any post, so the lambda sees its real value through
        // the reference.
        center.removeObserver(second);
    });
    second = center.addObserver(u"N"_s, nullptr, [&](const Notification &) { calls.push_back(2); });
    self = center.addObserver(u"N"_s, nullptr, [&](const Notification &) {
        calls.push_back(3);
        center.removeObserver(self);
    });
    center.addObserver(u"N"_s, nullptr, [&](const Notification &) { calls.push_back(4); });

    center.post(u"N"_s);
    // Observer 2 is skipped because it was removed before its turn, while observer 3 still runs on
    // the post in which it removes itself.
    EXPECT_EQ(calls, (std::vector<int>{1, 3, 4}));
    calls.clear();
    center.post(u"N"_s);
    EXPECT_EQ(calls, (std::vector<int>{1, 4}));
    // Observers 1 and 4 are the ones left.
    EXPECT_EQ(center.observerCount(u"N"_s), 2);
}

TEST_F(NotificationCenterTest, RemovalByTokenByOwnerAndByOwnerDestruction)
{
    int a = 0, b = 0, c = 0;
    QObject ownerA;
    auto ownerB = std::make_unique<QObject>();
    const auto token = center.addObserver(u"X"_s, nullptr, [&](const Notification &) { ++a; });
    center.addObserver(u"X"_s, &ownerA, [&](const Notification &) { ++b; });
    center.addObserver(u"Y"_s, &ownerA, [&](const Notification &) { ++b; });
    center.addObserver(u"X"_s, ownerB.get(), [&](const Notification &) { ++c; });

    center.post(u"X"_s);
    EXPECT_EQ(std::tie(a, b, c), std::make_tuple(1, 1, 1));

    center.removeObserver(token);
    // Its "Y" observation stays and keeps counting b up on later posts.
    center.removeObserver(&ownerA, u"X"_s); // only the "X" observation of ownerA
    ownerB.reset();                          // gone with its owner
    center.post(u"X"_s);
    center.post(u"Y"_s);
    // Only ownerA's "Y" observer ran after the removals, so b went from 1 to 2 while a and c
    // stayed at 1.
    EXPECT_EQ(std::tie(a, b, c), std::make_tuple(1, 2, 1));
    // That "Y" observer is the one left.
    EXPECT_EQ(center.observerCount(), 1);

    center.removeObserver(&ownerA);
    EXPECT_EQ(center.observerCount(), 0);
    center.removeObserver(12345); // unknown token: nothing happens
}

TEST_F(NotificationCenterTest, NestedPostFromAnObserver)
{
    std::vector<QString> calls;
    center.addObserver(u"outer"_s, nullptr, [&](const Notification &) {
        calls.push_back(u"outer"_s);
        // The inner post is delivered before the outer observer returns, so "inner" follows
        // "outer" directly.
        center.post(u"inner"_s);
    });
    center.addObserver(u"inner"_s, nullptr, [&](const Notification &) { calls.push_back(u"inner"_s); });
    center.post(u"outer"_s);
    EXPECT_EQ(calls, (std::vector<QString>{u"outer"_s, u"inner"_s}));
}

TEST_F(NotificationCenterTest, PostingThreadDeliveryAndOwnerThreadHop)
{
    QObject owner;
    Qt::HANDLE direct = nullptr;
    Qt::HANDLE hopped = nullptr;
    center.addObserver(u"T"_s, &owner, [&](const Notification &) { direct = QThread::currentThreadId(); });
    center.addObserver(u"T"_s, &owner, [&](const Notification &) { hopped = QThread::currentThreadId(); },
                       NotificationCenter::Delivery::OwnerThread);

    Qt::HANDLE worker = nullptr;
    std::unique_ptr<QThread> thread(QThread::create([&]() {
        worker = QThread::currentThreadId();
        center.post(u"T"_s);
    }));
    thread->start();
    ASSERT_TRUE(thread->wait(5000));
    // Default delivery runs on the posting worker thread.
    EXPECT_EQ(direct, worker);
    EXPECT_EQ(hopped, nullptr); // queued, not yet run
    // It runs once the test thread, where owner lives, processes events.
    ASSERT_TRUE(waitUntil([&]() { return hopped != nullptr; }));
    EXPECT_EQ(hopped, QThread::currentThreadId());
}

TEST_F(NotificationCenterTest, HopToADestroyedOwnerIsDropped)
{
    auto owner = std::make_unique<QObject>();
    int calls = 0;
    center.addObserver(u"T"_s, owner.get(), [&](const Notification &) { ++calls; },
                       NotificationCenter::Delivery::OwnerThread);
    std::unique_ptr<QThread> thread(QThread::create([&]() { center.post(u"T"_s); }));
    thread->start();
    ASSERT_TRUE(thread->wait(5000));
    // Destroying the owner before the queued call is processed must drop that call.
    owner.reset();
    QCoreApplication::processEvents();
    QThread::msleep(20);
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
}

TEST_F(NotificationCenterTest, ConcurrentPostsAndRemovalsDoNotCrash)
{
    std::atomic<int> delivered{0};
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back(QThread::create([&]() {
            for (int i = 0; i < 300; ++i) {
                const auto token = center.addObserver(u"C"_s, nullptr, [&](const Notification &) { ++delivered; });
                center.post(u"C"_s);
                center.removeObserver(token);
            }
        }));
        threads.back()->start();
    }
    for (auto &t : threads)
        ASSERT_TRUE(t->wait(10000));
    // Four threads times 300 posts makes 1200. Each observer is added before its own post and
    // removed after, so it sees that post, and observers from other threads alive at the same time
    // may add more.
    EXPECT_GE(delivered.load(), 1200); // each post reaches at least its own observer
    // Every thread removed its own observers, so none are left.
    EXPECT_EQ(center.observerCount(), 0);
}
