/*
 * Collects the first 1000 log messages into one static list for fuzz targets, with empty prefixes
 * and logging always on.
 */
#include "FuzzLogCapture.h"

#include "Core/ZantoLog.h"

QStringList &FuzzLogCapture::lines()
{
    static QStringList kept;
    return kept;
}

void handleLogs(const QString &message, bool)
{
    QStringList &kept = FuzzLogCapture::lines();
    if (kept.size() < 1000)
        kept.append(message);
}

QString zantoLogPrefix(const char *, int, const char *)
{
    return QString();
}

bool zantoLogEnabled()
{
    return true;
}
