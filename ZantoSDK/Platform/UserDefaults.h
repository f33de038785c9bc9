#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

namespace ZantoPlatform {

// The component's small persistent values: one JSON object in a file under
// the data root. Keys are taken as they are ("/" included). Values are what
// JSON holds: text, numbers, Booleans, lists and maps. Safe from any thread.
//
// A change is in memory at once (every later read sees it) and reaches the
// file behind the caller, on a writer thread of its own: the file is
// rewritten atomically (a new file, synced, renamed over the old one) with
// the newest state, so changes made meanwhile go in one write. What is not
// written yet is written before the root changes, by flush() and reload(),
// and at exit.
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
    // An invalid QVariant or a null text removes the key. The file is
    // written behind the call (a failure is logged; the value stays in
    // memory and the next change writes it again); false when the value is
    // not JSON or the file must not be overwritten (a bad file that could
    // not be moved aside): the value is then kept in memory only.
    static bool setValue(const QString &key, const QVariant &value);
    static bool remove(const QString &key);
    static bool contains(const QString &key);
    static QStringList keys();

    // Waits until every change made so far is in the file.
    static void flush();
    // Writes what is pending, then forgets what is in memory; the next call
    // reads the file again.
    static void reload();
};

} // namespace ZantoPlatform
