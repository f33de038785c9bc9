#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

namespace ZantoPlatform {

// The component's small persistent values: one JSON object in a file under
// the data root, rewritten atomically on every change. Keys are taken as they
// are ("/" included). Values are what JSON holds: text, numbers, Booleans,
// lists and maps. Safe from any thread.
//
// The file follows the data root: when the root changes, the next call reads
// the file of the new root. A file that cannot be read or parsed is moved
// aside (and logged) before anything new is written, never overwritten.
class UserDefaults
{
public:
    static QString fileName(); // "ZantoUserDefaults.json"
    static QString filePath(); // under the current data root

    // Invalid QVariant when absent. Integral numbers come back as qint64.
    static QVariant value(const QString &key);
    // An invalid QVariant or a null text removes the key. Written at once;
    // false when the file could not be written (the value is kept in memory).
    static bool setValue(const QString &key, const QVariant &value);
    static bool remove(const QString &key);
    static bool contains(const QString &key);
    static QStringList keys();

    // Forgets what is in memory; the next call reads the file again.
    static void reload();
};

} // namespace ZantoPlatform
