#pragma once

#include "Engine/ZantoBaseJsonPDU.h"

// A message acknowledgement (command 0x80020001), matched to the sent
// message by its header sequence.
class ZantoMessageResPDU : public ZantoBaseJsonPDU
{
public:
    ZantoMessageResPDU();
};
