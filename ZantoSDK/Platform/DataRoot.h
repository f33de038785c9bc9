#pragma once

#include "Core/ZantoGlobal.h"

#include <QtCore/QString>

namespace ZantoPlatform {

// The one directory that holds what a phone application keeps in its
// Documents folder: the database, "sdkLogs", the per-user folders and the
// settings file. Order of precedence: setPath(), $ZANTO_DATA_ROOT, the
// application's data location. Safe to read from any thread.
class ZANTOSDK_EXPORT DataRoot
{
public:
    static QString path();            // absolute, no trailing "/", created when missing
    static void setPath(const QString &path);
};

} // namespace ZantoPlatform
