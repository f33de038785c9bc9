#pragma once

#include <QtCore/QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

// A 5 ms timer on the GUI thread's loop: the gaps between its ticks show how
// long the work under test holds the thread. Gaps add up over every start()
// and stop() of one probe; report() writes max_gap_ms, p99_gap_ms and ticks.
//
// The longest gap is also split by the thread's scheduler statistics into
// the time it ran (max_gap_cpu_ms), waited for a processor (max_gap_runq_ms)
// and the rest, when it slept on a disk or a lock (max_gap_blocked_ms): on a
// loaded machine that tells a slow step from a starved thread.
class StallProbe
{
public:
    StallProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            const auto now = std::chrono::steady_clock::now();
            const Sched sched = readSched();
            const double gap = std::chrono::duration<double, std::milli>(now - m_last).count();
            m_gaps.push_back(gap);
            if (gap > m_longest.gap) {
                const bool known = sched.cpuNs >= 0 && m_lastSched.cpuNs >= 0;
                m_longest.gap = gap;
                m_longest.cpu = known ? (sched.cpuNs - m_lastSched.cpuNs) / 1e6 : -1;
                m_longest.runq = known ? (sched.runqNs - m_lastSched.runqNs) / 1e6 : -1;
            }
            m_last = now;
            m_lastSched = sched;
        });
    }

    void start()
    {
        m_timer.start();
        m_last = std::chrono::steady_clock::now();
        m_lastSched = readSched();
    }
    void stop() { m_timer.stop(); }

    double maxGapMs() const { return m_gaps.empty() ? 0 : *std::max_element(m_gaps.begin(), m_gaps.end()); }

    void report(benchmark::State &state)
    {
        std::sort(m_gaps.begin(), m_gaps.end());
        const size_t n = m_gaps.size();
        state.counters["max_gap_ms"] = n == 0 ? 0 : m_gaps.back();
        state.counters["p99_gap_ms"] = n == 0 ? 0 : m_gaps[std::min(n - 1, size_t(double(n) * 0.99))];
        state.counters["ticks"] = double(n);
        if (n > 0 && m_longest.cpu >= 0) {
            state.counters["max_gap_cpu_ms"] = m_longest.cpu;
            state.counters["max_gap_runq_ms"] = m_longest.runq;
            state.counters["max_gap_blocked_ms"] = std::max(0.0, m_longest.gap - m_longest.cpu - m_longest.runq);
        }
    }

private:
    struct Sched
    {
        double cpuNs = -1;
        double runqNs = -1;
    };
    // The calling thread's time on a processor and waiting for one, in ns;
    // -1 where the kernel does not keep them.
    static Sched readSched()
    {
        Sched s;
        if (FILE *f = std::fopen("/proc/thread-self/schedstat", "r")) {
            unsigned long long cpu = 0, runq = 0;
            if (std::fscanf(f, "%llu %llu", &cpu, &runq) == 2) {
                s.cpuNs = double(cpu);
                s.runqNs = double(runq);
            }
            std::fclose(f);
        }
        return s;
    }

    struct Longest
    {
        double gap = 0;
        double cpu = -1;
        double runq = -1;
    };

    QTimer m_timer;
    std::chrono::steady_clock::time_point m_last = std::chrono::steady_clock::now();
    Sched m_lastSched;
    Longest m_longest;
    std::vector<double> m_gaps;
};
