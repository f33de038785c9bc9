/*
 * Only fixes the command; encoding comes from the JSON unit base.
 */
#include "Engine/ZantoLoginReadyPDU.h"

ZantoLoginReadyPDU::ZantoLoginReadyPDU()
{
    setM_Cmd(ZantoTesvoCommandLoginReady);
}
