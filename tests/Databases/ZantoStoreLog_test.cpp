// The store's warnings go to the component's own log and never wait for
// the console: with no message handler installed, Qt would write them to
// stderr and wait there, and a pipe nobody reads would hang the caller.
#include "StoreTestSupport.h"

#include "Core/ZantoRuntimeState.h"
#include "Databases/ZantoMessageDataMng.h"
#include "Databases/internal/ZantoSqlDatabase.h"

using namespace Qt::Literals::StringLiterals;

namespace {

class StoreLogTest : public StoreTestCase
{
};

// stderr is a FIFO that nobody reads (a service, a launcher that went
// away) and the host installed no message handler. A statement that fails
// every time is called thousands of times: each call logs, none waits.
TEST_F(StoreLogTest, FailingStatementsNeverWaitForAPipeNobodyReads)
{
    ZantoRuntimeState::setEnableLog(true);
    const LogCapture capture;
    ASSERT_TRUE(rawExec(u"DROP TABLE message"_s)); // every message query fails from now on

    StderrToFifo console(dataRoot() + u"/console"_s);
    ASSERT_TRUE(console.ready());

    constexpr int kCalls = 3000;
    int failed = 0;
    const bool rescued = rescuedFromFifo(console.path(), [&] {
        for (int i = 0; i < kCalls; ++i) {
            const auto found = ZantoMessageDataMng::shareMessageDataMng()->getMessageByMsgId(u"m-%1"_s.arg(i), 1);
            failed += found ? 0 : 1;
        }
    }, 30);
    const qsizetype onConsole = console.readAvailable().size();

    EXPECT_FALSE(rescued) << "a store warning waited for the console";
    EXPECT_EQ(failed, kCalls);
    // Each failure is a line of the component's log, named by its category.
    EXPECT_GE(capture.count(u"[zanto.sql] "_s), 1);
    EXPECT_TRUE(capture.lines().join(QString()).contains(u"no such table: message"_s));
    EXPECT_EQ(onConsole, 0) << "the echo is off by default";
}

// The read-only connection that GUI reads use during a repair: a file it
// cannot open is a line of the component's log, never a wait on stderr.
TEST_F(StoreLogTest, AReadOnlyOpenThatFailsNeverWaitsForAPipeNobodyReads)
{
    ZantoRuntimeState::setEnableLog(true);
    const LogCapture capture;
    StderrToFifo console(dataRoot() + u"/console"_s);
    ASSERT_TRUE(console.ready());

    const QString missing = dataRoot() + u"/no-such-store.sqlite"_s;
    constexpr int kOpens = 5000; // lines enough to fill any pipe, were they written there
    int failed = 0;
    const bool rescued = rescuedFromFifo(console.path(), [&] {
        for (int i = 0; i < kOpens; ++i) {
            ZantoSqlDatabase db;
            failed += db.tryOpenReadOnly(missing) ? 0 : 1;
        }
    }, 30);
    const qsizetype onConsole = console.readAvailable().size();

    EXPECT_FALSE(rescued) << "a failed read-only open waited for the console";
    EXPECT_EQ(failed, kOpens);
    EXPECT_TRUE(capture.lines().join(QString()).contains(u"[zanto.sql] read-only open failed: "_s + missing));
    EXPECT_EQ(onConsole, 0) << "the echo is off by default";
}

} // namespace
