#pragma once

#include <QtCore/QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

// A 5 ms timer on the GUI thread's loop: the gaps between its ticks show how
// long the work under test holds the thread. Gaps add up over every start()
// and stop() of one probe; report() writes max_gap_ms, p99_gap_ms and ticks.
//
// The longest gap is also split by the thread's scheduler statistics into
// the time it ran (max_gap_cpu_ms), waited for a processor (max_gap_runq_ms)
// and the rest, when it slept on a disk or a lock (max_gap_blocked_ms): on a
// loaded machine that tells a slow step from a starved thread.
//
// With ZANTO_BENCH_STALL_TRACE=<ms> set, a watcher thread looks at the GUI
// thread whenever a gap grows past that many ms and writes to stderr, every
// 5 ms of the gap, its state, kernel wait channel and stack, the system call
// it sleeps in, and the code addresses found on its user stack as
// "module+offset" (addr2line -f -C -e module offset names them). The
// addresses are a scan of the stack's words, so stale frames show up too.
// While the GUI thread sleeps, the other threads that do not merely wait
// for work are shown alike, and ZANTO_BENCH_STALL_GDB=<n> has gdb print
// every thread's exact stack for the first n such samples. Each gap past
// the mark is also written as "GAP <ms> from <s> to <s>" on the monotonic
// clock, which `perf record -k CLOCK_MONOTONIC` uses.
class StallWatcher
{
public:
    explicit StallWatcher(double thresholdMs)
        : m_tid(pid_t(::syscall(SYS_gettid)))
        , m_thresholdNs(int64_t(thresholdMs * 1e6))
        , m_thread([this] { run(); })
    {
    }
    ~StallWatcher()
    {
        m_quit = true;
        m_thread.join();
    }
    double thresholdMs() const { return double(m_thresholdNs) / 1e6; }
    void beat(bool active)
    {
        m_lastBeatNs = nowNs();
        m_active = active;
    }

private:
    static int64_t nowNs()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    static std::string read(const char *leaf, pid_t tid)
    {
        const std::string path = "/proc/self/task/" + std::to_string(tid) + "/" + leaf;
        std::string out;
        if (FILE *f = std::fopen(path.c_str(), "r")) {
            char buf[4096];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
                out.append(buf, n);
            std::fclose(f);
        }
        for (char &c : out)
            if (c == '\n')
                c = ';';
        return out;
    }
    // Words on the stack from sp up to the end of its mapping that point
    // into a loaded module's code.
    std::string scanStack(unsigned long sp) const
    {
        unsigned long end = 0;
        if (FILE *f = std::fopen("/proc/self/maps", "r")) {
            unsigned long lo, hi;
            char line[512];
            while (std::fgets(line, sizeof line, f))
                if (std::sscanf(line, "%lx-%lx", &lo, &hi) == 2 && sp >= lo && sp < hi)
                    end = hi;
            std::fclose(f);
        }
        std::string out;
        if (end == 0)
            return out;
        end = std::min(end, sp + 256 * 1024);
        int found = 0;
        for (unsigned long a = sp & ~7ul; a < end && found < 60; a += 8) {
            const void *word = *reinterpret_cast<void *const *>(a);
            Dl_info info;
            if (!word || dladdr(word, &info) == 0 || !info.dli_fname)
                continue;
            const std::string name = info.dli_fname;
            if (name.find("libc.so") == std::string::npos && name.find("Zanto") == std::string::npos
                && name.find("bench_") == std::string::npos && name.find("libsqlite") == std::string::npos
                && name.find("libQt6Core") == std::string::npos)
                continue;
            char buf[64];
            std::snprintf(buf, sizeof buf, "+0x%lx ",
                          (unsigned long)(reinterpret_cast<const char *>(word) - static_cast<const char *>(info.dli_fbase)));
            out += name.substr(name.rfind('/') + 1) + buf;
            ++found;
        }
        return out;
    }
    // A thread as /proc tells it: its state, the system call it is in (its
    // number, -1 when blocked outside one, -2 when running) and the stack
    // pointer ("nr args... sp pc", or "-1 sp pc" outside a call).
    struct Look
    {
        char state = '?';
        std::string syscall;
        long nr = -2;
        unsigned long sp = 0;
    };
    Look look(pid_t tid) const
    {
        Look l;
        const std::string stat = read("stat", tid);
        const size_t close = stat.rfind(')');
        if (close != std::string::npos && close + 2 < stat.size())
            l.state = stat[close + 2];
        l.syscall = read("syscall", tid);
        unsigned long a[6], pc;
        if (std::sscanf(l.syscall.c_str(), "%ld %lx %lx %lx %lx %lx %lx %lx %lx", &l.nr, &a[0], &a[1], &a[2], &a[3],
                        &a[4], &a[5], &l.sp, &pc)
                != 9
            && std::sscanf(l.syscall.c_str(), "%ld %lx %lx", &l.nr, &l.sp, &pc) != 3)
            l.sp = 0;
        return l;
    }
    // Its kernel stack and the code addresses on its user stack.
    std::string stacks(pid_t tid, const Look &l, const char *indent) const
    {
        return std::string(indent) + "kstack=" + read("stack", tid) + "\n" + indent
            + "ustack=" + (l.sp ? scanStack(l.sp) : std::string()) + "\n";
    }
    // The file of a read, write or sync the thread sleeps in.
    static std::string fileOf(const std::string &sys)
    {
        long nr = -1;
        unsigned long fd = 0;
        if (std::sscanf(sys.c_str(), "%ld %lx", &nr, &fd) != 2
            || (nr != 0 && nr != 1 && nr != 17 && nr != 18 && nr != 74 && nr != 75 && nr != 77))
            return {};
        char target[512] = {};
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        return n > 0 ? std::string(" file=") + target : std::string();
    }
    // The other threads, to tell what the GUI thread waits for.
    void dumpOthers() const
    {
        const std::string me = std::to_string(pid_t(::syscall(SYS_gettid)));
        DIR *dir = opendir("/proc/self/task");
        if (!dir)
            return;
        std::vector<pid_t> tids;
        while (const dirent *entry = readdir(dir))
            if (entry->d_name[0] != '.')
                tids.push_back(pid_t(std::atoi(entry->d_name)));
        closedir(dir);
        for (pid_t tid : tids) {
            if (tid == m_tid || std::to_string(tid) == me)
                continue;
            const Look l = look(tid);
            // Threads asleep in a poll or a futex wait for work: not shown.
            if (l.state == 'S' && (l.nr == 7 || l.nr == 202 || l.nr == 271))
                continue;
            std::fprintf(stderr, "  other %d %s state=%c syscall=%s%s\n%s", tid, read("comm", tid).c_str(), l.state,
                         l.syscall.c_str(), fileOf(l.syscall).c_str(), stacks(tid, l, "    ").c_str());
        }
    }
    void run()
    {
        int64_t lastSample = 0;
        while (!m_quit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (!m_active)
                continue;
            const int64_t now = nowNs();
            const int64_t gap = now - m_lastBeatNs;
            if (gap < m_thresholdNs || now - lastSample < 5000000)
                continue;
            lastSample = now;
            const Look gui = look(m_tid);
            std::fprintf(stderr, "STALL gap=%.1fms state=%c wchan=%s syscall=%s%s\n%s", gap / 1e6, gui.state,
                         read("wchan", m_tid).c_str(), gui.syscall.c_str(), fileOf(gui.syscall).c_str(),
                         stacks(m_tid, gui, "  ").c_str());
            if (gui.state != 'R') {
                dumpOthers();
                // gdb stops the process while it reads the stacks.
                static int gdbLeft = [] {
                    const char *count = std::getenv("ZANTO_BENCH_STALL_GDB");
                    return count ? std::atoi(count) : 0;
                }();
                if (gdbLeft > 0) {
                    --gdbLeft;
                    const std::string command = "gdb -p " + std::to_string(::getpid())
                        + " -batch -ex 'thread apply all bt 40' >&2 2>/dev/null";
                    std::fprintf(stderr, "GDB for GUI thread %d\n", int(m_tid));
                    std::fflush(stderr);
                    (void)std::system(command.c_str());
                }
            }
        }
    }

    const pid_t m_tid;
    const int64_t m_thresholdNs;
    std::atomic<int64_t> m_lastBeatNs{0};
    std::atomic<bool> m_active{false};
    std::atomic<bool> m_quit{false};
    std::thread m_thread;
};

class StallProbe
{
public:
    StallProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        if (const char *trace = std::getenv("ZANTO_BENCH_STALL_TRACE"))
            m_watcher = std::make_unique<StallWatcher>(std::atof(trace));
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            const auto now = std::chrono::steady_clock::now();
            const Sched sched = readSched();
            const double gap = std::chrono::duration<double, std::milli>(now - m_last).count();
            m_gaps.push_back(gap);
            if (m_watcher && gap >= m_watcher->thresholdMs()) {
                // On the clock perf records with (-k CLOCK_MONOTONIC).
                const double end = std::chrono::duration<double>(now.time_since_epoch()).count();
                std::fprintf(stderr, "GAP %.1fms from %.6f to %.6f\n", gap, end - gap / 1e3, end);
            }
            if (gap > m_longest.gap) {
                const bool known = sched.cpuNs >= 0 && m_lastSched.cpuNs >= 0;
                m_longest.gap = gap;
                m_longest.cpu = known ? (sched.cpuNs - m_lastSched.cpuNs) / 1e6 : -1;
                m_longest.runq = known ? (sched.runqNs - m_lastSched.runqNs) / 1e6 : -1;
            }
            m_last = now;
            m_lastSched = sched;
            if (m_watcher)
                m_watcher->beat(true);
        });
    }

    void start()
    {
        m_timer.start();
        m_last = std::chrono::steady_clock::now();
        m_lastSched = readSched();
        if (m_watcher)
            m_watcher->beat(true);
    }
    void stop()
    {
        m_timer.stop();
        if (m_watcher)
            m_watcher->beat(false);
    }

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
    std::unique_ptr<StallWatcher> m_watcher;
};
