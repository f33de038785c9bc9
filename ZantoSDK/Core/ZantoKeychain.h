#pragma once

#include <QtCore/QString>
#include <QtCore/QVariant>

// Keychain items holding one value each (text, number or dictionary),
// stored as JSON in the platform keychain (see ZantoPlatform::Keychain for
// where that lives on this machine).
class ZantoKeychain
{
public:
    // Invalid QVariant when there is no item or its data cannot be read back
    // (logged as "Unarchive of <item> failed: <reason>").
    static QVariant load(const QString &item);
    // Replaces the item; a nil value removes it.
    static bool save(const QString &item, const QVariant &value);
    static bool remove(const QString &item);
};
