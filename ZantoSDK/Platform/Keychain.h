#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <optional>

namespace ZantoPlatform {

// Small secrets and the device id, by item name (service = account = name).
// Backed by the Secret Service (libsecret) when one answers on the session
// bus. Without one, the device id item "IDFV" goes to a file readable by the
// owner only under the data root, and every other item (the upload token)
// is kept in memory only: it is fetched again after a restart.
class Keychain
{
public:
    enum class Backend { Auto, SecretService, Fallback };

    static QString deviceIdItem(); // "IDFV"

    static std::optional<QByteArray> load(const QString &item);
    static bool save(const QString &item, const QByteArray &data);
    static bool remove(const QString &item);

    // The backend in use (probed once when Auto).
    static Backend activeBackend();
    // Tests and hosts without a keyring: pin the backend. Auto probes again.
    static void setBackend(Backend backend);
};

} // namespace ZantoPlatform
