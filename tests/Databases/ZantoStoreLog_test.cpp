// The store's warnings go to the component's own log and never wait for
// the console: with no message handler installed, Qt would write them to
// stderr and wait there, and a pipe nobody reads would hang the caller.
#include "StoreTestSupport.h"

#include "Core/ZantoRuntimeState.h"
#include "Databases/ZantoMessageDataMng.h"

#include <QtCore/QFile>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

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

    const QByteArray fifo = QFile::encodeName(dataRoot() + u"/console"_s);
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    const int reader = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const int pipeEnd = ::open(fifo.constData(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(pipeEnd, 0);
    const int savedStderr = ::dup(STDERR_FILENO);
    ASSERT_GE(savedStderr, 0);
    ::dup2(pipeEnd, STDERR_FILENO);

    // Were a warning stuck in a write, this reads the pipe after a generous
    // while, so that the case fails instead of hanging.
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::atomic<bool> rescued{false};
    std::thread rescue([&] {
        std::unique_lock lock(mutex);
        if (finished.wait_for(lock, std::chrono::seconds(30), [&] { return done; }))
            return;
        rescued = true;
        char chunk[65536];
        while (!done) {
            lock.unlock();
            pollfd p{reader, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0 && ::read(reader, chunk, sizeof chunk) < 0)
                break;
            lock.lock();
        }
    });

    constexpr int kCalls = 3000;
    int failed = 0;
    for (int i = 0; i < kCalls; ++i) {
        const auto found = ZantoMessageDataMng::shareMessageDataMng()->getMessageByMsgId(u"m-%1"_s.arg(i), 1);
        failed += found ? 0 : 1;
    }
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    finished.notify_all();
    rescue.join();

    ::dup2(savedStderr, STDERR_FILENO);
    ::close(savedStderr);
    ::close(pipeEnd);
    char chunk[65536];
    qsizetype onConsole = 0;
    for (ssize_t n; (n = ::read(reader, chunk, sizeof chunk)) > 0;)
        onConsole += n;
    ::close(reader);

    EXPECT_FALSE(rescued) << "a store warning waited for the console";
    EXPECT_EQ(failed, kCalls);
    // Each failure is a line of the component's log, named by its category.
    EXPECT_GE(capture.count(u"[zanto.sql] "_s), 1);
    EXPECT_TRUE(capture.lines().join(QString()).contains(u"no such table: message"_s));
    EXPECT_EQ(onConsole, 0) << "the echo is off by default";
}

} // namespace
