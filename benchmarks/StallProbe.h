#pragma once

#include <QtCore/QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

// A 5 ms timer on the GUI thread's loop: the gaps between its ticks show how
// long the work under test holds the thread. Gaps add up over every start()
// and stop() of one probe; report() writes max_gap_ms, p99_gap_ms and ticks.
class StallProbe
{
public:
    StallProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            const auto now = std::chrono::steady_clock::now();
            m_gaps.push_back(std::chrono::duration<double, std::milli>(now - m_last).count());
            m_last = now;
        });
    }

    void start()
    {
        m_timer.start();
        m_last = std::chrono::steady_clock::now();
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
    }

private:
    QTimer m_timer;
    std::chrono::steady_clock::time_point m_last = std::chrono::steady_clock::now();
    std::vector<double> m_gaps;
};
