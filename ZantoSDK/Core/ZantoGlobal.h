#pragma once

#include <QtCore/qglobal.h>

// Every layer is built with hidden visibility; only what a host may use is
// exported from the shared library. The version is in <ZantoSDK/ZantoSDKVersion.h>.
#define ZANTOSDK_EXPORT Q_DECL_EXPORT
