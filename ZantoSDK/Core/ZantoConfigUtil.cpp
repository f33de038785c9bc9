/*
 * Reads and writes the component's settings through the platform UserDefaults store, and keeps one
 * token map in the keychain. Per-user keys are built by putting the current user id in front of a
 * key, either directly or with a dash. Group info, auth, member flags, quoted messages and request
 * versions are each held as one dictionary per user. setObjectValue reads that dictionary, changes
 * one entry and writes the whole dictionary back. setObjectValue, setQiNiuToken and
 * setHttpGroupMsgById do this under one recursive mutex, so one of them can call another on the
 * same thread; the getters read without the lock.
 */
#include "Core/ZantoConfigUtil.h"

#include "Core/ZantoKeychain.h"
#include "Core/ZantoLog.h"
#include "Core/ZantoRuntimeState.h"
#include "Platform/UserDefaults.h"

#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>
#include <QtCore/QRecursiveMutex>

using namespace Qt::Literals::StringLiterals;

namespace {

// The blank test of the component: nil, or nothing left after trimming white
// space, line breaks and U+2006.
bool isBlank(const QString &text)
{
    if (text.isNull())
        return true;
    // Any character that is neither white space nor U+2006 makes the text non-blank, so an empty
    // but non-null text falls through to true.
    for (QChar c : text) {
        if (!c.isSpace() && c != QChar(0x2006))
            return false;
    }
    return true;
}

bool isNil(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return true;
    // A variant holding a null text gets its own test here; an empty but non-null text is not nil.
    if (value.typeId() == QMetaType::QString)
        return value.toString().isNull();
    return false;
}

// NSNumber/NSString boolValue: numbers are true when not zero; texts when
// their first non-blank character (after a sign and leading zeros) is one of
// Y, y, T, t or a digit 1-9.
bool boolValue(const QVariant &value)
{
    if (isNil(value))
        return false;
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    // Example: "  -007x" trims to "-007x", the sign and the two zeros are skipped, and '7' gives
    // true; "000" consumes everything and gives false, and "no" stops at 'n' and gives false.
    case QMetaType::QString: {
        const QString text = value.toString().trimmed();
        qsizetype i = 0;
        if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-'))
            ++i;
        while (i < text.size() && text.at(i) == u'0')
            ++i;
        if (i >= text.size())
            return false;
        const QChar c = text.at(i);
        return c == u'Y' || c == u'y' || c == u'T' || c == u't' || (c >= u'1' && c <= u'9');
    }
    default:
        // Numbers, and any other type, are true when their double value is not zero; a value that
        // does not convert reads as 0.0 and so as false.
        return value.toDouble() != 0.0;
    }
}

QString userPart()
{
    const QString user = ZantoRuntimeState::qevUserId();
    // Keeps the key shape when there is no user, e.g. "(null)-ZANTO_CONFIG_GROUP_INFO".
    return user.isNull() ? u"(null)"_s : user;
}

// Serialises the read-copy-write of the per-user dictionaries.
QRecursiveMutex &dictionaryMutex()
{
    static QRecursiveMutex m;
    return m;
}

} // namespace

QString ZantoConfigUtil::userJoinedKey(const QString &key)
{
    // Example: user "u42" and ZANTO_CONFIG_CHANNEL_DATE give "u42ZANTO_CONFIG_CHANNEL_DATE".
    return userPart() + key;
}

QString ZantoConfigUtil::userDictionaryKey(const QString &key)
{
    return userPart() + u'-' + key;
}

void ZantoConfigUtil::setValue(const QString &key, const QVariant &value)
{
    // Removing instead of storing an empty value makes the next getValue return an invalid
    // QVariant, which every getter here treats as absent.
    if (isNil(value))
        ZantoPlatform::UserDefaults::remove(key);
    else
        ZantoPlatform::UserDefaults::setValue(key, value);
}

QVariant ZantoConfigUtil::getValue(const QString &key)
{
    return ZantoPlatform::UserDefaults::value(key);
}

int ZantoConfigUtil::getDatabaseVersion()
{
    const QVariant v = getValue(ZANTO_CONFIG_DATABASE_VERSION);
    if (isNil(v))
        return 0;
    bool ok = false;
    // Text is trimmed before parsing, so " 12 " reads as 12; text that does not parse gives ok
    // false and the version 0.
    const qint64 n = v.typeId() == QMetaType::QString ? v.toString().trimmed().toLongLong(&ok)
                                                      : v.toLongLong(&ok);
    return ok ? static_cast<int>(n) : 0;
}

void ZantoConfigUtil::setDatabaseVersion(int version)
{
    setValue(ZANTO_CONFIG_DATABASE_VERSION, QVariant(version));
}

QString ZantoConfigUtil::getChannelListDate()
{
    const QVariant v = getValue(userJoinedKey(ZANTO_CONFIG_CHANNEL_DATE));
    if (isNil(v))
        return QString();
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    // Written as text; a number stored by hand still reads as its digits.
    return QString::number(v.toLongLong());
}

void ZantoConfigUtil::setChannelListDate(const QString &date)
{
    // Only a null text removes the key; an empty non-null text is stored.
    setValue(userJoinedKey(ZANTO_CONFIG_CHANNEL_DATE), date.isNull() ? QVariant() : QVariant(date));
}

bool ZantoConfigUtil::getEnableVoice()
{
    // The stored flag means "off": nothing stored gives boolValue false and so true (on), while a
    // stored "1" or true gives false.
    return !boolValue(getValue(userJoinedKey(ZANTO_CONFIG_ENABLE_VOICE)));
}

bool ZantoConfigUtil::getEnableVibrate()
{
    return !boolValue(getValue(userJoinedKey(ZANTO_CONFIG_ENABLE_VIBRATE)));
}

QString ZantoConfigUtil::getQiNiuToken()
{
    const QVariant info = ZantoKeychain::load(ZANTO_CONFIG_QI_NIU_TOKEN_INFO);
    // A missing or non-map keychain entry yields a null token.
    if (info.typeId() != QMetaType::QVariantMap)
        return QString();
    const QVariant token = info.toMap().value(u"token"_s);
    return token.typeId() == QMetaType::QString ? token.toString() : QString();
}

void ZantoConfigUtil::setQiNiuToken(const QString &token)
{
    // The lock spans load, change and save, so two concurrent token writes cannot lose each
    // other's change; other entries of the stored map are kept.
    QMutexLocker lock(&dictionaryMutex());
    QVariantMap info;
    const QVariant stored = ZantoKeychain::load(ZANTO_CONFIG_QI_NIU_TOKEN_INFO);
    if (stored.typeId() == QMetaType::QVariantMap)
        info = stored.toMap();
    if (token.isNull())
        info.remove(u"token"_s);
    else
        info.insert(u"token"_s, token);
    ZantoKeychain::save(ZANTO_CONFIG_QI_NIU_TOKEN_INFO, info);
}

bool ZantoConfigUtil::setObjectValue(const QVariant &value, const QString &key, const QString &fixKey)
{
    // Refused before any lock or read, so a blank item key never touches the store.
    if (isBlank(key)) {
        ZLOG_DEBUG(u"blank item key for %1; nothing stored"_s.arg(fixKey));
        return false;
    }
    QVariant item = value;
    // A blank text is treated as nil, so setting it removes the entry instead of storing white
    // space.
    if (item.typeId() == QMetaType::QString && isBlank(item.toString()))
        item = QVariant();

    // The read-change-write of the whole dictionary is under the lock, so concurrent setters on
    // the same fixKey do not overwrite each other's entries.
    QMutexLocker lock(&dictionaryMutex());
    const QString storeKey = userDictionaryKey(fixKey);
    const QVariant stored = getValue(storeKey);
    // A stored value that is not a map is dropped and replaced by a fresh dictionary.
    QVariantMap dict = stored.typeId() == QMetaType::QVariantMap ? stored.toMap() : QVariantMap();
    if (isNil(item))
        dict.remove(key);
    else
        dict.insert(key, item);
    // Written straight to the store, so a dictionary emptied by a removal stays stored as an empty
    // map.
    ZantoPlatform::UserDefaults::setValue(storeKey, dict);
    return true;
}

QVariant ZantoConfigUtil::getObjectValue(const QString &key, const QString &fixKey)
{
    // Reads without the lock; a missing or non-map dictionary answers an invalid QVariant.
    if (isBlank(key))
        return QVariant();
    const QVariant stored = getValue(userDictionaryKey(fixKey));
    if (stored.typeId() != QMetaType::QVariantMap)
        return QVariant();
    return stored.toMap().value(key);
}

bool ZantoConfigUtil::setGroupInfo(const QVariantMap &info, const QString &groupId)
{
    return setObjectValue(info, groupId, ZANTO_CONFIG_GROUP_INFO);
}

QVariantMap ZantoConfigUtil::getGroupInfo(const QString &groupId)
{
    // A missing entry converts to an empty map.
    return getObjectValue(groupId, ZANTO_CONFIG_GROUP_INFO).toMap();
}

void ZantoConfigUtil::clearGroupInfo(const QString &groupId)
{
    setObjectValue(QVariant(), groupId, ZANTO_CONFIG_GROUP_INFO);
}

void ZantoConfigUtil::clearAllGroupInfo()
{
    // Drops the whole dictionary of the current user, with the entries of all groups.
    setValue(userDictionaryKey(ZANTO_CONFIG_GROUP_INFO), QVariant());
}

bool ZantoConfigUtil::setGroupAuth(const QVariantMap &auth, const QString &groupId)
{
    return setObjectValue(auth, groupId, ZANTO_CONFIG_GROUP_AUTH);
}

QVariantMap ZantoConfigUtil::getGroupAuth(const QString &groupId)
{
    return getObjectValue(groupId, ZANTO_CONFIG_GROUP_AUTH).toMap();
}

void ZantoConfigUtil::clearGroupAuth(const QString &groupId)
{
    setObjectValue(QVariant(), groupId, ZANTO_CONFIG_GROUP_AUTH);
}

void ZantoConfigUtil::clearAllGroupAuth()
{
    setValue(userDictionaryKey(ZANTO_CONFIG_GROUP_AUTH), QVariant());
}

bool ZantoConfigUtil::setGroupMember(const QString &loaded, const QString &groupId)
{
    // A null text is turned into nil; an empty text is blank, and setObjectValue removes the entry
    // for it as well.
    return setObjectValue(loaded.isNull() ? QVariant() : QVariant(loaded), groupId, ZANTO_CONFIG_GROUP_MEMBER);
}

QString ZantoConfigUtil::getGroupMember(const QString &groupId)
{
    const QVariant v = getObjectValue(groupId, ZANTO_CONFIG_GROUP_MEMBER);
    // A stored non-text value is converted with toString.
    return isNil(v) ? QString() : v.toString();
}

void ZantoConfigUtil::clearGroupMember(const QString &groupId)
{
    setObjectValue(QVariant(), groupId, ZANTO_CONFIG_GROUP_MEMBER);
}

void ZantoConfigUtil::clearAllGroupMember()
{
    setValue(userDictionaryKey(ZANTO_CONFIG_GROUP_MEMBER), QVariant());
}

bool ZantoConfigUtil::setHttpGroupMsgById(const QString &json, const QString &groupId, const QString &msgId)
{
    // Only a null message id is refused; an empty message id is accepted as a key.
    if (isBlank(groupId) || msgId.isNull()) {
        ZLOG_DEBUG(u"blank group id or nil message id; quoted message not stored"_s);
        return false;
    }
    // The group's message dictionary is read, copied, changed and written
    // back whole, under the same lock as the per-user store itself.
    QMutexLocker lock(&dictionaryMutex());
    // The lock is recursive, so setObjectValue can take it again on this thread. Holding it from
    // this read to that write keeps two message updates for one group from losing each other.
    QVariantMap messages = getGroupMsgByGroupId(groupId);
    if (json.isNull())
        messages.remove(msgId);
    else
        messages.insert(msgId, json);
    // Answers setObjectValue's result; removing the last message stores an empty map.
    return setObjectValue(messages, groupId, ZANTO_CONFIG_GROUP_ALL_MSG);
}

QString ZantoConfigUtil::getHttpGroupMsgStrById(const QString &groupId, const QString &msgId)
{
    if (msgId.isNull())
        return QString();
    const QVariant v = getGroupMsgByGroupId(groupId).value(msgId);
    // Entries that are not text answer null.
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

QVariantMap ZantoConfigUtil::getGroupMsgByGroupId(const QString &groupId)
{
    return getObjectValue(groupId, ZANTO_CONFIG_GROUP_ALL_MSG).toMap();
}

bool ZantoConfigUtil::setRequestVersion(const QVariant &value, const QString &key)
{
    // Shares the guards of setObjectValue: a blank key answers false, and a blank text value
    // removes the entry.
    return setObjectValue(value, key, ZANTO_CONFIG_REQUEST_VERSION);
}

QVariant ZantoConfigUtil::getRequestVersion(const QString &key)
{
    return getObjectValue(key, ZANTO_CONFIG_REQUEST_VERSION);
}
