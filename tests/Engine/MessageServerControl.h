/*
 * Sends one command line to the message server's control port on loopback and parses the single
 * JSON line that answers it, opening a fresh connection for each call. Every failure comes back as
 * an empty object, which the helpers read as false, zero or an empty map.
 */
#pragma once

// Talks to the local platform's message-server control port (see the module
// docstring of tools/localplatform/msgserver.py): one command line, one JSON
// answer line.

#include "support/LocalPlatform.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtNetwork/QTcpSocket>

class MessageServerControl
{
public:
    explicit MessageServerControl(LocalPlatform &platform)
        : m_platform(platform)
    {
    }

    // A missing msgControl entry reads as port 0.
    quint16 port() const { return quint16(m_platform.ports().value(QStringLiteral("msgControl")).toInt()); }

    QJsonObject command(const QString &line)
    {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), port());
        if (!socket.waitForConnected(3000))
            return {};
        socket.write(line.toUtf8() + '\n');
        socket.flush();
        // canReadLine turns true only once the newline has arrived; each wait allows up to another
        // three seconds.
        while (!socket.canReadLine()) {
            if (!socket.waitForReadyRead(3000))
                return {};
        }
        return QJsonDocument::fromJson(socket.readLine()).object();
    }

    bool ok(const QString &line) { return command(line).value(QStringLiteral("ok")).toBool(); }

    int userStat(const QString &user, const QString &key)
    {
        // Walks stats.users.<user>.<key>; any missing step yields 0.
        return command(QStringLiteral("stats")).value(QStringLiteral("stats")).toObject()
            .value(QStringLiteral("users")).toObject().value(user).toObject().value(key).toInt();
    }

    int entryStat(const QString &key)
    {
        return command(QStringLiteral("stats")).value(QStringLiteral("stats")).toObject()
            .value(QStringLiteral("entry")).toObject().value(key).toInt();
    }

    QJsonObject sessions()
    {
        return command(QStringLiteral("sessions")).value(QStringLiteral("sessions")).toObject();
    }

private:
    // Borrowed, so the platform must outlive this object.
    LocalPlatform &m_platform;
};
