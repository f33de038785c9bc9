#pragma once

#include "Engine/ZantoBasePDU.h"

// The find-entry unit (command 16), client to entry server: the signature,
// the platform user id and the time text the signature was made with.
class ZantoFindEntryPDU : public ZantoBasePDU
{
public:
    ZantoFindEntryPDU();

    bool encode(QByteArray &buffer) override;

    void setUserSign(const QString &userSign);
    void setUserName(const QString &userName);
    // Taken only when its UTF-8 form is exactly 14 bytes.
    void setTimestamp(const QString &timestamp);

    QByteArray userSign() const { return m_userSign; }
    QByteArray userName() const { return m_userName; }
    QByteArray timestamp() const { return m_timestamp; }

private:
    QByteArray m_userSign;
    QByteArray m_userName;
    QByteArray m_timestamp;
};
