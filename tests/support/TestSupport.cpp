#include "support/TestSupport.h"

#include "Core/ZantoRuntimeState.h"
#include "Platform/DataRoot.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QThread>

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
