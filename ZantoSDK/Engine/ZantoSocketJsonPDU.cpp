/*
 * Each new unit is stamped with the chat message command.
 */
#include "Engine/ZantoSocketJsonPDU.h"

ZantoSocketJsonPDU::ZantoSocketJsonPDU()
{
    setM_Cmd(ZantoTesvoCommandMessage);
}
