/*
 * Fetches and caches open-API data that several parts of the program share: the notice-channel
 * list, the cloud upload token, platform user records and quoted group messages. A channel refresh
 * goes through the shared instance. Callers queue in m_channelWaiters, and one request runs at a
 * time. storeChannelList parses and writes the answer off the GUI thread through a
 * ZantoBackgroundWrite. channelListStored then records the version, notifies listeners and runs
 * every waiter on the GUI thread. User records pass through three layers: ensureUserCache keeps,
 * clears or reloads the memory dict per login and expires it after an hour, getQEVUserList answers
 * from that dict, and getQEVUserToServer fetches the missing ids into the dict, the store and the
 * stamp. Quoted messages are looked up in the config cache, then in the local message store, and
 * only the rest are requested from the server.
 */
#include "Network/ZantoHttpRequestUtil.h"

#include "Core/ZantoCommonUtil.h"
#include "Core/ZantoConfigUtil.h"
#include "Core/ZantoExtChatMsgData.h"
#include "Core/ZantoLog.h"
#include "Core/ZantoRuntimeState.h"
#include "Core/ZantoValidators.h"
#include "Core/ZantoValueCoerce.h"
#include "Databases/ZantoBackgroundWrite.h"
#include "Databases/ZantoChannelDataMng.h"
#include "Databases/ZantoMessageDataMng.h"
#include "Databases/ZantoQEVUserDataMng.h"
#include "Databases/ZantoSessionDataMng.h"
#include "Databases/ZantoTagChannelDataMng.h"
#include "Databases/ZantoTagDataMng.h"
#include "Network/ZantoHttpUtil.h"
#include "Network/ZantoNetworkNotifications.h"
#include "Network/ZantoNetworkUiHooks.h"
#include "Platform/MainQueue.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtCore/QPointer>

#include <cstdlib>

using namespace Qt::Literals::StringLiterals;

namespace {

// Age in seconds after which the stored user-download stamp counts as stale; ensureUserCache
// divides the millisecond gap by 1000 before comparing.
constexpr qint64 kUserCacheSeconds = 3600;

// A function-local static holds the slot, so it is created on first use. Being a QPointer, it
// reads null once the instance is destroyed, and sharedHttpRequestUtil then builds a new one.
QPointer<ZantoHttpRequestUtil> &sharedSlot()
{
    static QPointer<ZantoHttpRequestUtil> slot;
    return slot;
}

// Values that ZantoValueCoerce reports as nil become an empty QString, so callers can test a
// missing field with isEmpty().
QString text(const QVariant &value)
{
    return ZantoValueCoerce::isNil(value) ? QString() : ZantoValueCoerce::toText(value);
}

// The server's failure text, taken from the answer's "message" field.
QString message(const QVariantMap &result)
{
    return result.value(u"message"_s).toString();
}

// Only a real list passes through. A map, a string or a missing key gives an empty list, so
// callers can iterate without type checks.
QVariantList listOf(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantList ? value.toList() : QVariantList();
}

} // namespace

ZantoHttpRequestUtil::ZantoHttpRequestUtil(QObject *parent)
    : QObject(parent)
{
}

// Runs the waiters still queued, so every caller of getChanelListTimeout is answered even when the
// instance dies first. The list is swapped out before the loop, so the waiters run from a local
// copy and never from the member.
ZantoHttpRequestUtil::~ZantoHttpRequestUtil()
{
    // Refreshes still waiting for the channel list go on.
    const QList<VoidComplete> waiters = std::exchange(m_channelWaiters, {});
    for (const VoidComplete &w : waiters)
        w();
}

// Lazily creates the one instance with the application object as parent, so Qt deletes it with
// that object. Later calls return the same pointer until it is destroyed.
ZantoHttpRequestUtil *ZantoHttpRequestUtil::sharedHttpRequestUtil()
{
    QPointer<ZantoHttpRequestUtil> &slot = sharedSlot();
    if (!slot)
        slot = new ZantoHttpRequestUtil(QCoreApplication::instance());
    return slot.data();
}

// An empty function makes nowMsecs fall back to the wall clock.
void ZantoHttpRequestUtil::setClock(std::function<qint64()> msecsSinceEpoch)
{
    m_clock = std::move(msecsSinceEpoch);
}

// Time source for the user-cache stamp and for the updateTime of downloaded user records, so tests
// can move time without waiting.
qint64 ZantoHttpRequestUtil::nowMsecs() const
{
    return m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch();
}

// Also marks the dict as belonging to the current login, so ensureUserCache keeps it instead of
// discarding it as another user's.
void ZantoHttpRequestUtil::setQevUserLocalDict(const std::optional<ZantoQEVUserDict> &dict)
{
    m_qevUserLocalDict = dict;
    m_qevUserLocalOwner = ZantoRuntimeState::qevUserId();
}

// Created empty on first access, so callers always get a usable hash; the reference lets callers
// edit the cache in place.
QHash<QString, ZantoHttpRequesItemPtr> &ZantoHttpRequestUtil::forbiddenDict()
{
    if (!m_forbiddenDict)
        m_forbiddenDict.emplace();
    return *m_forbiddenDict;
}

// Replaces the whole mute-state cache; later forbiddenDict calls return this copy.
void ZantoHttpRequestUtil::setForbiddenDict(const QHash<QString, ZantoHttpRequesItemPtr> &dict)
{
    m_forbiddenDict = dict;
}

// ------------------------------------------------------------ channel list

void ZantoHttpRequestUtil::getChanelListTimeout(const QString &timeout, VoidComplete complete)
{
    // Static entry point: all state lives on the shared instance, so refreshes from any caller
    // coalesce there.
    ZantoHttpRequestUtil *self = sharedHttpRequestUtil();
    // A null block becomes a no-op, so the waiter loops can call every entry without checks.
    self->m_channelWaiters.append(complete ? std::move(complete) : VoidComplete([] {}));
    if (self->m_channelRequestRunning)
        return; // the refresh in flight answers for this one too
    // Set before the request and cleared only in channelListStored, so calls made in between only
    // add waiters.
    self->m_channelRequestRunning = true;

    // The login at request time. Both the worker and the GUI-thread tail compare against it and
    // drop answers that arrive after a user switch.
    const QString uid = ZantoRuntimeState::qevUserId();
    // The version already recorded. An answer carrying the same version is treated as unchanged:
    // for example, stored "12" with answer version 12 writes nothing.
    const QString stored = ZantoConfigUtil::getChannelListDate();
    const QVariantMap body{
        {u"timeout"_s, timeout.isEmpty() ? u"5"_s : timeout},
        {u"mapType"_s, ZantoValueCoerce::textIntegerValue(ZantoHttpUtil::sharedHttpUtil()->mapType())},
        {u"userId"_s, uid},
        {u"ownerType"_s, 0},
        {u"version"_s, ZantoValueCoerce::textIntegerValue(stored)},
    };
    // A list of thousands of channels is parsed and stored off the GUI
    // thread, into the store of this login; the GUI thread only records the
    // version and runs the waiters.
    const ZantoBackgroundWrite store = ZantoBackgroundWrite::ofDataRoot(ZantoChannelDataMng::shareChannelDataMng()->queue());
    // Captured instead of self, so the hop back to the GUI thread can tell whether the instance
    // was destroyed in the meantime.
    const QPointer<ZantoHttpRequestUtil> guard(self);
    // The reply is handled in the background. storeChannelList is static and touches no members,
    // so only the hop back needs the instance.
    ZantoHttpUtil::sharedHttpUtil()->postRequestQevOpenInBackground(
        u"/channel/getChannelList.htm"_s, body, [guard, uid, stored, store](bool success, const QVariantMap &result) {
            const ChannelListOutcome outcome = storeChannelList(success, result, uid, stored, store);
            // Back on the GUI thread, where the config version, the notification and the waiters
            // are handled.
            ZantoPlatform::MainQueue::async(nullptr, [guard, uid, outcome] {
                if (guard) // otherwise its destructor ran the waiters
                    guard->channelListStored(uid, outcome);
            });
        });
}

// Runs off the GUI thread. Each return fills the outcome, so channelListStored can tell failure,
// unchanged, dropped and written apart.
ZantoHttpRequestUtil::ChannelListOutcome ZantoHttpRequestUtil::storeChannelList(bool success, const QVariantMap &result,
                                                                                const QString &uid,
                                                                                const QString &stored,
                                                                                const ZantoBackgroundWrite &store)
{
    ChannelListOutcome outcome;
    // A failed request leaves answered false and carries back only the server message.
    if (!success) {
        outcome.failure = message(result);
        return outcome;
    }
    outcome.answered = true;
    // Converted through an integer to decimal text, the same form that channelListStored later
    // records as the version.
    outcome.version = QString::number(ZantoValueCoerce::toInteger(result.value(u"version"_s)));
    // An empty answer map also counts as unchanged, so it neither writes nor deletes anything.
    outcome.unchanged = outcome.version == stored || result.isEmpty();
    if (outcome.unchanged)
        return outcome;
    // The user switched between request and answer; the old user's channels must not reach the new
    // login's tables.
    if (ZantoRuntimeState::qevUserId() != uid) {
        outcome.dropped = true;
        return outcome;
    }

    const QVariantList list = listOf(result.value(u"channelList"_s));
    // Drives the channel notification. An empty list still clears the user's tables but posts no
    // notification.
    outcome.changed = !list.isEmpty();
    // Parsed before the write, so the writer's turn holds only database work.
    const ChannelList parsed = parseChannelList(list, uid);
    // One transaction: the channels, the sessions of the known ones, their
    // tags and which channel holds which (an empty list: the user has none).
    bool userChanged = false;
    // The closure's bool reports whether its work succeeded; the list counts as written only when
    // run returns Committed.
    const ZantoBackgroundWrite::Result written = store.run([&](const QString &path) {
        // Asked again with the writer's turn taken.
        userChanged = ZantoRuntimeState::qevUserId() != uid;
        // Returning false keeps the old user's data out of the store. userChanged is captured by
        // reference, so the outcome reports this as dropped rather than as a failed write.
        if (userChanged)
            return false;
        // Every manager is opened on the path the writer hands in, so all statements in the
        // closure go to that one store.
        ZantoChannelDataMng channels(path);
        ZantoTagChannelDataMng links(path);
        // With &&, a failed channel delete skips the link delete and fails the whole write.
        if (list.isEmpty())
            return channels.delectChannelTableUserId(uid) && links.delectTagChannelTableUserId(uid);
        // One flag per parsed channel, where true marks a channel already known; nullopt means the
        // update failed and ends the write.
        const std::optional<QList<bool>> known = channels.updateChannelTableList(parsed.channels);
        if (!known)
            return false;
        ZantoSessionDataMng sessions(path);
        // Bounded by both sizes, so a shorter flag list is never read past its end. Only flagged
        // channels get their session's name and logo refreshed.
        for (qsizetype i = 0; i < parsed.channels.size() && i < known->size(); ++i) {
            if (!known->at(i))
                continue;
            const ZantoChannelData &c = parsed.channels.at(i);
            sessions.modifySessionChannel(
                uid, ZantoSessionDataMng::getSessionId(uid, ZantoValueCoerce::textIntegerValue(c.channelCode)),
                c.channelName, c.channelLogo);
        }
        // Tags are written only when there are any; an empty tag list is not an error.
        if (!parsed.tags.isEmpty() && !ZantoTagDataMng(path).updateTagTableList(parsed.tags))
            return false;
        // Likewise, an empty link list succeeds without touching the link table.
        return parsed.links.isEmpty() || links.updateTagChannelTableList(parsed.links);
    });
    outcome.written = written == ZantoBackgroundWrite::Result::Committed;
    // Combines a switch seen inside the writer with the writer's own Dropped result; neither one
    // counts as written.
    outcome.dropped = userChanged || written == ZantoBackgroundWrite::Result::Dropped;
    return outcome;
}

// GUI-thread tail of every refresh, reached on every outcome. It logs, records the version,
// optionally notifies, then clears the running flag and runs all waiters.
void ZantoHttpRequestUtil::channelListStored(const QString &uid, const ChannelListOutcome &outcome)
{
    bool changed = false;
    if (!outcome.answered) {
        ZLOG_DEBUG(u"获取频道列表失败:%1"_s.arg(outcome.failure));
    } else if (outcome.unchanged) {
        // nothing to store
    } else if (outcome.dropped || ZantoRuntimeState::qevUserId() != uid) {
        // The login is checked again because it can change after the worker's check. Such a result
        // neither records the version nor notifies.
        ZLOG_WARN(u"频道列表返回时用户已切换，丢弃结果"_s);
    } else {
        // The version is kept only once the tables hold the list it names,
        // so a failed write is retried by the next refresh instead of being
        // taken as current.
        if (outcome.written)
            ZantoConfigUtil::setChannelListDate(outcome.version);
        else
            ZLOG_WARN(u"频道列表写入失败，版本号未更新:%1"_s.arg(outcome.version));
        changed = outcome.changed;
    }
    // Only the stored branch can set changed, so failed, unchanged and dropped answers post no
    // notification.
    if (changed)
        ZantoCommonUtil::postNotificationName(ZantoChannelChangedNotification);
    // Cleared before the waiters run, so a waiter that starts another refresh sends a new request
    // instead of joining the finished one.
    m_channelRequestRunning = false;
    // Swapped out first, so waiters added during the loop belong to the next refresh and are not
    // run now.
    const QList<VoidComplete> waiters = std::exchange(m_channelWaiters, {});
    for (const VoidComplete &w : waiters)
        w();
}

// Example: a channel whose tagList is [{tagCode:"a"},{tagValue:"x"}] yields 1 channel, 1 tag and 1
// link; the second tag has no code and is logged and skipped.
ZantoHttpRequestUtil::ChannelList ZantoHttpRequestUtil::parseChannelList(const QVariantList &channelList,
                                                                         const QString &userId)
{
    ChannelList parsed;
    for (const QVariant &item : channelList) {
        if (item.typeId() != QMetaType::QVariantMap) {
            ZLOG_WARN(u"频道数据格式错误，已忽略:%1"_s.arg(ZantoValueCoerce::toText(item)));
            continue;
        }
        const QVariantMap c = item.toMap();
        ZantoChannelData channel;
        // Every row carries the login id, which is how the delete path removes one user's
        // channels.
        channel.userId = userId;
        channel.channelId = ZantoValueCoerce::toInteger(c.value(u"channelId"_s));
        channel.channelName = text(c.value(u"channelName"_s));
        channel.displayOrder = ZantoValueCoerce::toInteger(c.value(u"displayOrder"_s));
        // The server's "code" becomes channelCode; the session id of a known channel is derived
        // from it during the write.
        channel.channelCode = text(c.value(u"code"_s));
        channel.channelLogo = text(c.value(u"picUrl"_s));
        parsed.channels.append(channel);

        const QVariantList tagList = listOf(c.value(u"tagList"_s));
        // The tag's position in the channel's list becomes its displayOrder. Skipped tags still
        // use up an index, so with [no code, "b"] tag "b" gets order 1.
        for (qsizetype i = 0; i < tagList.size(); ++i) {
            // A tag that is not a map becomes an empty map, has no tagCode and is skipped below.
            const QVariantMap t = tagList.at(i).toMap();
            ZantoTagData tag;
            tag.tagCode = text(t.value(u"tagCode"_s));
            tag.tagValue = text(t.value(u"tagValue"_s));
            tag.displayOrder = i;
            if (tag.tagCode.isEmpty()) {
                ZLOG_WARN(u"频道%1的标签没有tagCode，已忽略"_s.arg(channel.channelId));
                continue;
            }
            // A tag code shared by several channels is appended to tags once per channel.
            parsed.tags.append(tag);
            parsed.links.append(ZantoTagChannelData{userId, tag.tagCode, channel.channelId});
        }
    }
    return parsed;
}

// ------------------------------------------------------------ upload token

void ZantoHttpRequestUtil::getQiNiuTokenConfigComplete(TokenComplete complete)
{
    // A null block becomes a no-op, so every path below can call it directly.
    if (!complete)
        complete = [](bool, const QString &) {};
    // A stored token answers at once with no request; no expiry is checked here.
    const QString token = ZantoConfigUtil::getQiNiuToken();
    if (!token.isEmpty()) {
        complete(true, token);
        return;
    }
    ZantoHttpUtil::sharedHttpUtil()->postRequestQevOpen(
        u"/api/getQiNiuToken.htm"_s, {}, [complete](bool success, const QVariantMap &result) {
            // Success alone is not enough: an answer without a token is reported as a failure
            // carrying the server message.
            const QString fresh = text(result.value(u"token"_s));
            if (success && !fresh.isEmpty()) {
                ZantoConfigUtil::setQiNiuToken(fresh);
                complete(true, fresh);
                return;
            }
            ZLOG_DEBUG(u"sdk获取七牛Token失败:%1"_s.arg(message(result)));
            // On failure the second argument carries the message instead of a token.
            complete(false, message(result));
        });
}

// With no stored token there is nothing to refresh, so it falls back to a plain fetch.
void ZantoHttpRequestUtil::upQiNiuTokenComplete(TokenComplete complete)
{
    if (!complete)
        complete = [](bool, const QString &) {};
    const QString stored = ZantoConfigUtil::getQiNiuToken();
    if (stored.isEmpty()) {
        getQiNiuTokenConfigComplete(std::move(complete));
        return;
    }
    // Sends the stored token as upToken. A returned token replaces it; on failure the stored token
    // stays in place.
    ZantoHttpUtil::sharedHttpUtil()->postRequestQevOpen(
        u"/api/getQiNiuRefreshToken.htm"_s, {{u"upToken"_s, stored}},
        [complete](bool success, const QVariantMap &result) {
            const QString fresh = text(result.value(u"token"_s));
            if (success && !fresh.isEmpty()) {
                ZantoConfigUtil::setQiNiuToken(fresh);
                complete(true, fresh);
                return;
            }
            ZLOG_DEBUG(u"sdk获取七牛RefreshToken失败:%1"_s.arg(message(result)));
            complete(false, message(result));
        });
}

// ---------------------------------------------------------- platform users

void ZantoHttpRequestUtil::ensureUserCache()
{
    // Prepares m_qevUserLocalDict for the current login by keeping, clearing or reloading it,
    // depending on its owner and on the age of the stored stamp.
    const QString uid = ZantoRuntimeState::qevUserId();
    // The memory cache belongs to one platform user; another user starts
    // from the store.
    if (m_qevUserLocalDict && m_qevUserLocalOwner != uid)
        m_qevUserLocalDict.reset();

    // The millisecond time of the last stored user download, written by getQEVUserToServer.
    const QVariant stamp = ZantoConfigUtil::getRequestVersion(ZANTO_CONFIG_REQUEST_VERSION_QEVUSER);
    if (!ZantoValueCoerce::isNil(stamp) && !text(stamp).isEmpty()) {
        // An absolute gap, so a stamp in the future also expires. Example: stamp 1000000 and now
        // 4601001 give 3601 s, which is over 3600, so the store is cleared.
        const qint64 apart = std::llabs(nowMsecs() - ZantoValueCoerce::toInteger(stamp)) / 1000;
        if (apart > kUserCacheSeconds) {
            ZantoQEVUserDataMng::sharedQEVUserDataMng()->clearMyQEVUserDataList();
            // Emptied rather than reset, so the reload below is skipped and every requested id
            // goes to the server.
            m_qevUserLocalDict.emplace();
        }
    } else if (!m_qevUserLocalDict) {
        // With no stamp and no memory cache nothing can be trusted, so the store is cleared and an
        // empty cache is started.
        ZantoQEVUserDataMng::sharedQEVUserDataMng()->clearMyQEVUserDataList();
        m_qevUserLocalDict.emplace();
    }

    // Reached only with a fresh stamp and no memory cache, that is on first use or after another
    // user's cache was dropped; the stored rows then fill it.
    if (!m_qevUserLocalDict) {
        m_qevUserLocalDict.emplace();
        // A nullopt from the store leaves the cache empty instead of failing.
        const std::optional<ZantoQEVUserDataList> rows = ZantoQEVUserDataMng::sharedQEVUserDataMng()->getMyQEVUserDataList();
        if (rows) {
            for (const ZantoQEVUserData &u : *rows)
                m_qevUserLocalDict->insert(u.qevUserId, u);
        }
    }
    m_qevUserLocalOwner = uid;
}

void ZantoHttpRequestUtil::getQEVUserList(const QStringList &qevUserIds, bool needLoading, UsersComplete complete)
{
    if (!complete)
        complete = [](const ZantoQEVUserDict &) {};
    // No ids: answered at once with an empty dict, without touching the cache.
    if (qevUserIds.isEmpty()) {
        complete({});
        return;
    }
    // After this call the dict is always engaged, which the lookups below rely on.
    ensureUserCache();

    ZantoQEVUserDict answer;
    QStringList missing;
    // Duplicate ids are requested once. Example: ids [a,b,b,c] with only a cached give answer {a}
    // and missing [b,c].
    for (const QString &id : qevUserIds) {
        const auto it = m_qevUserLocalDict->constFind(id);
        if (it != m_qevUserLocalDict->cend())
            answer.insert(id, *it);
        else if (!missing.contains(id))
            missing << id;
    }
    if (missing.isEmpty()) {
        complete(answer);
        return;
    }
    // answer is captured mutable, so the server part merges into this copy. A failed fetch
    // (nullopt) still delivers the cached part.
    getQEVUserToServer(missing, needLoading, [answer, complete](const std::optional<ZantoQEVUserDict> &fetched) mutable {
        if (fetched)
            answer.insert(*fetched);
        complete(answer);
    });
}

ZantoQEVUserDataList ZantoHttpRequestUtil::parseUserList(const QVariantList &userList, const QString &userId,
                                                         const QDateTime &updateTime)
{
    ZantoQEVUserDataList rows;
    // An entry that is not a map becomes an empty map, has no userId and is skipped.
    for (const QVariant &item : userList) {
        const QVariantMap u = item.toMap();
        ZantoQEVUserData user;
        // userId is the owning login; qevUserId is the platform user the record describes.
        user.userId = userId;
        user.qevUserId = text(u.value(u"userId"_s));
        if (user.qevUserId.isEmpty()) {
            ZLOG_WARN(u"用户数据没有userId，已忽略"_s);
            continue;
        }
        user.nickName = text(u.value(u"name"_s));
        user.headIcon = text(u.value(u"headIcon"_s));
        user.pinyin = text(u.value(u"fullPinyinName"_s));
        user.appUserId = text(u.value(u"appUserId"_s));
        // All rows of one answer share the same updateTime.
        user.updateTime = updateTime;
        rows.append(user);
    }
    return rows;
}

void ZantoHttpRequestUtil::getQEVUserToServer(const QStringList &qevUserIds, bool needLoading,
                                              ServerUsersComplete complete)
{
    if (!complete)
        complete = [](const std::optional<ZantoQEVUserDict> &) {};
    // Paired with hideLoading at the start of the reply, which runs on success and failure alike.
    if (needLoading)
        ZantoNetworkUiHooks::showLoading();
    // The login at request time. The reply writes the memory cache, the store and the stamp only
    // while this login is still current.
    const QString uid = ZantoRuntimeState::qevUserId();
    // The reply may outlive the instance. The guard decides only whether the memory cache is
    // touched; the store and the block are used either way.
    QPointer<ZantoHttpRequestUtil> guard(this);
    ZantoHttpUtil::sharedHttpUtil()->postRequestQevOpen(
        u"/externalUser/getUsers.htm"_s, {{u"userId"_s, uid}, {u"userIds"_s, qevUserIds}},
        [guard, uid, needLoading, complete](bool success, const QVariantMap &result) {
            if (needLoading)
                ZantoNetworkUiHooks::hideLoading();
            if (!success) {
                ZLOG_DEBUG(u"sdk请求用户数据失败:%1"_s.arg(message(result)));
                complete(std::nullopt);
                return;
            }
            ZantoQEVUserDict answer;
            const QVariantList list = listOf(result.value(u"userList"_s));
            // An empty or missing userList gives an empty dict, not nullopt, and leaves the cache,
            // the store and the stamp untouched.
            if (!list.isEmpty()) {
                // Falls back to the wall clock when the instance is gone, since its clock went
                // with it.
                const qint64 now = guard ? guard->nowMsecs() : QDateTime::currentMSecsSinceEpoch();
                const QDateTime updateTime = QDateTime::fromMSecsSinceEpoch(now);
                const ZantoQEVUserDataList rows = parseUserList(list, uid, updateTime);
                for (const ZantoQEVUserData &user : rows)
                    answer.insert(user.qevUserId, user);
                if (guard && ZantoRuntimeState::qevUserId() == uid) {
                    // A missing cache, or one held for another login, is replaced instead of being
                    // mixed with this user's records.
                    if (!guard->m_qevUserLocalDict || guard->m_qevUserLocalOwner != uid) {
                        guard->m_qevUserLocalDict.emplace();
                        guard->m_qevUserLocalOwner = uid;
                    }
                    guard->m_qevUserLocalDict->insert(answer);
                }
                // The stamp is renewed together with the stored rows, which restarts the hour that
                // ensureUserCache counts.
                if (!rows.isEmpty() && ZantoRuntimeState::qevUserId() == uid) {
                    ZantoQEVUserDataMng::sharedQEVUserDataMng()->addQEVUserDatas(rows);
                    ZantoConfigUtil::setRequestVersion(QString::number(now), ZANTO_CONFIG_REQUEST_VERSION_QEVUSER);
                }
            }
            complete(answer);
        });
}

// --------------------------------------------------------- quoted messages

QString ZantoHttpRequestUtil::getExtChatMsgJsonStrByHttp(const QVariantMap &message)
{
    // Turns the server's message map into JSON and lets ZantoExtChatMsgData build the
    // quoted-message text from it.
    return ZantoExtChatMsgData::parseContentJson(QJsonObject::fromVariantMap(message))->getContentJsonStr();
}

QString ZantoHttpRequestUtil::getExtChatMsgJsonStrByLocal(const ZantoChatMsgDataPtr &message)
{
    // A message that yields no quote data gives an empty string, which getGroupMsgById treats as
    // not found.
    const std::shared_ptr<ZantoExtChatMsgData> quote = ZantoExtChatMsgData::getExtChatMsgData(message);
    return quote ? quote->getContentJsonStr() : QString();
}

void ZantoHttpRequestUtil::getGroupMsgById(const QString &groupId, qint64 userType, const QStringList &msgIds,
                                           const QString &userId, bool needLoading, GroupMsgComplete complete)
{
    if (!complete)
        complete = [](const std::optional<QMap<QString, QString>> &) {};
    // A null or blank group id, or an empty id list, answers nullopt without a request.
    if (groupId.isNull() || ZantoValidators::isEmpty(groupId) || msgIds.isEmpty()) {
        complete(std::nullopt);
        return;
    }

    QMap<QString, QString> answer;
    // Starts with every id and loses each one found; removeAll also drops duplicates of that id.
    QStringList missing = msgIds;
    for (const QString &id : msgIds) {
        // Lookup order per id: the config cache, then the local message store, whose result is
        // copied into the config cache.
        QString json = ZantoConfigUtil::getHttpGroupMsgStrById(groupId, id);
        if (json.isEmpty()) {
            const ZantoChatMsgDataPtr local = ZantoMessageDataMng::shareMessageDataMng()->getChatMessageByMsgId(id, userType);
            if (local) {
                json = getExtChatMsgJsonStrByLocal(local);
                ZantoConfigUtil::setHttpGroupMsgById(json, groupId, id);
            }
        }
        // Example: with ids [m1,m2], m1 in the config and m2 only stored locally, both are
        // answered with no request; if m2 were in neither, only m2 would be sent.
        if (!json.isEmpty()) {
            answer.insert(id, json);
            missing.removeAll(id);
        }
    }
    if (missing.isEmpty()) {
        complete(answer);
        return;
    }

    if (needLoading)
        ZantoNetworkUiHooks::showLoading();
    ZantoHttpUtil::sharedHttpUtil()->postRequestQevOpen(
        u"/msg/getGroupMsgsByIds.htm"_s, {{u"groupId"_s, groupId}, {u"msgIds"_s, missing}, {u"userId"_s, userId}},
        [groupId, needLoading, answer, complete](bool success, const QVariantMap &result) mutable {
            if (needLoading)
                ZantoNetworkUiHooks::hideLoading();
            // On failure the local part is dropped as well, and the block gets nullopt.
            if (!success) {
                ZantoNetworkUiHooks::toast(message(result));
                complete(std::nullopt);
                return;
            }
            // Ids the server does not return are simply absent from the answer. Entries that are
            // not maps or have no id are skipped.
            const QVariantList list = listOf(result.value(u"msgList"_s));
            for (const QVariant &item : list) {
                if (item.typeId() != QMetaType::QVariantMap)
                    continue;
                const QVariantMap msg = item.toMap();
                const QString id = text(msg.value(u"id"_s));
                if (id.isEmpty()) {
                    ZLOG_WARN(u"群消息没有id，已忽略"_s);
                    continue;
                }
                const QString json = getExtChatMsgJsonStrByHttp(msg);
                // Cached per group and id, so the next lookup for this message needs no request.
                ZantoConfigUtil::setHttpGroupMsgById(json, groupId, id);
                answer.insert(id, json);
            }
            complete(answer);
        });
}
