/*
 * Builds the login request: the base header, then the type byte, token, name, fixed-length time
 * text and extension bytes, written by encode in that order.
 */
#include "Engine/ZantoLoginPDU.h"

#include "Engine/internal/ZantoTimeText.h"

ZantoLoginPDU::ZantoLoginPDU()
    : m_timestamp(ZantoTimeText::Length, '\0')
{
    setM_Cmd(ZantoTesvoCommandLogin);
}

bool ZantoLoginPDU::encode(QByteArray &buffer)
{
    if (!ZantoBasePDU::encode(buffer))
        return false;
    appendByte(m_loginType, buffer);
    appendString(m_token, buffer);
    appendString(m_name, buffer);
    appendData(m_timestamp, buffer);
    appendShortBytes(m_extInfo, buffer);
    encodeFinish(buffer);
    return encodeSucceeded();
}

void ZantoLoginPDU::setTimestamp(const QString &timestamp)
{
    ZantoTimeText::assign(timestamp, m_timestamp);
}

void ZantoLoginPDU::setExtInfo(const QString &extInfo)
{
    m_extInfo = stringToData(extInfo);
}
