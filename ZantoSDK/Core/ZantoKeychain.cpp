/*
 * Stores single values in the platform keychain as JSON. save wraps the value in a one-element
 * array and hands the compact bytes to ZantoPlatform::Keychain, and load parses those bytes and
 * unwraps the element. A nil value turns save into remove, so an item never holds a stored null.
 */
#include "Core/ZantoKeychain.h"

#include "Core/ZantoLog.h"
#include "Platform/Keychain.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonValue>

using namespace Qt::Literals::StringLiterals;

namespace {

bool isNil(const QVariant &value)
{
    // An empty but non-null QString is not nil and is stored; only a null string, a null variant
    // or an invalid one removes the item.
    if (!value.isValid() || value.isNull())
        return true;
    if (value.typeId() == QMetaType::QString)
        return value.toString().isNull();
    return false;
}

} // namespace

QVariant ZantoKeychain::load(const QString &item)
{
    const std::optional<QByteArray> data = ZantoPlatform::Keychain::load(item);
    if (!data)
        return QVariant();
    // One-element array: JSON needs a container at the top.
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(*data, &error);
    // Anything but a single-element array, data in another layout included, is logged and read as
    // absent.
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1) {
        const QString reason = error.error != QJsonParseError::NoError ? error.errorString()
                                                                        : u"unexpected layout"_s;
        ZLOG_WARN(u"Unarchive of %1 failed: %2"_s.arg(item, reason));
        return QVariant();
    }
    return doc.array().at(0).toVariant();
}

bool ZantoKeychain::save(const QString &item, const QVariant &value)
{
    if (isNil(value))
        return remove(item);
    const QJsonValue json = QJsonValue::fromVariant(value);
    if (json.isUndefined()) {
        ZLOG_WARN(u"keychain item %1: value cannot be archived"_s.arg(item));
        return false;
    }
    const QByteArray data = QJsonDocument(QJsonArray{json}).toJson(QJsonDocument::Compact);
    // The platform replaces any item of that name (delete, then add).
    return ZantoPlatform::Keychain::save(item, data);
}

bool ZantoKeychain::remove(const QString &item)
{
    return ZantoPlatform::Keychain::remove(item);
}
