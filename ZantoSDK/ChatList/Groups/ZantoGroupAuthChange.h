#pragma once

#include "Core/ZantoGroupAuthConfig.h"

#include <QtCore/QString>

#include <optional>

namespace ZantoPlatform {
struct Notification;
}

// What a rights notification of a group carries: {"groupId", "groupAuth"}.
// "groupAuth" is read as a ZantoGroupAuthConfig or as a rights dictionary.
struct ZantoGroupAuthChange
{
    QString groupId;
    ZantoGroupAuthConfig groupAuth;

    static QString notificationName(); // "ZantoGroupAuthChangedNotification"
    // nullopt (with a log line) when the object is not such a dictionary.
    static std::optional<ZantoGroupAuthChange> fromNotification(const ZantoPlatform::Notification &notification);
};
