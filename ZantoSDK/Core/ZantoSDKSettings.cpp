/*
 * Resolves the host settings. Each string setting is looked up first in a table of explicit values
 * under a read-write lock, then in its environment variable, then in a fixed development default,
 * every step on every call, so a later change to the environment is seen. The two size limits skip
 * the table and live in atomics, which lets the log writer read them without locking.
 * builtInSecrets compares each secret's resolved value with its default to report the ones not yet
 * replaced, and reset empties the table and both sizes. The data root is passed through to the
 * platform's data-root store.
 */
#include "Core/ZantoSDKSettings.h"

#include "Platform/DataRoot.h"

#include <QtCore/QHash>
#include <QtCore/QReadLocker>
#include <QtCore/QReadWriteLock>
#include <QtCore/QWriteLocker>

#include <atomic>

using namespace Qt::Literals::StringLiterals;

namespace {

// Authid1 to Authid4 must stay consecutive: authidKey and setAuthidKey reach them by adding index
// - 1 to Authid1.
enum class Item { DevOpenAPI, TestOpenAPI, SignKey, Authid1, Authid2, Authid3, Authid4, DesKey };

struct Definition
{
    const char *env;
    QString fallback;
};

// Development defaults, identical to tools/localplatform/platformstate.py.
Definition definition(Item item)
{
    switch (item) {
    case Item::DevOpenAPI:
        return {"ZANTO_DEV_OPEN_API", u"http://127.0.0.1:8080"_s};
    case Item::TestOpenAPI:
        return {"ZANTO_TEST_OPEN_API", u"http://127.0.0.1:8081"_s};
    case Item::SignKey:
        return {"ZANTO_SIGN_KEY", u"ZantoDevSigningKey0000025"_s};
    case Item::Authid1:
        return {"ZANTO_AUTHID_KEY1", u"zantoauth1"_s};
    case Item::Authid2:
        return {"ZANTO_AUTHID_KEY2", u"zantoauth2"_s};
    case Item::Authid3:
        return {"ZANTO_AUTHID_KEY3", u"zantoauth3"_s};
    case Item::Authid4:
        return {"ZANTO_AUTHID_KEY4", u"zantoauth4"_s};
    case Item::DesKey:
        return {"ZANTO_DES_KEY", u"ZantoDesKey00016"_s};
    }
    // Reached only by a value outside the enumeration, giving no variable name and a null default.
    return {"", QString()};
}

struct Store
{
    QReadWriteLock lock;
    // Keyed by the Item's int value; it never holds an empty text, since set removes the key
    // instead.
    QHash<int, QString> explicitValues;
};

constexpr qint64 kDefaultLogMaxBytes = 64LL * 1024 * 1024;
constexpr qint64 kDefaultStoreCacheBytes = 32LL * 1024 * 1024;

// Read by the log writer on every write, without the store's lock.
std::atomic<qint64> g_logMaxBytes{0};
std::atomic<qint64> g_storeCacheBytes{0};

// A size: what was set (positive), else the environment's, else the default.
qint64 size(const std::atomic<qint64> &set, const char *env, qint64 fallback)
{
    // A stored 0 means unset, since the setters store 0 for any value of 0 or less.
    if (const qint64 value = set.load(std::memory_order_relaxed); value > 0)
        return value;
    bool ok = false;
    const qint64 fromEnv = qEnvironmentVariable(env).toLongLong(&ok);
    // A variable that is missing, not a whole number, or 0 or less falls back to the default; e.g.
    // "abc" or "-5" for the log gives 64 MiB.
    return ok && fromEnv > 0 ? fromEnv : fallback;
}

Store &store()
{
    static Store s;
    return s;
}

QString get(Item item)
{
    {
        QReadLocker lock(&store().lock);
        const auto it = store().explicitValues.constFind(static_cast<int>(item));
        // The lock is released before the environment lookup, which reads nothing of the store.
        if (it != store().explicitValues.constEnd())
            return *it;
    }
    const Definition def = definition(item);
    const QString env = qEnvironmentVariable(def.env);
    // An empty variable counts as unset, the same as a missing one.
    return env.isEmpty() ? def.fallback : env;
}

void set(Item item, const QString &value)
{
    QWriteLocker lock(&store().lock);
    // An empty text forgets the value instead of storing it, so the environment and the default
    // apply again.
    if (value.isEmpty())
        store().explicitValues.remove(static_cast<int>(item));
    else
        store().explicitValues.insert(static_cast<int>(item), value);
}

} // namespace

QString ZantoSDKSettings::dataRoot()
{
    return ZantoPlatform::DataRoot::path();
}

void ZantoSDKSettings::setDataRoot(const QString &path)
{
    ZantoPlatform::DataRoot::setPath(path);
}

QString ZantoSDKSettings::devOpenAPI()
{
    return get(Item::DevOpenAPI);
}

void ZantoSDKSettings::setDevOpenAPI(const QString &url)
{
    set(Item::DevOpenAPI, url);
}

QString ZantoSDKSettings::testOpenAPI()
{
    return get(Item::TestOpenAPI);
}

void ZantoSDKSettings::setTestOpenAPI(const QString &url)
{
    set(Item::TestOpenAPI, url);
}

QString ZantoSDKSettings::signKey()
{
    return get(Item::SignKey);
}

void ZantoSDKSettings::setSignKey(const QString &key)
{
    set(Item::SignKey, key);
}

QString ZantoSDKSettings::authidKey(int index)
{
    if (index < 1 || index > 4)
        return QString();
    // E.g. index 3 gives Authid1 + 2, that is Authid3.
    return get(static_cast<Item>(static_cast<int>(Item::Authid1) + index - 1));
}

void ZantoSDKSettings::setAuthidKey(int index, const QString &key)
{
    if (index < 1 || index > 4)
        return;
    set(static_cast<Item>(static_cast<int>(Item::Authid1) + index - 1), key);
}

QString ZantoSDKSettings::desKey()
{
    return get(Item::DesKey);
}

void ZantoSDKSettings::setDesKey(const QString &key)
{
    set(Item::DesKey, key);
}

QStringList ZantoSDKSettings::builtInSecrets()
{
    const std::pair<Item, QString> secrets[] = {
        {Item::SignKey, u"signKey"_s},       {Item::Authid1, u"authidKey1"_s}, {Item::Authid2, u"authidKey2"_s},
        {Item::Authid3, u"authidKey3"_s},    {Item::Authid4, u"authidKey4"_s}, {Item::DesKey, u"desKey"_s},
    };
    QStringList names;
    for (const auto &[item, name] : secrets) {
        // Compares values, not where they came from: a secret set here or in the environment to
        // exactly its default is still reported.
        if (get(item) == definition(item).fallback)
            names.append(name);
    }
    return names;
}

qint64 ZantoSDKSettings::logMaxBytes()
{
    return size(g_logMaxBytes, "ZANTO_LOG_MAX_BYTES", kDefaultLogMaxBytes);
}

void ZantoSDKSettings::setLogMaxBytes(qint64 bytes)
{
    // Values of 0 or less are stored as 0, which size reads as unset and answers with the
    // environment or the default.
    g_logMaxBytes.store(bytes > 0 ? bytes : 0, std::memory_order_relaxed);
}

qint64 ZantoSDKSettings::storeCacheBytes()
{
    return size(g_storeCacheBytes, "ZANTO_STORE_CACHE_BYTES", kDefaultStoreCacheBytes);
}

void ZantoSDKSettings::setStoreCacheBytes(qint64 bytes)
{
    g_storeCacheBytes.store(bytes > 0 ? bytes : 0, std::memory_order_relaxed);
}

void ZantoSDKSettings::reset()
{
    g_logMaxBytes.store(0, std::memory_order_relaxed);
    g_storeCacheBytes.store(0, std::memory_order_relaxed);
    // The sizes are cleared before the lock is taken; only the table of explicit values needs it.
    QWriteLocker lock(&store().lock);
    store().explicitValues.clear();
}
