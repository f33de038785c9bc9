#pragma once

#include "Engine/ZantoBaseJsonPDU.h"

// An outgoing chat message (command 0x20001). Its sequence is the id of the
// message it carries.
class ZantoSocketJsonPDU : public ZantoBaseJsonPDU
{
public:
    ZantoSocketJsonPDU();
};
