#include "Engine/ZantoFindEntryRespPDU.h"

#include <QtCore/QStringList>

ZantoFindEntryRespPDU::ZantoFindEntryRespPDU()
{
    setM_Cmd(ZantoTesvoCommandFindEntryResp);
}

bool ZantoFindEntryRespPDU::decode(const QByteArray &data)
{
    if (!ZantoBasePDU::decode(data))
        return false;
    const quint8 result = decodeByteFrom(data);
    if (decodeFailed() || result != 0)
        return false;
    const QString address = decodeStringFrom(data);
    if (decodeFailed())
        return false;
    const QStringList parts = address.split(QLatin1Char(':'));
    if (parts.size() != 2)
        return false;
    // The port is used as a 16-bit number: anything else would connect
    // somewhere other than where the entry server said.
    bool ok = false;
    const int port = parts.at(1).toInt(&ok);
    if (!ok || port < 0 || port > 65535)
        return false;
    m_serverAddress = parts.at(0);
    m_serverPort = port;
    return true;
}
