#pragma once

#include <QtCore/QLatin1StringView>

// Names of the notifications the session service and the facade post (the
// conversation ones, ZantoChatChangedNotification and
// ZantoChatListChangedNotification, are in Network/ZantoNetworkNotifications.h).
inline constexpr QLatin1StringView ZantoUserLoginRespNotification{"ZantoUserLoginRespNotification"};
// The session ended: the server quit it (a kick-out among others), a
// refused login, the host's logout. The component's screens close.
inline constexpr QLatin1StringView ZantoUserQuitNotification{"ZantoUserQuitNotification"};
// The connection of a logged-in session dropped ({"return": 0, "message":
// "连接断开"}); the socket client reconnects by itself. Screens stay open and
// show the connection's state until ZantoSocketStateChangeNotification 1.
inline constexpr QLatin1StringView ZantoConnectionLostNotification{"ZantoConnectionLostNotification"};
// The host logged out, or logs in as another user (object: the platform
// user id that leaves): the screens let go of that user's data.
inline constexpr QLatin1StringView ZantoUserLogoutNotification{"ZantoUserLogoutNotification"};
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
