#pragma once

#include <QtCore/QLatin1StringView>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtCore/QVariantMap>

// Settings keys. Per-user keys are stored as "<user id><key>" (joined) or
// "<user id>-<key>" (per-user dictionaries), the user being the current
// platform user at the time of the call.
inline constexpr QLatin1StringView ZANTO_CONFIG_DATABASE_VERSION{"ZANTO_CONFIG_DATABASE_VERSION"};
inline constexpr QLatin1StringView ZANTO_CONFIG_CHANNEL_DATE{"ZANTO_CONFIG_CHANNEL_DATE"};
inline constexpr QLatin1StringView ZANTO_CONFIG_ENABLE_VOICE{"ZANTO_CONFIG_ENABLE_VOICE"};
inline constexpr QLatin1StringView ZANTO_CONFIG_ENABLE_VIBRATE{"ZANTO_CONFIG_ENABLE_VIBRATE"};
inline constexpr QLatin1StringView ZANTO_CONFIG_QI_NIU_TOKEN_INFO{"ZANTO_CONFIG_QI_NIU_TOKEN_INFO"};
inline constexpr QLatin1StringView ZANTO_CONFIG_GROUP_INFO{"ZANTO_CONFIG_GROUP_INFO"};
inline constexpr QLatin1StringView ZANTO_CONFIG_GROUP_AUTH{"ZANTO_CONFIG_GROUP_AUTH"};
inline constexpr QLatin1StringView ZANTO_CONFIG_GROUP_MEMBER{"ZANTO_CONFIG_GROUP_MEMBER"};
inline constexpr QLatin1StringView ZANTO_CONFIG_GROUP_ALL_MSG{"ZANTO_CONFIG_GROUP_ALL_MSG"};
inline constexpr QLatin1StringView ZANTO_CONFIG_REQUEST_VERSION{"ZANTO_CONFIG_REQUEST_VERSION"};
inline constexpr QLatin1StringView ZANTO_CONFIG_REQUEST_VERSION_QEVUSER{"ZANTO_CONFIG_REQUEST_VERSION_QEVUSER"};
inline constexpr QLatin1StringView ZANTO_CONFIG_DEVICE_UNIQUEID{"ZANTO_CONFIG_DEVICE_UNIQUEID"};
inline constexpr QLatin1StringView ZANTO_CONFIG_REAL_SEAVER_INFO{"ZANTO_CONFIG_REAL_SEAVER_INFO"};
inline constexpr QLatin1StringView ZANTO_CONFIG_SHOW_LOG{"ZANTO_CONFIG_SHOW_LOG"};

// The one place that composes settings keys and reads and writes them. Every
// write is seen by the next read at once and reaches the file behind the
// caller, on the settings' own writer thread (see UserDefaults), so that no
// caller waits for the disk. The upload token lives in the keychain.
class ZantoConfigUtil
{
public:
    // Nil (invalid QVariant or null text) removes the key.
    static void setValue(const QString &key, const QVariant &value);
    static QVariant getValue(const QString &key);

    static int getDatabaseVersion();
    static void setDatabaseVersion(int version);

    // Per user, joined. Null when absent; a null text removes it.
    static QString getChannelListDate();
    static void setChannelListDate(const QString &date);

    // Stored inverted: true (on) when nothing is stored.
    static bool getEnableVoice();
    static bool getEnableVibrate();

    static QString getQiNiuToken();
    static void setQiNiuToken(const QString &token);

    // Per-user dictionaries keyed by group id. Setters answer false (and
    // change nothing) for a blank group id; a nil value removes the entry.
    static bool setGroupInfo(const QVariantMap &info, const QString &groupId);
    static QVariantMap getGroupInfo(const QString &groupId);
    static void clearGroupInfo(const QString &groupId);
    static void clearAllGroupInfo();

    static bool setGroupAuth(const QVariantMap &auth, const QString &groupId);
    static QVariantMap getGroupAuth(const QString &groupId);
    static void clearGroupAuth(const QString &groupId);
    static void clearAllGroupAuth();

    // The value is "1" once the group's member list is stored locally.
    static bool setGroupMember(const QString &loaded, const QString &groupId);
    static QString getGroupMember(const QString &groupId);
    static void clearGroupMember(const QString &groupId);
    static void clearAllGroupMember();

    // Quoted-message JSON texts per group and message id.
    static bool setHttpGroupMsgById(const QString &json, const QString &groupId, const QString &msgId);
    static QString getHttpGroupMsgStrById(const QString &groupId, const QString &msgId);
    static QVariantMap getGroupMsgByGroupId(const QString &groupId);

    static bool setRequestVersion(const QVariant &value, const QString &key);
    static QVariant getRequestVersion(const QString &key);

    // The per-user dictionary store: entry `key` of the dictionary stored
    // under "<user id>-<fixKey>". A blank key answers false / nil; a blank
    // text value removes the entry; an emptied dictionary stays (empty).
    static bool setObjectValue(const QVariant &value, const QString &key, const QString &fixKey);
    static QVariant getObjectValue(const QString &key, const QString &fixKey);

    // "<user id><key>" and "<user id>-<key>" for the current user ("(null)"
    // standing for no user, as the key formats print it).
    static QString userJoinedKey(const QString &key);
    static QString userDictionaryKey(const QString &key);
};
