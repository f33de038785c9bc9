/*
 * Looks up host and platform identifiers for users and groups. Each of the three single-id lookups
 * builds a settings key from a tag, the open-API base URL and its inputs. It answers at once from
 * ZantoConfigUtil when that key holds usable text, and otherwise posts to the open API through the
 * shared ZantoHttpUtil and stores what the answer brought. The reverse user lookup keeps no cache
 * of its own and hands a sorted id list to ZantoHttpRequestUtil.
 */
#include "Network/ZantoIdentifierMapping.h"

#include "Core/ZantoConfigUtil.h"
#include "Core/ZantoLog.h"
#include "Core/ZantoParamConfig.h"
#include "Core/ZantoRuntimeState.h"
#include "Core/ZantoValidators.h"
#include "Core/ZantoValueCoerce.h"
#include "Network/ZantoHttpRequestUtil.h"
#include "Network/ZantoHttpUtil.h"
#include "Network/ZantoNetworkUiHooks.h"

#include <QtCore/QStringList>

using namespace Qt::Literals::StringLiterals;

namespace {

// The base URL is part of every cache key, so a different open-API domain reads a separate set of
// cached mappings; with no configuration it is a null string, which joinKey writes as "(null)".
QString openApiBase()
{
    const ZantoParamConfig *config = ZantoHttpUtil::sharedHttpUtil()->paramConfig();
    return config ? config->qevOpenAPIDomain : QString();
}

QString joinKey(const QStringList &parts)
{
    // A missing part is written as the platform's "(null)".
    QStringList out;
    out.reserve(parts.size());
    for (const QString &p : parts)
        out << (p.isNull() ? u"(null)"_s : p);
    return out.join(QChar(ZantoIdentifierMapping::kSeparator));
}

// A platform's answer text: only non-empty text counts.
QString textOf(const QVariant &value)
{
    // Nil and empty both come back as a null string, so callers test only isEmpty().
    if (ZantoValueCoerce::isNil(value))
        return QString();
    const QString t = ZantoValueCoerce::toText(value);
    return t.isEmpty() ? QString() : t;
}

} // namespace

QString ZantoIdentifierMapping::userCacheKey(const QString &mapType, const QString &appUserId)
{
    return joinKey({u"user"_s, openApiBase(), mapType, appUserId});
}

QString ZantoIdentifierMapping::appGroupCacheKey(const QString &qevGroupId)
{
    return joinKey({u"appGroup"_s, openApiBase(), qevGroupId});
}

QString ZantoIdentifierMapping::qevGroupCacheKey(const QString &mapType, const QString &appGroupId,
                                                 qint64 appGroupType)
{
    return joinKey({u"qevGroup"_s, openApiBase(), mapType, appGroupId, QString::number(appGroupType)});
}

void ZantoIdentifierMapping::getQevUserIdByAppUserId(const QString &appUserId, QevIdComplete complete)
{
    // Delegates with the shared instance's map type, no toast and no failure callback.
    getQevUserIdByAppUserId(ZantoHttpUtil::sharedHttpUtil()->mapType(), appUserId, false, std::move(complete));
}

void ZantoIdentifierMapping::getQevUserIdByAppUserId(const QString &mapType, const QString &appUserId, bool toast,
                                                     QevIdComplete complete, Failed failed)
{
    // A no-op stands in for a null completion so every later path can call it unchecked.
    if (!complete)
        complete = [](const QString &) {};
    // No id, nothing to map: never ask the server or the cache for "(null)".
    if (ZantoValidators::isEmpty(appUserId)) {
        complete(QString());
        return;
    }
    const QString key = userCacheKey(mapType, appUserId);
    // A stored null (left by an earlier answer without an id) reads as empty here, so such a
    // mapping counts as a miss and the server is asked again.
    const QString cached = textOf(ZantoConfigUtil::getValue(key));
    if (!cached.isEmpty()) {
        complete(cached);
        return;
    }
    ZantoHttpUtil::sharedHttpUtil()->postRequestQevOpen(
        u"/externalUser/getQevUserIdByUserId.htm"_s, {{u"mapType"_s, mapType}, {u"userId"_s, appUserId}},
        [key, cached, toast, complete, failed](bool success, const QVariantMap &result) {
            if (success) {
                const QString qevUserId = textOf(result.value(u"qevUserId"_s));
                // An answer without an id stores a null QVariant, never empty text, matching the
                // miss test above.
                ZantoConfigUtil::setValue(key, qevUserId.isEmpty() ? QVariant() : QVariant(qevUserId));
                if (qevUserId.isEmpty() && failed)
                    failed(result, true);
                complete(qevUserId);
                return;
            }
            const QString message = result.value(u"message"_s).toString();
            ZLOG_DEBUG(u"sdk获取qevUserId失败:%1"_s.arg(message));
            if (toast)
                ZantoNetworkUiHooks::toast(message);
            if (failed)
                failed(result, false);
            // `cached` is always empty on this path, since a non-empty value returned before the
            // request, so a failed request completes with an empty id.
            complete(cached);
        });
}

void ZantoIdentifierMapping::getAppUserIdsByQevUserIds(const QSet<QString> &qevUserIds, UsersComplete complete)
{
    if (!complete)
        complete = [](const std::optional<QMap<QString, ZantoQEVUserData>> &) {};
    if (qevUserIds.isEmpty()) {
        complete(std::nullopt);
        return;
    }
    // QSet order is unspecified; sorting sends the same ids in the same order every time.
    QStringList ids(qevUserIds.cbegin(), qevUserIds.cend());
    ids.sort();
    // The lookup's map is forwarded wrapped in the optional, so a non-empty set never completes
    // with nullopt.
    ZantoHttpRequestUtil::sharedHttpRequestUtil()->getQEVUserList(
        ids, false, [complete](const QMap<QString, ZantoQEVUserData> &users) { complete(users); });
}

void ZantoIdentifierMapping::getAppGroupIdByQevGroupId(const QString &qevGroupId, AppGroupComplete complete)
{
    if (!complete)
        complete = [](const QString &, qint64) {};
    if (ZantoValidators::isEmpty(qevGroupId)) {
        complete(QString(), 0);
        return;
    }
    const QString key = appGroupCacheKey(qevGroupId);
    // This cache holds a map of both fields; any non-empty map is a hit, including one stored from
    // an answer without apGroupId, which then completes with an empty id and its type.
    const QVariantMap cached = ZantoConfigUtil::getValue(key).toMap();
    if (!cached.isEmpty()) {
        complete(textOf(cached.value(u"appGroupId"_s)),
                 ZantoValueCoerce::toInteger(cached.value(u"appGroupType"_s)));
        return;
    }
    ZantoHttpUtil::sharedHttpUtil()->postRequestQevOpen(
        u"/msg/getGroupInfo.htm"_s, {{u"groupId"_s, qevGroupId}, {u"userId"_s, ZantoRuntimeState::qevUserId()}},
        [key, complete](bool success, const QVariantMap &result) {
            if (!success) {
                ZLOG_DEBUG(u"sdk获取appGroupId,appGroupType失败:%1"_s.arg(result.value(u"message"_s).toString()));
                complete(QString(), 0);
                return;
            }
            const QVariant group = result.value(u"mpGroup"_s);
            // An mpGroup that is not an object completes empty and caches nothing, so the next
            // call asks again.
            if (group.typeId() != QMetaType::QVariantMap) {
                complete(QString(), 0);
                return;
            }
            const QVariantMap mpGroup = group.toMap();
            // The platform's apGroupId and apGroupType are stored under the names appGroupId and
            // appGroupType, which the cache read above expects.
            const QString appGroupId = textOf(mpGroup.value(u"apGroupId"_s));
            const qint64 appGroupType = ZantoValueCoerce::toInteger(mpGroup.value(u"apGroupType"_s));
            ZantoConfigUtil::setValue(key, QVariantMap{{u"appGroupId"_s, appGroupId}, {u"appGroupType"_s, appGroupType}});
            complete(appGroupId, appGroupType);
        });
}

void ZantoIdentifierMapping::getQevGroupIdByAppGroupId(const QString &mapType, const QString &appGroupId,
                                                       qint64 appGroupType, QevIdComplete complete, Failed failed)
{
    if (!complete)
        complete = [](const QString &) {};
    if (ZantoValidators::isEmpty(appGroupId)) {
        complete(QString());
        return;
    }
    // The group type is part of the key: the same app group id with types 1 and 2 maps separately.
    const QString key = qevGroupCacheKey(mapType, appGroupId, appGroupType);
    const QString cached = textOf(ZantoConfigUtil::getValue(key));
    if (!cached.isEmpty()) {
        complete(cached);
        return;
    }
    ZantoHttpUtil::sharedHttpUtil()->postRequestQevOpen(
        u"/msg/getQevGroupId.htm"_s,
        {{u"mapType"_s, mapType}, {u"apGroupId"_s, appGroupId}, {u"apGroupType"_s, appGroupType}},
        [key, cached, complete, failed](bool success, const QVariantMap &result) {
            if (success) {
                const QString qevGroupId = textOf(result.value(u"qevGroupId"_s));
                ZantoConfigUtil::setValue(key, qevGroupId.isEmpty() ? QVariant() : QVariant(qevGroupId));
                if (qevGroupId.isEmpty() && failed)
                    failed(result, true);
                complete(qevGroupId);
                return;
            }
            const QString message = result.value(u"message"_s).toString();
            ZLOG_DEBUG(u"sdk获取qevGroupId失败:%1"_s.arg(message));
            // Unlike the user lookup, a failed group lookup always shows its message.
            ZantoNetworkUiHooks::toast(message);
            if (failed)
                failed(result, false);
            complete(cached);
        });
}
