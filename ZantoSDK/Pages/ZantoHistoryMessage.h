#pragma once

#include "Core/ZantoMessageRecords.h"

#include <QtCore/QString>
#include <QtCore/QVariant>

// The messages of a history reply (outside input).
namespace ZantoHistoryMessage {

bool isRemote(const QString &path);
// `path` when it is empty or an http(s) address; else null and a log line.
// Server history only holds uploaded files: anything else would be read as
// a local path.
QString remoteOnly(const QString &path, const QString &msgId, const char *what);
// A message of the history reply; null for what cannot be one. Server paths
// that are no http(s) address are dropped.
ZantoChatMsgDataPtr fromServer(const QVariant &item, bool group, const QString &ownId);

} // namespace ZantoHistoryMessage
