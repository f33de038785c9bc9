#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QString>

#include <memory>

// Runs tools/localplatform for one test (or one suite) on ephemeral loopback
// ports and stops it on destruction. `start()` waits for the ports line.
class LocalPlatform
{
public:
    LocalPlatform();
    ~LocalPlatform();

    // Extra environment (for example other secrets) before start().
    void setEnvironment(const QString &name, const QString &value);
    // Seed file other than the default seed.json.
    void setSeedFile(const QString &path);

    bool start(int timeoutMs = 120000); // generous: a loaded machine starts Python slowly
    void stop();
    bool isRunning() const;

    quint16 entryPort() const;
    quint16 messagePort() const;
    quint16 httpPort() const;
    QString httpBase() const; // "http://127.0.0.1:<port>"
    QJsonObject ports() const { return m_ports; }

    // Everything the process wrote on stderr so far (its log).
    QByteArray log();

private:
    std::unique_ptr<QProcess> m_process;
    QProcessEnvironment m_env;
    QString m_seed;
    QJsonObject m_ports;
    QByteArray m_log;
};
