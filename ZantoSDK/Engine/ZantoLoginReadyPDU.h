#pragma once

#include "Engine/ZantoBaseJsonPDU.h"

// Sent once after each successful login (command 5121): {"ver", "sId"}.
class ZantoLoginReadyPDU : public ZantoBaseJsonPDU
{
public:
    ZantoLoginReadyPDU();
};
