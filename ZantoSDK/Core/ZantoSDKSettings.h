#pragma once

#include <ZantoSDK/ZantoGlobal.h>

#include <QtCore/QString>
#include <QtCore/QStringList>

// Settings a host (or a test) gives before its first call to the component.
// Each value is, in order of precedence: what was set here, the environment
// variable named below, a development default that the local platform
// shares. The secrets are never logged. Safe from any thread.
//
// The secrets' development defaults are public: the development and test
// environments use them, but initSDKEnvRelease does not start while any
// secret still has its default (ZantoSDKErrorCode::InitHostSecretsMissing).
class ZANTOSDK_EXPORT ZantoSDKSettings
{
public:
    // Directory for the database, logs, per-user files and settings
    // ($ZANTO_DATA_ROOT).
    static QString dataRoot();
    static void setDataRoot(const QString &path);

    // Open-API base URLs of the built-in development and test environments
    // ($ZANTO_DEV_OPEN_API, $ZANTO_TEST_OPEN_API).
    static QString devOpenAPI();
    static void setDevOpenAPI(const QString &url);
    static QString testOpenAPI();
    static void setTestOpenAPI(const QString &url);

    // Key of the platform API's request signature ($ZANTO_SIGN_KEY).
    static QString signKey();
    static void setSignKey(const QString &key);

    // The entry server's four lookup constants authid_key1..authid_key4
    // ($ZANTO_AUTHID_KEY1..4). `index` is 1 to 4; other indexes give an
    // empty text and are ignored when set.
    static QString authidKey(int index);
    static void setAuthidKey(int index, const QString &key);

    // Default key of the short-text DES encryption ($ZANTO_DES_KEY).
    static QString desKey();
    static void setDesKey(const QString &key);

    // The names of the secrets ("signKey", "authidKey1".."authidKey4",
    // "desKey") that still have their development default.
    static QStringList builtInSecrets();

    // Upper bound in bytes of the day files in "sdkLogs" together
    // ($ZANTO_LOG_MAX_BYTES, default 64 MiB); past it the oldest day goes
    // first. 0 or less: back to the default.
    static qint64 logMaxBytes();
    static void setLogMaxBytes(qint64 bytes);

    // Upper bound in bytes of each store connection's page cache
    // ($ZANTO_STORE_CACHE_BYTES, default 32 MiB), taken when a connection
    // opens. Pages are held only as they are read, so a small store never
    // fills it; a large one keeps the pages its reads come back to. 0 or
    // less: back to the default.
    static qint64 storeCacheBytes();
    static void setStoreCacheBytes(qint64 bytes);

    // Forgets every value set here (back to environment and defaults).
    static void reset();
};
