#pragma once

#include <QtCore/QLatin1StringView>

// Names of the notifications the session service and the facade post (the
// conversation ones, ZantoChatChangedNotification and
// ZantoChatListChangedNotification, are in Network/ZantoNetworkNotifications.h).
inline constexpr QLatin1StringView ZantoUserLoginRespNotification{"ZantoUserLoginRespNotification"};
inline constexpr QLatin1StringView ZantoUserQuitNotification{"ZantoUserQuitNotification"};
inline constexpr QLatin1StringView ZantoNetworkChangedNotification{"ZantoNetworkChangedNotification"};
inline constexpr QLatin1StringView ZantoFromReceiveMessageNotification{"ZantoFromReceiveMessageNotification"};
inline constexpr QLatin1StringView ZantoIndexSessionChangedNotification{"ZantoIndexSessionChangedNotification"};
inline constexpr QLatin1StringView ZantoReceiveAssistantNotification{"ZantoReceiveAssistantNotification"};
inline constexpr QLatin1StringView ZantoGroupInfoChangedNotification{"ZantoGroupInfoChangedNotification"};
inline constexpr QLatin1StringView ZantoGroupMemberChangedNotification{"ZantoGroupMemberChangedNotification"};
inline constexpr QLatin1StringView ZantoReceiveGroupForbiddenNotification{"ZantoReceiveGroupForbiddenNotification"};
inline constexpr QLatin1StringView ZantoDidEnterBackgroundNotification{"ZantoDidEnterBackgroundNotification"};
inline constexpr QLatin1StringView ZantoSocketStateChangeNotification{"ZantoSocketStateChangeNotification"};
// Posted by the conversation screen after a rights reload: {"groupId", "groupAuth" (ZantoGroupAuthConfig)}.
inline constexpr QLatin1StringView ZantoGroupAuthChangedNotification{"ZantoGroupAuthChangedNotification"};
// Posted by the rich text and the conversation screen, handled here.
inline constexpr QLatin1StringView ZantoClickLinkNotificationName{"ZantoClickLinkNotification"};
