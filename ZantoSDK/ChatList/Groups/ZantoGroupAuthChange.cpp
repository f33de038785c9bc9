/*
 * Turns a group-rights notification into a ZantoGroupAuthChange. The notification's object must be
 * a dictionary, and its "groupAuth" is taken either as a ready ZantoGroupAuthConfig or built from
 * a rights dictionary. Any other shape is logged and dropped as nullopt.
 */
#include "ChatList/Groups/ZantoGroupAuthChange.h"

#include "Core/ZantoLog.h"
#include "Engine/ZantoEngineNotifications.h"
#include "Platform/NotificationCenter.h"

#include <QtCore/QVariantMap>

using namespace Qt::Literals::StringLiterals;

QString ZantoGroupAuthChange::notificationName()
{
    return ZantoGroupAuthChangedNotification;
}

std::optional<ZantoGroupAuthChange> ZantoGroupAuthChange::fromNotification(
    const ZantoPlatform::Notification &notification)
{
    if (notification.object.metaType() != QMetaType::fromType<QVariantMap>()) {
        ZLOG_WARN(u"rights notification without a dictionary dropped"_s);
        return std::nullopt;
    }
    const QVariantMap object = notification.object.toMap();
    const QVariant auth = object.value(u"groupAuth"_s);
    ZantoGroupAuthChange change;
    // A missing "groupId" reads as an empty string, and the change is still returned when the
    // rights are present.
    change.groupId = object.value(u"groupId"_s).toString();
    if (auth.metaType() == QMetaType::fromType<ZantoGroupAuthConfig>()) {
        change.groupAuth = auth.value<ZantoGroupAuthConfig>();
    } else if (auth.metaType() == QMetaType::fromType<QVariantMap>()) {
        change.groupAuth = ZantoGroupAuthConfig::fromRights(auth.toMap());
    } else {
        ZLOG_WARN(u"rights notification for group %1 without rights dropped"_s.arg(change.groupId));
        return std::nullopt;
    }
    return change;
}
