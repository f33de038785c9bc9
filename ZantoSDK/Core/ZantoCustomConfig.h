#pragma once

#include <ZantoSDK/ZantoGlobal.h>

#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>
#include <QtGui/QFont>
#include <QtGui/QImage>

#include <optional>

// The host's display and behaviour options. Create one, set only the options
// to change, and hand it to ZantoSDKAPI::setDefaultConfig() after the
// component initialised; the component copies what is set and keeps no
// reference. An option left unset (0, false, null, an empty optional or the
// zero size) keeps the component's default; nothing can be set back to 0,
// false or null this way.
struct ZANTOSDK_EXPORT ZantoCustomConfig
{
    // Avatar of a user without one: 2 = the name on a coloured disc,
    // 3 = customDefaultAvatar, other values = the built-in picture.
    qint64 showType = 0;
    // Copied only together with showType 3.
    QImage customDefaultAvatar;
    // Disc colours "#RRGGBB", one picked at random per avatar; an empty list
    // gives a clear disc.
    std::optional<QStringList> colorArray;
    // Extra header fields (name -> value text) for the component's web pages.
    std::optional<QVariantMap> webviewHeadParams;
    // User agent of the web pages, joined with the web view's own by
    // joinedType: 1 = custom first, 2 = custom last, other = custom alone.
    // joinedType is copied only together with a user agent.
    QString webviewUserAgent;
    qint64 joinedType = 0;
    // Back button of a conversation: 2 = leave the conversation, other =
    // return to the conversation list.
    qint64 loadType = 0;
    // Empty-list prompt: picture (its own size unless emptyImageSize is set),
    // text, font and vertical offset.
    QImage emptyImage;
    QSizeF emptyImageSize{0, 0};
    QString emptyTitle;
    std::optional<QFont> emptyTitleFont;
    double emptyOffsetY = 0;
    // Offer a group conversation in a one-to-one conversation's settings
    // (only while addGroupMemberType is 0).
    bool allowCreatGroupChat = false;
    // 0 = adding members and showing profiles go to the host's
    // innerActionClick(); other = the component's own profile screen.
    qint64 addGroupMemberType = 0;
};
