/*
 * Picks the path a chat message record shows its attachment from.
 */
#include "Core/ZantoMessageRecords.h"

QString ZantoChatMsgData::getLocalOrServerPath(const QString &path) const
{
    return localPath.isNull() ? path : localPath;
}
