#pragma once

#include "Core/ZantoChannelRecords.h"

#include <QtCore/QMap>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <functional>
#include <optional>

// Host identifiers to platform identifiers and back, through the open API.
// Every answer is remembered in the settings per open-API base URL, so a
// mapping is asked of the server once. Cache keys join their parts with a
// separator no identifier can hold, so two mappings never share a key.
//
// The session service forwards its four mapping calls here. Completions run
// on the GUI thread exactly once: at once on a cache hit, else when the
// server answered.
class ZantoIdentifierMapping
{
public:
    using QevIdComplete = std::function<void(const QString &qevId)>;
    using AppGroupComplete = std::function<void(const QString &appGroupId, qint64 appGroupType)>;
    using UsersComplete = std::function<void(const std::optional<QMap<QString, ZantoQEVUserData>> &users)>;
    // Why a request found no id, just before its completion: the failed
    // request's result, or (`answered`) the platform's answer without an id.
    using Failed = std::function<void(const QVariantMap &result, bool answered)>;

    // With the session's map type and no toast.
    static void getQevUserIdByAppUserId(const QString &appUserId, QevIdComplete complete);
    static void getQevUserIdByAppUserId(const QString &mapType, const QString &appUserId, bool toast,
                                        QevIdComplete complete, Failed failed = {});
    // nullopt for an empty set; otherwise the platform-user lookup's answer.
    static void getAppUserIdsByQevUserIds(const QSet<QString> &qevUserIds, UsersComplete complete);
    static void getAppGroupIdByQevGroupId(const QString &qevGroupId, AppGroupComplete complete);
    static void getQevGroupIdByAppGroupId(const QString &mapType, const QString &appGroupId, qint64 appGroupType,
                                          QevIdComplete complete, Failed failed = {});

    // The settings keys of the three caches.
    static QString userCacheKey(const QString &mapType, const QString &appUserId);
    static QString appGroupCacheKey(const QString &qevGroupId);
    static QString qevGroupCacheKey(const QString &mapType, const QString &appGroupId, qint64 appGroupType);

    // Unit separator: never part of an identifier, a URL or a map type.
    static constexpr char16_t kSeparator = u'\x1f';
};
