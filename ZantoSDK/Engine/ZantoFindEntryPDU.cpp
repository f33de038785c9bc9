/*
 * Builds the find-entry request: the base header, then the signature and user id as short byte
 * fields and the fixed-length time text, written in that order.
 */
#include "Engine/ZantoFindEntryPDU.h"

#include "Engine/internal/ZantoTimeText.h"

ZantoFindEntryPDU::ZantoFindEntryPDU()
    : m_timestamp(ZantoTimeText::Length, '\0')
{
    setM_Cmd(ZantoTesvoCommandFindEntry);
}

bool ZantoFindEntryPDU::encode(QByteArray &buffer)
{
    if (!ZantoBasePDU::encode(buffer))
        return false;
    appendShortBytes(m_userSign, buffer);
    appendShortBytes(m_userName, buffer);
    appendData(m_timestamp, buffer);
    encodeFinish(buffer);
    return encodeSucceeded();
}

void ZantoFindEntryPDU::setUserSign(const QString &userSign)
{
    m_userSign = stringToData(userSign);
}

void ZantoFindEntryPDU::setUserName(const QString &userName)
{
    m_userName = stringToData(userName);
}

void ZantoFindEntryPDU::setTimestamp(const QString &timestamp)
{
    ZantoTimeText::assign(timestamp, m_timestamp);
}
