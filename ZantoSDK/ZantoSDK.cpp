// The shared library is assembled from the layer libraries; this unit gives
// the target a source of its own and registers the screens the engine opens.
#include "Routes/ZantoPageRouter.h"

#include <ZantoSDK/ZantoSDKVersion.h>

const char *zantoSDKVersion()
{
    return ZANTOSDK_VERSION_STRING;
}

namespace {

// When the library loads: the engine's page openers, link-tap screens and
// local notifications reach the screen layers from then on. Nothing here
// needs the application object yet.
__attribute__((constructor)) void zantoInstallScreens()
{
    ZantoPageRouter::install();
    ZantoPageRouter::installWebPage();
}

} // namespace
