#include "Engine/ZantoMessageResPDU.h"

ZantoMessageResPDU::ZantoMessageResPDU()
{
    setM_Cmd(ZantoTesvoCommandMessageResp);
}
