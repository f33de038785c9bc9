#include "Databases/internal/ZantoSqlCommitter.h"

#include <pthread.h>
#include <sched.h>

namespace {

thread_local bool t_commitThread = false;

} // namespace

ZantoSqlCommitter::ZantoSqlCommitter()
    : m_thread([this] { run(); })
{
}

ZantoSqlCommitter::~ZantoSqlCommitter()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

bool ZantoSqlCommitter::onCommitThread()
{
    return t_commitThread;
}

void ZantoSqlCommitter::post(std::function<void()> job)
{
    {
        const std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void ZantoSqlCommitter::run()
{
    t_commitThread = true;
    // Woken by the thread that hands it a commit (the GUI thread), it does
    // not take that thread's processor from it: it runs when one is free.
    const sched_param param{};
    pthread_setschedparam(pthread_self(), SCHED_BATCH, &param);
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return !m_jobs.empty() || m_stopping; });
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
    }
}
