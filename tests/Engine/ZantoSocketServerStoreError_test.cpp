// Another process that holds the data root's database makes the start-up
// answer once, with an error the host can show, instead of every later
// store call failing with "database is locked".
#include "SessionTestSupport.h"

#include "Databases/ZantoDatabaseQueue.h"
#include "Engine/ZantoSocketServerDelegate.h"

#include <QtCore/QProcess>

using namespace Qt::Literals::StringLiterals;

namespace {

class StartupHost : public ZantoSocketServerDelegate
{
public:
    void initSDKSuccess() override { ++successes; }
    void initSDKError(const QString &message) override { errors.append(message); }

    int successes = 0;
    QStringList errors;
};

class StoreErrorAtStartupTest : public SessionTestCase
{
};

TEST_F(StoreErrorAtStartupTest, SecondProcessOnTheDataRootIsTheStartUpsOneError)
{
    ZantoDatabaseUtil::resetConnections(); // the other process has the file first
    QProcess other;
    other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    other.start(u"python3"_s, {u"-c"_s,
                               u"import sqlite3, sys\n"
                               "db = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                               "db.execute('BEGIN IMMEDIATE')\n"
                               "db.execute('SELECT COUNT(*) FROM sqlite_master').fetchall()\n"
                               "print('held', flush=True)\n"
                               "sys.stdin.read()\n"_s,
                               ZantoDatabaseQueue::defaultPath()});
    ASSERT_TRUE(other.waitForStarted(5000));
    ASSERT_TRUE(other.waitForReadyRead(10000));

    StartupHost host;
    server->setDelegate(&host);
    server->initSDKEnvironment(u"bench"_s, u"http://127.0.0.1:9"_s);
    EXPECT_TRUE(waitUntil([&] { return !host.errors.isEmpty(); }, 10000));
    ASSERT_EQ(host.errors.size(), 1);
    EXPECT_TRUE(host.errors.constFirst().contains(u"in use by another process"_s))
        << host.errors.constFirst().toStdString();
    EXPECT_EQ(host.successes, 0);
    EXPECT_FALSE(server->inited());

    other.closeWriteChannel();
    other.waitForFinished(5000);
    server->setDelegate(nullptr);
}

} // namespace
