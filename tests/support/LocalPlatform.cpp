#include "support/LocalPlatform.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>

#ifndef ZANTO_SOURCE_DIR
#error "ZANTO_SOURCE_DIR must name the repository root"
#endif

LocalPlatform::LocalPlatform()
    : m_env(QProcessEnvironment::systemEnvironment())
{
}

LocalPlatform::~LocalPlatform()
{
    stop();
}

void LocalPlatform::setEnvironment(const QString &name, const QString &value)
{
    m_env.insert(name, value);
}

void LocalPlatform::setSeedFile(const QString &path)
{
    m_seed = path;
}

namespace {

// The first python3 on the path that is a program itself. A version
// manager's shim (a script) runs hundreds of processes to pick one, which
// on a loaded machine takes half a minute; the platform needs only the
// standard library, so any interpreter does.
QString interpreter()
{
    static const QString found = [] {
        const QStringList folders = qEnvironmentVariable("PATH").split(u':', Qt::SkipEmptyParts);
        for (const QString &folder : folders) {
            QFile candidate(folder + QStringLiteral("/python3"));
            if (!QFileInfo(candidate).isExecutable() || !candidate.open(QIODevice::ReadOnly))
                continue;
            if (candidate.read(4) == QByteArray("\x7f" "ELF", 4))
                return candidate.fileName();
        }
        return QStringLiteral("python3");
    }();
    return found;
}

} // namespace

bool LocalPlatform::start(int timeoutMs)
{
    stop();
    m_process = std::make_unique<QProcess>();
    m_process->setProcessEnvironment(m_env);
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    // The tests drive the platform through its /test/ hooks, which it serves only on request.
    QStringList args{QStringLiteral(ZANTO_SOURCE_DIR "/tools/localplatform/localplatform.py"),
                     QStringLiteral("--test-hooks")};
    if (!m_seed.isEmpty())
        args << QStringLiteral("--seed") << m_seed;
    // Drain the platform's log as it comes: a full stderr pipe would stall it.
    QObject::connect(m_process.get(), &QProcess::readyReadStandardError, m_process.get(),
                     [this] { m_log += m_process->readAllStandardError(); });
    m_process->start(interpreter(), args);
    if (!m_process->waitForStarted(timeoutMs))
        return false;

    QDeadlineTimer deadline(timeoutMs);
    QByteArray line;
    while (!deadline.hasExpired()) {
        if (m_process->canReadLine()) {
            line = m_process->readLine().trimmed();
            break;
        }
        if (m_process->state() != QProcess::Running)
            break;
        m_process->waitForReadyRead(100);
    }
    m_log += m_process->readAllStandardError();
    const QJsonDocument doc = QJsonDocument::fromJson(line);
    if (!doc.isObject()) {
        qWarning("local platform did not start: %s", m_log.constData());
        stop();
        return false;
    }
    m_ports = doc.object();
    return true;
}

void LocalPlatform::stop()
{
    if (!m_process)
        return;
    if (m_process->state() == QProcess::Running) {
        m_process->closeWriteChannel(); // the platform ends when stdin closes
        if (!m_process->waitForFinished(3000)) {
            m_process->kill();
            m_process->waitForFinished(3000);
        }
    }
    m_log += m_process->readAllStandardError();
    m_process.reset();
}

bool LocalPlatform::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

quint16 LocalPlatform::entryPort() const
{
    return quint16(m_ports.value(QStringLiteral("entry")).toInt());
}

quint16 LocalPlatform::messagePort() const
{
    return quint16(m_ports.value(QStringLiteral("message")).toInt());
}

quint16 LocalPlatform::httpPort() const
{
    return quint16(m_ports.value(QStringLiteral("http")).toInt());
}

QString LocalPlatform::httpBase() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(httpPort());
}

QByteArray LocalPlatform::log()
{
    if (m_process)
        m_log += m_process->readAllStandardError();
    return m_log;
}
