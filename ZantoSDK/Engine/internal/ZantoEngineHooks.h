#pragma once

#include <QtCore/QString>

// The few outside values the protocol classes read, gathered in one place.
namespace ZantoEngineHooks {

// The shared entry-lookup constant 1..4 (a setting; never logged).
QString authidKey(int index);

// The last message server as "host:port"; empty when unknown.
QString cachedRealServer();
void setCachedRealServer(const QString &hostAndPort);

// Posts ZantoSocketStateChangeNotification with the number as its object:
// 0 when a connection attempt starts, 1 after a successful login answer.
void postSocketStateChange(int state);

} // namespace ZantoEngineHooks
