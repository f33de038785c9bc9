// The shared library is assembled from the layer libraries; this unit only
// gives the target a source of its own.
#include "Core/ZantoGlobal.h"

extern "C" ZANTOSDK_EXPORT const char *zantoSDKVersion()
{
    return ZANTOSDK_VERSION_STRING;
}
