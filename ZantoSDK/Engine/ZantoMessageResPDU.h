#pragma once

#include "Engine/ZantoBaseJsonPDU.h"

// A message acknowledgement (command 0x80020001), matched to the sent
// message by its header sequence.
class ZantoMessageResPDU : public ZantoBaseJsonPDU
{
public:
    ZantoMessageResPDU();

    // The body of the acknowledgement of a received message: {"callBack":"1",
    // "msgId", "success": "1" or "0"[, "tag" when there is one]}.
    void setAcknowledgement(const QString &msgId, bool success, const QString &tag);
};
