#pragma once

#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <optional>

// One address-book entry of a platform user as the profile shows it.
struct ZantoAddressData
{
    QString userId; // the own platform user id
    qint64 itemType = 0;
    QString itemId;
    QString parentId;
    QString itemName;
    QString iconUrl;
    qint64 displayOrder = 0;
    qint64 addressType = 0;
    QString addressTypeName;
    QString userTag;
    qint64 personNum = 0;
    QString ownedListJson; // the entry's "ownedBook" object as JSON text
    QString expandData;    // the whole entry as JSON text

    // An entry of the "addressBooks" reply; nullopt for what is no object.
    static std::optional<ZantoAddressData> fromEntry(const QVariant &entry, const QString &userId);
    // The fields the profile reads of "ownedBook": "name", "userName",
    // "userTag" (empty when missing or not an object).
    QVariantMap ownedBook() const;
};
