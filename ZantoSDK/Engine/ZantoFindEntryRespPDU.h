#pragma once

#include "Engine/ZantoBasePDU.h"

// The find-entry result (command 0x80000010), entry server to client: a
// result byte (0 = found) and the text "host:port" of the message server.
class ZantoFindEntryRespPDU : public ZantoBasePDU
{
public:
    ZantoFindEntryRespPDU();

    // False unless the result is 0 and the text is exactly a host and a
    // decimal port of at most 65535 joined by one colon.
    bool decode(const QByteArray &data) override;

    QString getServerAddress() const { return m_serverAddress; }
    qint32 getServerPort() const { return m_serverPort; }

private:
    QString m_serverAddress;
    qint32 m_serverPort = 0;
};
