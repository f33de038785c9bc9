/*
 * Turns one entry of an address-book reply into a ZantoAddressData: text fields are coerced from
 * strings or numbers, the "ownedBook" object and the whole entry are kept as compact JSON text,
 * and ownedBook() parses that text back into a map when the profile reads it.
 */
#include "Pages/ZantoAddressData.h"

#include "Core/ZantoValueCoerce.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

namespace {

// Text fields take strings and numbers; an object or array there is no text.
QString text(const QVariant &value)
{
    if (value.typeId() == QMetaType::QVariantMap || value.typeId() == QMetaType::QVariantList)
        return QString();
    return ZantoValueCoerce::toText(value);
}

QString json(const QVariantMap &map)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact));
}

} // namespace

std::optional<ZantoAddressData> ZantoAddressData::fromEntry(const QVariant &entry, const QString &userId)
{
    // Any entry that is not a map yields nullopt rather than an empty record.
    if (entry.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = entry.toMap();
    ZantoAddressData data;
    data.userId = userId;
    data.itemId = text(map.value(QStringLiteral("bookId")));
    data.itemName = text(map.value(QStringLiteral("addressName")));
    data.iconUrl = text(map.value(QStringLiteral("iconUrl")));
    data.addressType = ZantoValueCoerce::toInteger(map.value(QStringLiteral("addressType")));
    data.addressTypeName = text(map.value(QStringLiteral("addressTypeName")));
    const QVariant owned = map.value(QStringLiteral("ownedBook"));
    // When "ownedBook" is missing or not an object, displayOrder stays 0 and ownedListJson stays
    // empty.
    if (owned.typeId() == QMetaType::QVariantMap) {
        data.displayOrder = ZantoValueCoerce::toInteger(owned.toMap().value(QStringLiteral("displayOrder")));
        data.ownedListJson = json(owned.toMap());
    }
    data.expandData = json(map);
    return data;
}

QVariantMap ZantoAddressData::ownedBook() const
{
    // Empty text skips parsing and gives an empty map.
    if (ownedListJson.isEmpty())
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(ownedListJson.toUtf8());
    // Text that does not parse as a JSON object also gives an empty map.
    return doc.isObject() ? doc.object().toVariantMap() : QVariantMap();
}
