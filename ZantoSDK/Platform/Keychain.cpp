/*
 * Keeps small secrets by item name in one of two stores, picked once per process by probing the
 * session bus for a Secret Service. Every public call first refuses bad names through validItem,
 * then asks backendNow() which store is active, probing and caching the result under the shared
 * State mutex. With the Secret Service, items are base64 text tagged with service, account and the
 * current data root. Otherwise the device id goes to a 0600 file under the data root and every
 * other item to an in-memory map. Failed Secret Service reads and writes drop through to that
 * fallback store.
 */
#include "Platform/Keychain.h"

#include "Platform/DataRoot.h"
#include "Platform/PlatformLog.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#ifdef ZANTO_HAVE_LIBSECRET
// GLib's headers use "signals" as a name; Qt defines it as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")
#endif

namespace ZantoPlatform {

namespace {

using namespace Qt::Literals::StringLiterals;

// Process-wide state; the mutex guards all three fields.
struct State
{
    QMutex mutex;
    // Set by setBackend(); anything but Auto skips probing.
    Keychain::Backend pinned = Keychain::Backend::Auto;
    // The cached probe result for Auto; empty until the first backendNow() and again after
    // setBackend().
    std::optional<Keychain::Backend> probed;
    // Fallback items kept in memory, per data root.
    QHash<QString, QByteArray> memory;
};

State &state()
{
    static State s;
    return s;
}

// The root prefix keeps items of different data roots apart, so after setPath() the earlier
// in-memory items are no longer found.
QString memoryKey(const QString &item)
{
    return DataRoot::path() + QChar(u'\0') + item;
}

// A device id is a short text; anything much larger is not one.
constexpr qint64 kMaxDeviceIdBytes = 4096;

QString deviceIdFile()
{
    return DataRoot::path() + u"/Keychain/IDFV"_s;
}

#ifdef ZANTO_HAVE_LIBSECRET

// The "root" attribute ties each stored secret to the data root path, as the in-memory key does;
// the null-named entry ends the attribute list.
const SecretSchema *schema()
{
    static const SecretSchema s = {
        "org.zanto.ZantoSDK.Item",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"root", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

// Asks the bus, with a short timeout, whether a Secret Service runs or can be
// started; libsecret itself would wait for the bus's long default timeout.
bool secretServiceAnswers()
{
    // With no session bus address there is no bus to ask, so this returns without trying to
    // connect.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return false;
    GError *error = nullptr;
    GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        if (error)
            g_error_free(error);
        return false;
    }
    bool found = false;
    // First check: is the Secret Service name owned right now? Timeout 1000 ms.
    GVariant *reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
        1000, nullptr, &error);
    if (reply) {
        gboolean owned = FALSE;
        g_variant_get(reply, "(b)", &owned);
        found = owned;
        g_variant_unref(reply);
    } else if (error) {
        g_error_free(error);
        error = nullptr;
    }
    if (!found) {
        // Second check, only when the name is not owned: can the bus start it on demand? Together
        // both checks can take about two seconds.
        reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 1000,
            nullptr, &error);
        if (reply) {
            GVariantIter *iter = nullptr;
            const gchar *name = nullptr;
            g_variant_get(reply, "(as)", &iter);
            while (g_variant_iter_loop(iter, "&s", &name)) {
                if (qstrcmp(name, "org.freedesktop.secrets") == 0)
                    found = true;
            }
            g_variant_iter_free(iter);
            g_variant_unref(reply);
        } else if (error) {
            g_error_free(error);
        }
    }
    g_object_unref(bus);
    return found;
}

// Frees `error` and returns its message; empty for a null error.
QString takeError(GError *error)
{
    if (!error)
        return QString();
    const QString text = QString::fromUtf8(error->message);
    g_error_free(error);
    return text;
}

// `ok` is false only when the lookup itself failed, so load() falls back to the fallback store. A
// missing item gives nullopt with `ok` true.
std::optional<QByteArray> secretLoad(const QString &item, bool *ok)
{
    const QByteArray name = item.toUtf8();
    const QByteArray root = DataRoot::path().toUtf8();
    GError *error = nullptr;
    gchar *secret = secret_password_lookup_sync(schema(), nullptr, &error, "service", name.constData(),
                                                "account", name.constData(), "root", root.constData(),
                                                nullptr);
    if (error) {
        *ok = false;
        ZPLOG_WARN(u"keychain lookup of %1 failed: %2"_s.arg(item, takeError(error)));
        return std::nullopt;
    }
    *ok = true;
    if (!secret)
        return std::nullopt;
    // Items are stored as base64 text because the password API holds strings; this undoes
    // secretSave's encoding.
    const QByteArray data = QByteArray::fromBase64(QByteArray(secret));
    secret_password_free(secret);
    return data;
}

bool secretSave(const QString &item, const QByteArray &data)
{
    const QByteArray name = item.toUtf8();
    const QByteArray root = DataRoot::path().toUtf8();
    const QByteArray label = "ZantoSDK " + name;
    GError *error = nullptr;
    const gboolean stored = secret_password_store_sync(
        schema(), SECRET_COLLECTION_DEFAULT, label.constData(), data.toBase64().constData(), nullptr,
        &error, "service", name.constData(), "account", name.constData(), "root", root.constData(),
        nullptr);
    if (!stored || error) {
        ZPLOG_WARN(u"keychain store of %1 failed: %2"_s.arg(item, takeError(error)));
        return false;
    }
    return true;
}

bool secretRemove(const QString &item)
{
    const QByteArray name = item.toUtf8();
    const QByteArray root = DataRoot::path().toUtf8();
    GError *error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "service", name.constData(), "account",
                               name.constData(), "root", root.constData(), nullptr);
    if (error) {
        ZPLOG_WARN(u"keychain removal of %1 failed: %2"_s.arg(item, takeError(error)));
        return false;
    }
    return true;
}

#endif // ZANTO_HAVE_LIBSECRET

Keychain::Backend backendNow()
{
    State &s = state();
    // The probe runs with the mutex held, so concurrent callers wait for it instead of probing
    // twice.
    QMutexLocker lock(&s.mutex);
    if (s.pinned != Keychain::Backend::Auto)
        return s.pinned;
    if (!s.probed) {
#ifdef ZANTO_HAVE_LIBSECRET
        s.probed = secretServiceAnswers() ? Keychain::Backend::SecretService : Keychain::Backend::Fallback;
#else
        s.probed = Keychain::Backend::Fallback;
#endif
    }
    return *s.probed;
}

std::optional<QByteArray> fallbackLoad(const QString &item)
{
    // Only the device id outlives the process in fallback mode; every other item lives in
    // `memory`.
    if (item == Keychain::deviceIdItem()) {
        // Never through a link, never waiting for a pipe: anything but a
        // plain file is no device id, and the next save replaces it.
        const QString path = deviceIdFile();
        QByteArray bytes;
        // readPrivateFile never follows a link or waits for a pipe; every outcome but Read counts
        // as no stored id.
        switch (DataRoot::readPrivateFile(path, &bytes, kMaxDeviceIdBytes)) {
        case DataRoot::ReadResult::Read:
            return bytes;
        case DataRoot::ReadResult::Missing:
            return std::nullopt;
        case DataRoot::ReadResult::NotPlain:
            ZPLOG_WARN(u"device id file %1 is not a plain file (a link or a pipe); not read, replaced at the next save"_s
                           .arg(path));
            return std::nullopt;
        case DataRoot::ReadResult::TooLarge:
            ZPLOG_WARN(u"device id file %1 is too large; not read"_s.arg(path));
            return std::nullopt;
        case DataRoot::ReadResult::Failed:
            ZPLOG_WARN(u"device id file %1 cannot be read: %2"_s.arg(path, QString::fromLocal8Bit(std::strerror(errno))));
            return std::nullopt;
        }
        return std::nullopt;
    }
    State &s = state();
    QMutexLocker lock(&s.mutex);
    const auto it = s.memory.constFind(memoryKey(item));
    if (it == s.memory.constEnd())
        return std::nullopt;
    return *it;
}

bool fallbackSave(const QString &item, const QByteArray &data)
{
    if (item == Keychain::deviceIdItem()) {
        const QString path = deviceIdFile();
        // The file's folder, "<root>/Keychain", is made 0700 before writing.
        const QString dir = path.left(path.lastIndexOf(u'/'));
        if (!DataRoot::makePrivateDirectory(dir)) {
            ZPLOG_WARN(u"cannot create %1"_s.arg(dir));
            return false;
        }
        // Replaces a link or a pipe in its place, never writes through it.
        if (!DataRoot::writePrivateFile(path, data)) {
            ZPLOG_WARN(u"device id file %1 cannot be written: %2"_s.arg(path, QString::fromLocal8Bit(std::strerror(errno))));
            return false;
        }
        return true;
    }
    State &s = state();
    QMutexLocker lock(&s.mutex);
    s.memory.insert(memoryKey(item), data);
    return true;
}

bool fallbackRemove(const QString &item)
{
    if (item == Keychain::deviceIdItem()) {
        // The name goes, a link's target stays; a folder that is a link is
        // not ours, and nothing is removed through it.
        const QString path = deviceIdFile();
        // lstat, not stat, so a link in the folder's place is seen as a link and not as its
        // target.
        struct stat folder {};
        const QByteArray folderName = QFile::encodeName(path.left(path.lastIndexOf(u'/')));
        // No folder means no file: success when it is simply missing.
        if (::lstat(folderName.constData(), &folder) != 0)
            return errno == ENOENT;
        // Something that is not a real folder, such as a link, is left alone and nothing is
        // unlinked through it; this still counts as success.
        if (!S_ISDIR(folder.st_mode))
            return true;
        // unlink removes the name only; if the file is a link, its target stays. A file already
        // gone counts as removed.
        return ::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT;
    }
    State &s = state();
    QMutexLocker lock(&s.mutex);
    s.memory.remove(memoryKey(item));
    return true;
}

// Logs under the caller's function and line. A NUL in a name would blur the NUL-separated
// in-memory key.
bool validItem(const QString &item, const char *function, int line)
{
    if (item.isEmpty() || item.contains(QChar(u'\0'))) {
        platformLog(function, line, "WARN", u"keychain item name is empty or holds NUL; refused"_s);
        return false;
    }
    return true;
}

} // namespace

QString Keychain::deviceIdItem()
{
    return u"IDFV"_s;
}

std::optional<QByteArray> Keychain::load(const QString &item)
{
    if (!validItem(item, Q_FUNC_INFO, __LINE__))
        return std::nullopt;
#ifdef ZANTO_HAVE_LIBSECRET
    // A lookup error falls through to the fallback store. A clean miss returns nullopt without
    // checking it.
    if (backendNow() == Backend::SecretService) {
        bool ok = false;
        auto data = secretLoad(item, &ok);
        if (ok)
            return data;
    }
#endif
    return fallbackLoad(item);
}

bool Keychain::save(const QString &item, const QByteArray &data)
{
    if (!validItem(item, Q_FUNC_INFO, __LINE__))
        return false;
#ifdef ZANTO_HAVE_LIBSECRET
    // When the Secret Service refuses the item, it is kept in the fallback store instead of being
    // lost.
    if (backendNow() == Backend::SecretService && secretSave(item, data))
        return true;
#endif
    return fallbackSave(item, data);
}

bool Keychain::remove(const QString &item)
{
    if (!validItem(item, Q_FUNC_INFO, __LINE__))
        return false;
    // The fallback store is cleared every time, because a failed secret save may have put the item
    // there. Both removals must succeed for true.
    bool ok = fallbackRemove(item);
#ifdef ZANTO_HAVE_LIBSECRET
    if (backendNow() == Backend::SecretService)
        ok = secretRemove(item) && ok;
#endif
    return ok;
}

Keychain::Backend Keychain::activeBackend()
{
    // May run the bus probe when the backend is Auto and not probed yet.
    return backendNow();
}

void Keychain::setBackend(Backend backend)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    s.pinned = backend;
    // Clearing the cache makes a later Auto probe the bus again.
    s.probed.reset();
}

} // namespace ZantoPlatform
