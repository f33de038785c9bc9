#pragma once

#include <QtCore/QLatin1StringView>

// Names of the notifications the platform API calls post.
inline constexpr QLatin1StringView ZantoChannelChangedNotification{"ZantoChannelChangedNotification"};
inline constexpr QLatin1StringView ZantoChatListChangedNotification{"ZantoChatListChangedNotification"};
inline constexpr QLatin1StringView ZantoChatChangedNotification{"ZantoChatChangedNotification"};
