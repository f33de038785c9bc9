#include "support/TestSupport.h"

#include "Core/ZantoRuntimeState.h"
#include "Platform/DataRoot.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QFile>
#include <QtCore/QThread>

#include <sys/stat.h>

void ZantoTestCase::SetUp()
{
    m_root = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(m_root->isValid());
    ZantoPlatform::DataRoot::setPath(m_root->path());
    ZantoRuntimeState::reset();
}

void ZantoTestCase::TearDown()
{
    ZantoPlatform::DataRoot::setPath(QString());
    m_root.reset();
}

QString ZantoTestCase::dataRoot() const
{
    return m_root ? ZantoPlatform::DataRoot::path() : QString();
}

bool waitUntil(const std::function<bool()> &predicate, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!predicate()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

unsigned fileMode(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
}

OtherProcessHoldingStore::OtherProcessHoldingStore(const QString &path)
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral("python3"), {QStringLiteral("-c"),
                                                QStringLiteral("import sqlite3, sys\n"
                                                               "db = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                                                               "db.execute('BEGIN IMMEDIATE')\n"
                                                               "db.execute('SELECT COUNT(*) FROM sqlite_master').fetchall()\n"
                                                               "print('held', flush=True)\n"
                                                               "sys.stdin.read()\n"),
                                                path});
    m_held = m_process.waitForStarted(5000) && m_process.waitForReadyRead(10000);
}

OtherProcessHoldingStore::~OtherProcessHoldingStore()
{
    // Its end of input ends it.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(5000))
        m_process.kill();
    m_process.waitForFinished(1000);
}

ScopedUmask::ScopedUmask(mode_t mask)
    : m_previous(::umask(mask))
{
}

ScopedUmask::~ScopedUmask()
{
    ::umask(m_previous);
}
