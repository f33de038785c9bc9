/*
 * Routes the protocol classes' reads of the authid key and the cached message server, and their
 * socket-state posts, to the SDK settings, the config store and the notification centre, so those
 * classes touch none of these directly.
 */
#include "Engine/internal/ZantoEngineHooks.h"

#include "Core/ZantoCommonUtil.h"
#include "Core/ZantoConfigUtil.h"
#include "Core/ZantoSDKSettings.h"

#include <QtCore/QVariant>

using namespace Qt::Literals::StringLiterals;

namespace ZantoEngineHooks {

QString authidKey(int index)
{
    return ZantoSDKSettings::authidKey(index);
}

QString cachedRealServer()
{
    return ZantoConfigUtil::getValue(u"ZANTO_CONFIG_REAL_SEAVER_INFO"_s).toString();
}

void setCachedRealServer(const QString &hostAndPort)
{
    // A null string is stored as an empty one, so the key always holds a string.
    ZantoConfigUtil::setValue(u"ZANTO_CONFIG_REAL_SEAVER_INFO"_s, hostAndPort.isNull() ? u""_s : hostAndPort);
}

void postSocketStateChange(int state)
{
    ZantoCommonUtil::postNotificationName(u"ZantoSocketStateChangeNotification"_s, QVariant(state));
}

} // namespace ZantoEngineHooks
