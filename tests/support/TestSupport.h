#pragma once

#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <sys/types.h>

// Base fixture: every case gets its own data root and a fresh runtime state,
// so the database, the settings file and the logs never leak between cases.
class ZantoTestCase : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    QString dataRoot() const;

private:
    std::unique_ptr<QTemporaryDir> m_root;
};

// Spins the event loop until `predicate` holds or `timeoutMs` passes.
bool waitUntil(const std::function<bool()> &predicate, int timeoutMs = 5000);

// The deadline of a wait for what happens unless something is broken: room
// for the sanitized build beside a busy machine. A passing test never
// waits that long; a failing one fails later, not wrongly.
inline constexpr int kGenerousWaitMs = 120000;

// Runs `action`. Were it (or a worker it waits for) stuck on the FIFO at
// `fifo`, waiting for the other end, a rescue thread opens and closes the
// FIFO from after `seconds` on, so that the case fails instead of hanging.
// True when the rescue was needed.
bool rescuedFromFifo(const QString &fifo, const std::function<void()> &action, int seconds = 15);

// stderr goes to a named pipe at `path` that nobody reads, for the life of
// this object; what the pipe holds can be read at any time. Used with
// rescuedFromFifo(path, ...) so that a write stuck in it fails the case
// instead of hanging it.
class StderrToFifo
{
public:
    explicit StderrToFifo(const QString &path);
    ~StderrToFifo();
    StderrToFifo(const StderrToFifo &) = delete;
    StderrToFifo &operator=(const StderrToFifo &) = delete;

    bool ready() const { return m_savedStderr >= 0; }
    const QString &path() const { return m_path; }
    // What the pipe holds now, without waiting.
    QByteArray readAvailable();

private:
    QString m_path;
    int m_reader = -1;
    int m_writer = -1;
    int m_savedStderr = -1;
};

// What a case puts where the component keeps a file of its own.
enum class Intruder {
    LinkToOutside, // a symbolic link to a file outside the data root
    DanglingLink,  // a symbolic link to nothing
    Fifo,          // a named pipe that nobody writes or reads
};
inline constexpr Intruder kIntruders[] = {Intruder::LinkToOutside, Intruder::DanglingLink, Intruder::Fifo};
const char *intruderName(Intruder kind);
// Plants `kind` at `path` (its folder made); a LinkToOutside points at
// `outside`, made first with `outsideBytes`.
bool plantIntruder(Intruder kind, const QString &path, const QString &outside, const QByteArray &outsideBytes);

// The mode bits of a file or folder (e.g. 0700); 0 when there is none.
unsigned fileMode(const QString &path);

// Another process that holds the SQLite file at `path` in an open write
// transaction for as long as this object lives. held() says whether it got
// the lock.
class OtherProcessHoldingStore
{
public:
    explicit OtherProcessHoldingStore(const QString &path);
    ~OtherProcessHoldingStore();
    OtherProcessHoldingStore(const OtherProcessHoldingStore &) = delete;
    OtherProcessHoldingStore &operator=(const OtherProcessHoldingStore &) = delete;

    bool held() const { return m_held; }

private:
    QProcess m_process;
    bool m_held = false;
};

// The process's umask for one scope: with the usual 022 a file or folder
// is readable by others unless the product says otherwise.
class ScopedUmask
{
public:
    explicit ScopedUmask(mode_t mask);
    ~ScopedUmask();
    ScopedUmask(const ScopedUmask &) = delete;
    ScopedUmask &operator=(const ScopedUmask &) = delete;

private:
    mode_t m_previous;
};
