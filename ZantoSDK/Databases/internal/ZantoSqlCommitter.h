#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// The thread a database file's writer hands commits to
// (ZantoSharedConnection::handOver), so that the thread that ran a
// transaction's statements - the GUI thread - never waits for the WAL's
// writes. Jobs run in the order posted; the destructor runs those left
// before it stops the thread.
class ZantoSqlCommitter
{
public:
    ZantoSqlCommitter();
    ~ZantoSqlCommitter();
    ZantoSqlCommitter(const ZantoSqlCommitter &) = delete;
    ZantoSqlCommitter &operator=(const ZantoSqlCommitter &) = delete;

    std::thread::id id() const { return m_thread.get_id(); }
    void post(std::function<void()> job);

    // Whether the calling thread is the commit thread of a file (test file
    // layers count its writes with the GUI thread's).
    static bool onCommitThread();

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::thread m_thread;
};
