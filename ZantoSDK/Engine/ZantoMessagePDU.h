#pragma once

#include "Engine/ZantoBaseJsonPDU.h"

#include <QtCore/QStringList>

// A received chat message (command 0x20001). Every accessor reads one key of
// the JSON body; a missing key or a value of the wrong type reads as empty
// or 0.
class ZantoMessagePDU : public ZantoBaseJsonPDU
{
public:
    ZantoMessagePDU();

    QString msgId();
    QString sendObjId();
    qint64 sendObjType();
    QString sendName();
    qint64 sendTime(); // milliseconds since 1970; 0 when absent
    QString fromAppMoule();
    QString fromApp();
    QString externalMsgId();
    QString receiveId();
    QJsonObject extJson();
    QStringList tagList();
    qint64 inDatabase();
};
