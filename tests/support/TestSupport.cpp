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

ScopedUmask::ScopedUmask(mode_t mask)
    : m_previous(::umask(mask))
{
}

ScopedUmask::~ScopedUmask()
{
    ::umask(m_previous);
}
