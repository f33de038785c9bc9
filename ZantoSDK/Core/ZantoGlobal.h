#pragma once

#include <QtCore/qglobal.h>

// Every layer is built with hidden visibility; only what a host may use is
// exported from the shared library.
#define ZANTOSDK_EXPORT Q_DECL_EXPORT

#define ZANTOSDK_VERSION_STRING "1.0.0"
