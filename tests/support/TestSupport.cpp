/*
 * Gives each gtest case its own temporary data root and drives the rest of the suite through
 * shared helpers. waitUntil spins the Qt event loop, and the FIFO helpers work as a pair:
 * StderrToFifo sends stderr into a pipe nobody drains, while rescuedFromFifo opens that same path
 * from a second thread once an action overruns, so a blocked write or open fails the case instead
 * of hanging it. The remaining helpers plant odd files, read mode bits, hold a SQLite lock in a
 * child process and scope the umask.
 */
#include "support/TestSupport.h"

#include "Core/ZantoRuntimeState.h"
#include "Platform/DataRoot.h"
#include "Platform/UserDefaults.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QThread>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void ZantoTestCase::SetUp()
{
    m_root = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(m_root->isValid());
    // The new root is in place before the runtime state is reset.
    ZantoPlatform::DataRoot::setPath(m_root->path());
    ZantoRuntimeState::reset();
}

void ZantoTestCase::TearDown()
{
    // Settings still on their way to the case's root land before it goes.
    ZantoPlatform::UserDefaults::flush();
    // The path is cleared before the temporary directory is deleted.
    ZantoPlatform::DataRoot::setPath(QString());
    m_root.reset();
}

QString ZantoTestCase::dataRoot() const
{
    // Empty before SetUp has made a root and after TearDown has dropped it.
    return m_root ? ZantoPlatform::DataRoot::path() : QString();
}

bool waitUntil(const std::function<bool()> &predicate, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The predicate is checked before the deadline, so one that already holds returns true even
    // with a timeout of 0.
    while (!predicate()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

bool rescuedFromFifo(const QString &fifo, const std::function<void()> &action, int seconds)
{
    const QByteArray name = QFile::encodeName(fifo);
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool rescued = false;
    std::thread rescue([&] {
        std::unique_lock lock(mutex);
        // When the action finishes within `seconds`, the thread returns without ever touching the
        // FIFO and rescued stays false.
        if (finished.wait_for(lock, std::chrono::seconds(seconds), [&] { return done; }))
            return;
        rescued = true;
        // Both ends at once: a reader waiting in open() gets its writer, and
        // its read the end of the file once this end closes; a writer gets
        // its reader.
        while (!finished.wait_for(lock, std::chrono::milliseconds(50), [&] { return done; })) {
            const int fd = ::open(name.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                char chunk[4096];
                // The non-blocking read drains what writers left, so a writer blocked on a full
                // pipe can go on; this repeats every 50 ms until done.
                while (::read(fd, chunk, sizeof chunk) > 0) {
                }
                ::close(fd);
            }
        }
    });
    action();
    {
        // done is set under the mutex so the rescue thread's predicate sees it; the join then
        // waits for that thread to leave.
        std::lock_guard lock(mutex);
        done = true;
    }
    finished.notify_all();
    rescue.join();
    return rescued;
}

StderrToFifo::StderrToFifo(const QString &path)
    : m_path(path)
{
    const QByteArray name = QFile::encodeName(path);
    // On any failure m_savedStderr stays -1, so ready() is false and stderr is left as it was.
    if (::mkfifo(name.constData(), 0600) != 0)
        return;
    // The reader is opened non-blocking so it does not wait for a writer; the writer's open then
    // finds a reader and returns.
    m_reader = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    m_writer = m_reader >= 0 ? ::open(name.constData(), O_WRONLY | O_CLOEXEC) : -1;
    if (m_writer < 0)
        return;
    m_savedStderr = ::dup(STDERR_FILENO);
    if (m_savedStderr >= 0)
        ::dup2(m_writer, STDERR_FILENO);
}

StderrToFifo::~StderrToFifo()
{
    if (m_savedStderr >= 0) {
        ::dup2(m_savedStderr, STDERR_FILENO);
        ::close(m_savedStderr);
    }
    if (m_writer >= 0)
        ::close(m_writer);
    if (m_reader >= 0)
        ::close(m_reader);
}

QByteArray StderrToFifo::readAvailable()
{
    QByteArray seen;
    char chunk[65536];
    // The loop ends on the first read that returns 0 or -1; an empty pipe gives -1 at once because
    // the reader is non-blocking.
    for (ssize_t n; m_reader >= 0 && (n = ::read(m_reader, chunk, sizeof chunk)) > 0;)
        seen.append(chunk, n);
    return seen;
}

const char *intruderName(Intruder kind)
{
    switch (kind) {
    case Intruder::LinkToOutside:
        return "a link to an outside file";
    case Intruder::DanglingLink:
        return "a dangling link";
    case Intruder::Fifo:
        return "a FIFO";
    }
    return "?";
}

bool plantIntruder(Intruder kind, const QString &path, const QString &outside, const QByteArray &outsideBytes)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    const QByteArray name = QFile::encodeName(path);
    ::unlink(name.constData());
    switch (kind) {
    case Intruder::LinkToOutside: {
        QFile target(outside);
        if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate) || target.write(outsideBytes) != outsideBytes.size())
            return false;
        target.close();
        return ::symlink(QFile::encodeName(outside).constData(), name.constData()) == 0;
    }
    case Intruder::DanglingLink:
        return ::symlink("/nonexistent/elsewhere", name.constData()) == 0;
    case Intruder::Fifo:
        return ::mkfifo(name.constData(), 0600) == 0;
    }
    return false;
}

unsigned fileMode(const QString &path)
{
    struct stat st {};
    // stat follows links, so a dangling link gives 0; the mask keeps the permission, setuid,
    // setgid and sticky bits.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
}

OtherProcessHoldingStore::OtherProcessHoldingStore(const QString &path)
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(ZANTO_STORE_HOLDER), {path});
    // Its word, or its end: a limit only for a holder that hangs.
    QDeadlineTimer deadline(60000);
    while (!m_process.canReadLine() && m_process.state() != QProcess::NotRunning && !deadline.hasExpired())
        m_process.waitForReadyRead(100);
    // Only an exact first line "held" counts; a holder that exits or outlasts the deadline leaves
    // held() false.
    m_held = m_process.canReadLine() && m_process.readLine().trimmed() == "held";
}

OtherProcessHoldingStore::~OtherProcessHoldingStore()
{
    // Its end of input ends it.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(5000))
        m_process.kill();
    m_process.waitForFinished(1000);
}

// umask returns the previous mask, which the destructor puts back.
ScopedUmask::ScopedUmask(mode_t mask)
    : m_previous(::umask(mask))
{
}

ScopedUmask::~ScopedUmask()
{
    ::umask(m_previous);
}
