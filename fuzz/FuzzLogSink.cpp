// The fuzz targets link the protocol code without the log sink: log lines
// are dropped here.

#include "Core/ZantoLog.h"

void handleLogs(const QString &, bool)
{
}

QString zantoLogPrefix(const char *, int, const char *)
{
    return QString();
}

bool zantoLogEnabled()
{
    return false;
}
