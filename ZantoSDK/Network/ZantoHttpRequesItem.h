#pragma once

#include <QtCore/QStringList>
#include <QtCore/QVariantList>

#include <memory>
#include <optional>

// One group's mute state. The member screen edits the cached item in place,
// so it travels as a shared pointer.
struct ZantoHttpRequesItem
{
    bool isGroupForbidden = false;
    QStringList forbiddenUserIds; // platform user ids of the muted members

    // Appends the ids; false for a nil list (nothing appended).
    bool addForbiddenUserIds(const std::optional<QStringList> &userIds);
};

using ZantoHttpRequesItemPtr = std::shared_ptr<ZantoHttpRequesItem>;
