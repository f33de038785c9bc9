/*
 * Exercises the shared helpers for the device id, stored items, notifications, delayed calls,
 * timers and the network check. Each test runs with the keychain forced to its fallback backend
 * and an empty log buffer. TearDown puts back the automatic backend and removes any toast handler,
 * so later tests start plain. The device id test relies on the id living in a keychain item rather
 * than in the settings file. The keychain test relies on load logging exactly one line for
 * unreadable data.
 */
#include "Core/ZantoCommonUtil.h"
#include "Core/ZantoLog.h"
#include "Core/ZantoRuntimeState.h"
#include "Platform/Keychain.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "support/TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QThread>
#include <QtCore/QTimer>

#include <memory>

using namespace Qt::Literals::StringLiterals;

class ZantoCommonUtilTest : public ZantoTestCase
{
protected:
    void SetUp() override
    {
        ZantoTestCase::SetUp();
        // Forced so every test uses the same keychain backend, whatever the machine offers.
        ZantoPlatform::Keychain::setBackend(ZantoPlatform::Keychain::Backend::Fallback);
        ZantoLogTesting::clearBuffer();
    }
    void TearDown() override
    {
        ZantoPlatform::Keychain::setBackend(ZantoPlatform::Keychain::Backend::Auto);
        // An empty handler detaches the toast test's lambda, whose captured list goes out of scope
        // when that test ends.
        ZantoCommonUtil::setToastHandler({});
        ZantoLogTesting::clearBuffer();
        ZantoTestCase::TearDown();
    }
};

TEST_F(ZantoCommonUtilTest, DeviceIdIsCreatedOnceAndSurvivesASettingsReset)
{
    const QString id = ZantoCommonUtil::getIDFV();
    // The id must be upper-case hexadecimal in 8-4-4-4-12 groups.
    EXPECT_TRUE(QRegularExpression(u"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"_s)
                    .match(id)
                    .hasMatch())
        << id.toStdString();
    EXPECT_EQ(ZantoCommonUtil::getIDFV(), id);

    ZantoPlatform::UserDefaults::setValue(u"x"_s, 1);
    // Deleting the settings file and reloading drops every setting. The id read afterwards must be
    // unchanged, so it cannot be kept only in that file.
    QFile::remove(ZantoPlatform::UserDefaults::filePath());
    ZantoPlatform::UserDefaults::reload();
    EXPECT_EQ(ZantoCommonUtil::getIDFV(), id);
    // The same id is readable through load under the key IDFV, which ties getIDFV to that keychain
    // item.
    EXPECT_EQ(ZantoCommonUtil::load(u"IDFV"_s).toString(), id);
}

TEST_F(ZantoCommonUtilTest, KeychainItemsRoundTripAndBadDataReadsAsNil)
{
    ZantoCommonUtil::save(u"item"_s, QVariantMap{{u"token"_s, u"t"_s}, {u"n"_s, 3}});
    EXPECT_EQ(ZantoCommonUtil::load(u"item"_s).toMap().value(u"token"_s).toString(), u"t"_s);
    // Saving an invalid QVariant clears the item, so a later load is invalid rather than the old
    // map.
    ZantoCommonUtil::save(u"item"_s, QVariant());
    EXPECT_FALSE(ZantoCommonUtil::load(u"item"_s).isValid());

    // Bytes that are not JSON are written straight to the keychain, bypassing save. Load must then
    // fail to decode them, return an invalid value and log one line.
    ZantoPlatform::Keychain::save(u"IDFV"_s, "\xff not json");
    EXPECT_FALSE(ZantoCommonUtil::load(u"IDFV"_s).isValid());
    const QStringList lines = ZantoLogTesting::allBufferedEntries();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().contains(u"Unarchive of IDFV failed: "_s)) << lines.first().toStdString();
    // A device id that cannot be read is replaced by a new one.
    EXPECT_FALSE(ZantoCommonUtil::getIDFV().isEmpty());

    // Both the service and the account of the query are the key itself.
    const QVariantMap query = ZantoCommonUtil::getKeychainQuery(u"IDFV"_s);
    EXPECT_EQ(query.value(u"service"_s).toString(), u"IDFV"_s);
    EXPECT_EQ(query.value(u"account"_s).toString(), u"IDFV"_s);
}

TEST_F(ZantoCommonUtilTest, NotificationHelpersUseTheObjectNotTheUserInfo)
{
    QObject observer;
    QVariant seen;
    int calls = 0;
    // The observer receives the posted map as n.object, while userInfo stays empty even when a map
    // is posted.
    ZantoCommonUtil::addObserver(&observer, [&](const ZantoPlatform::Notification &n) {
        ++calls;
        seen = n.object;
        EXPECT_TRUE(n.userInfo.isEmpty());
    }, u"ZantoChatChangedNotification"_s);
    ZantoCommonUtil::postNotificationName(u"ZantoChatChangedNotification"_s);
    ZantoCommonUtil::postNotificationName(u"ZantoChatChangedNotification"_s, QVariantMap{{u"chatId"_s, u"c1"_s}});
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(seen.toMap().value(u"chatId"_s).toString(), u"c1"_s);

    // After removal the count stays 2, and a null observer is refused with a zero result.
    ZantoCommonUtil::removeObserver(&observer, u"ZantoChatChangedNotification"_s);
    ZantoCommonUtil::postNotificationName(u"ZantoChatChangedNotification"_s);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(ZantoCommonUtil::addObserver(nullptr, {}, u"x"_s), 0u);
}

TEST_F(ZantoCommonUtilTest, DelayAndTimers)
{
    int runs = 0;
    // Delays are in seconds: 0.01 is 10 ms.
    ZantoCommonUtil::delay([&]() { ++runs; }, 0.01);
    auto context = std::make_unique<QObject>();
    // This call is bound to context, so its +100 may run only while that object lives.
    ZantoCommonUtil::delay(context.get(), [&]() { runs += 100; }, 0.01);
    // Destroying the context object must cancel the bound call.
    context.reset();
    ASSERT_TRUE(waitUntil([&]() { return runs >= 1; }));
    // Waiting 30 ms and pumping events gives the cancelled call time to fire if it were still
    // pending; runs staying 1 proves it did not.
    QThread::msleep(30);
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 1);

    QTimer timer;
    timer.start(1000);
    ZantoCommonUtil::invalidateTimer(&timer);
    EXPECT_FALSE(timer.isActive());
    // A null timer is accepted without effect.
    ZantoCommonUtil::invalidateTimer(nullptr);
}

TEST_F(ZantoCommonUtilTest, NetworkCheckShowsTheToastOnlyWhenAsked)
{
    QStringList toasts;
    ZantoCommonUtil::setToastHandler([&](const QString &text, double duration) {
        toasts << text;
        EXPECT_EQ(duration, 1.0);
    });
    // With the network off, hasConnected(false) only answers, while hasConnected(true) also shows
    // the toast for 1.0 s. Once the network is on, no toast is added.
    ZantoRuntimeState::setNetworkEnabled(false);
    EXPECT_FALSE(ZantoCommonUtil::hasConnected(false));
    EXPECT_TRUE(toasts.isEmpty());
    EXPECT_FALSE(ZantoCommonUtil::hasConnected(true));
    EXPECT_EQ(toasts, QStringList{u"没有网络连接，请连接网络"_s});
    ZantoRuntimeState::setNetworkEnabled(true);
    EXPECT_TRUE(ZantoCommonUtil::hasConnected(true));
    EXPECT_EQ(toasts.size(), 1);
}
