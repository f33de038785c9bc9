#pragma once

#include "Engine/ZantoBasePDU.h"

// The login unit (command 1), client to message server: type 2, the token,
// the platform user id, the local time text and the extension
// "0<userId>|<deviceId>|0".
class ZantoLoginPDU : public ZantoBasePDU
{
public:
    ZantoLoginPDU();

    bool encode(QByteArray &buffer) override;

    // Taken only when its UTF-8 form is exactly 14 bytes ("yyyyMMddHHmmss").
    void setTimestamp(const QString &timestamp);
    QByteArray timestamp() const { return m_timestamp; }
    void setExtInfo(const QString &extInfo);

    quint8 m_LoginType() const { return m_loginType; }
    void setM_LoginType(quint8 type) { m_loginType = type; }
    QString m_Token() const { return m_token; }
    void setM_Token(const QString &token) { m_token = token; }
    QString m_Name() const { return m_name; }
    void setM_Name(const QString &name) { m_name = name; }
    QByteArray m_ExtInfo() const { return m_extInfo; }
    void setM_ExtInfo(const QByteArray &extInfo) { m_extInfo = extInfo; }

private:
    quint8 m_loginType = 2;
    QString m_token;
    QString m_name;
    QByteArray m_timestamp;
    QByteArray m_extInfo;
};
