// The store's warnings go to the component's own log and never wait for
// the console: with no message handler installed, Qt would write them to
// stderr and wait there, and a pipe nobody reads would hang the caller.
#include "StoreTestSupport.h"

#include "Core/ZantoRuntimeState.h"
#include "Databases/ZantoMessageDataMng.h"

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

} // namespace
