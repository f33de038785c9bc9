// Creation, start-up, system configuration, host options, network changes
// and the application lifecycle of the session service.
#include "Engine/ZantoSocketServer.h"

#include "Core/ZantoCommonUtil.h"
#include "Core/ZantoConfigUtil.h"
#include "Core/ZantoCustomConfig.h"
#include "Core/ZantoDeviceUtil.h"
#include "Core/ZantoLog.h"
#include "Core/ZantoStringUtil.h"
#include "Core/ZantoValidators.h"
#include "Core/ZantoValueCoerce.h"
#include "Databases/ZantoDatabaseUtil.h"
#include "Engine/ZantoEngineNotifications.h"
#include "Engine/ZantoSplitedPDU.h"
#include "Engine/ZantoTesvoClient.h"
#include "Engine/internal/ZantoEngineHooks.h"
#include "Engine/internal/ZantoHostErrors.h"
#include "Engine/internal/ZantoSocketServerSessionState.h"
#include "Network/ZantoHttpUtil.h"
#include "Network/ZantoIdentifierMapping.h"
#include "Platform/ApplicationState.h"

#include <QtCore/QDateTime>
#include <QtCore/QTimer>
#include <QtGui/QImage>

#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace {

// The bundle picture of the empty list. The screen layer compiles the
// component's images in; without it the picture is simply empty.
QImage defaultEmptyImage()
{
    const QString base = u":/ZantoSDK/images/"_s + ZantoParamConfig::defaultEmptyImageName();
    QImage image(base + u"@2x.png"_s);
    if (!image.isNull()) {
        image.setDevicePixelRatio(2);
        return image;
    }
    return QImage(base + u".png"_s);
}

// The host's code of each kind of store notice.
ZantoSDKNoticeCode storeNoticeCode(ZantoDatabaseUtil::NoticeKind kind)
{
    using K = ZantoDatabaseUtil::NoticeKind;
    using N = ZantoSDKNoticeCode;
    switch (kind) {
    case K::Mended:
        return N::StoreMended;
    case K::MendedWithLoss:
        return N::StoreMendedWithLoss;
    case K::LogNotLoaded:
        return N::StoreLogNotLoaded;
    case K::SetAside:
        return N::StoreSetAside;
    case K::FoundEmpty:
        return N::StoreFoundEmpty;
    case K::RepairWaiting:
        return N::StoreRepairWaiting;
    case K::LogStuck:
        return N::StoreLogStuck;
    case K::TakenAsWritten:
        return N::StoreTakenAsWritten;
    case K::LogMissing:
        return N::StoreLogMissing;
    }
    return N::StoreMended;
}

} // namespace

bool ZantoSocketServer::SessionState::applicationActive() const
{
    return ZantoPlatform::ApplicationState::current() == ZantoPlatform::ApplicationState::State::Active;
}

void ZantoSocketServer::setUpSession(const ZantoTesvoTimings &timings)
{
    m_sessionState = std::make_unique<SessionState>(*this);
    m_tesvoClient = std::make_unique<ZantoTesvoClient>(m_sessionState.get(), timings);
    m_tesvoClient->setDelegate(this);
    m_needRecvRespPDUDict.clear();
    resetSplitedState();
}

void ZantoSocketServer::refuseStartup(ZantoSDKErrorCode code, const QString &message)
{
    m_inited = false;
    ++m_startupGeneration;
    m_configRequestRunning = false;
    // This call, and the earlier ones that have heard nothing of the
    // start-up it replaces, are answered by the refusal, each once; no
    // success follows for any of them.
    const int answers = std::exchange(m_initCallsUnanswered, 0) + 1;
    m_initCallsWaiting = 0;
    const QPointer<ZantoSocketServer> guard(this);
    QTimer::singleShot(0, this, [guard, answers, code, message] {
        for (int i = 0; guard && i < answers; ++i) {
            guard->reportFailure(code, message, [](ZantoSocketServerDelegate *host, const QString &text) {
                host->initSDKError(text);
            });
        }
    });
}

void ZantoSocketServer::initSDKEnvironment(const QString &mapType, const QString &openAPI)
{
    m_inited = false;
    // An answer of an earlier start-up must not initialise this one.
    ++m_startupGeneration;
    m_configRequestRunning = false;
    const QPointer<ZantoSocketServer> guard(this);

    // The store first: when it cannot be used (another process holds the
    // data root), the start-up's one answer is this error, and nothing of
    // the data root - the settings included - is touched. The store's own
    // account (paths, the cause) goes to the log; the host gets the code.
    const ZantoDatabaseUtil *store = ZantoDatabaseUtil::shareDatabaseUtil();
    if (!store->openError().isEmpty()) {
        ZLOG_ERROR(store->openError());
        const ZantoSDKErrorCode code = ZantoHostErrors::storeOpenFailure(store->openErrorCode());
        refuseStartup(code, ZantoHostErrors::text(code));
        return;
    }

    // Answered with the outcome of this start-up, together with any call
    // before it that has not heard yet.
    ++m_initCallsWaiting;
    ++m_initCallsUnanswered;

    // A store that cannot write goes on (what it holds can be read), but
    // the host hears that nothing received can be stored.
    m_storeReadOnlyTold = false;
    if (const QString why = ZantoDatabaseUtil::notWritable(); !why.isEmpty())
        reportStoreReadOnly(why);

    m_mapType = mapType;
    m_sdkVersion = ZantoDeviceUtil::zanto_appShortVersion();
    m_uniqueId = generateUniqueId();
    m_pramaConfig = ZantoParamConfig::startupConfig(openAPI, defaultEmptyImage());
    m_chatSilentDict.clear();
    m_groupRoleNameDict.clear();

    // The HTTP core reads the runtime parameters at every request.
    ZantoHttpUtil *http = ZantoHttpUtil::sharedHttpUtil();
    http->setParamConfigProvider([guard]() -> const ZantoParamConfig * {
        return guard ? &guard->m_pramaConfig : nullptr;
    });
    http->setMapType(mapType);
    http->setSdkVersion(m_sdkVersion);

    // The message server is looked up again after every start-up.
    ZantoConfigUtil::setValue(ZANTO_CONFIG_REAL_SEAVER_INFO, u""_s);
    // What the store finds later (its check after start) is told the same way.
    ZantoCommonUtil::removeObserver(this, ZantoStoreNoticeNotification);
    ZantoCommonUtil::addObserver(
        this,
        [guard](const ZantoPlatform::Notification &) {
            if (guard)
                guard->reportStoreNotices();
        },
        ZantoStoreNoticeNotification);
    reportStoreNotices();

    checkNetworkInfo([guard] {
        if (guard && guard->networkEnabled() && !guard->m_inited && guard->m_initCallsWaiting > 0)
            guard->loadSDKEnvironmentInfo();
    });
}

void ZantoSocketServer::reportStoreNotices()
{
    // What the store found and mended (an emptied file, a damaged one set
    // aside) is told to the host once, as a notice with the store's own
    // account as its detail; the start-up goes on with the mended store.
    const QList<ZantoDatabaseUtil::Notice> notices = ZantoDatabaseUtil::takeStoreNotices();
    if (notices.isEmpty())
        return;
    const QPointer<ZantoSocketServer> guard(this); // each was logged when found
    QTimer::singleShot(0, this, [guard, notices] {
        for (const ZantoDatabaseUtil::Notice &notice : notices) {
            const ZantoSDKNoticeCode code = storeNoticeCode(notice.kind);
            if (ZantoSocketServerDelegate *host = guard ? guard->hostListeners() : nullptr)
                host->sdkNotice(code, ZantoHostErrors::text(code), notice.text);
        }
    });
}

void ZantoSocketServer::reportStoreReadOnly(const QString &why)
{
    if (std::exchange(m_storeReadOnlyTold, true))
        return;
    ZLOG_ERROR(why);
    // Once the call that found it has returned.
    const QPointer<ZantoSocketServer> guard(this);
    QTimer::singleShot(0, this, [guard] {
        if (guard)
            guard->reportFailure(ZantoSDKErrorCode::InitStoreReadOnly);
    });
}

void ZantoSocketServer::setDefaultConfig(const ZantoCustomConfig &config)
{
    m_pramaConfig.applyCustomConfig(config);
}

QString ZantoSocketServer::generateUniqueId()
{
    const QString stored = ZantoConfigUtil::getValue(ZANTO_CONFIG_DEVICE_UNIQUEID).toString();
    if (!stored.isEmpty())
        return stored;
    const QString created = ZantoStringUtil::getUUID();
    ZantoConfigUtil::setValue(ZANTO_CONFIG_DEVICE_UNIQUEID, created);
    return created;
}

void ZantoSocketServer::loadSDKEnvironmentInfo()
{
    // Every reachable report asks while not initialised: one request at a
    // time, so that each initialise call hears initSDKSuccess once.
    if (m_configRequestRunning)
        return;
    m_configRequestRunning = true;
    const quint64 generation = m_startupGeneration;
    const QPointer<ZantoSocketServer> guard(this);
    ZantoHttpUtil::sharedHttpUtil()->postRequestQevOpen(
        u"/sys/getSystemConfigInfo.htm"_s, {{u"mapType"_s, m_mapType}},
        [guard, generation](bool success, const QVariantMap &result) {
            if (!guard || guard->m_startupGeneration != generation)
                return;
            guard->m_configRequestRunning = false;
            ZantoHostErrors::Failure failure{ZantoSDKErrorCode::InitBadAnswer,
                                             ZantoHostErrors::text(ZantoSDKErrorCode::InitBadAnswer)};
            if (success) {
                ZantoParamConfig config = guard->m_pramaConfig;
                config.applySystemConfig(result);
                if (config.hasUsableEntryServer()) {
                    guard->m_pramaConfig = config;
                    guard->m_inited = true;
                    guard->m_initCallsUnanswered = 0;
                    // One answer per initialise call that waited for it.
                    for (int answers = std::exchange(guard->m_initCallsWaiting, 0); guard && answers > 0; --answers) {
                        if (ZantoSocketServerDelegate *host = guard->hostListeners())
                            host->initSDKSuccess();
                    }
                    return;
                }
                // Without an entry server no login could ever be answered,
                // and nothing asks for one again before the next start-up:
                // the start-up fails here, where the host can act on it.
                ZLOG_ERROR(u"sdk获取配置信息失败: no usable entry server (entryServer=\"%1\" entryPort=%2)"_s.arg(
                    config.entryDomain, ZantoValueCoerce::toText(result.value(u"entryPort"_s))));
            } else {
                const QString message = ZantoValueCoerce::toText(result.value(u"message"_s));
                ZLOG_DEBUG(u"sdk获取配置信息失败:%1"_s.arg(message));
                failure = ZantoHostErrors::fromRequest(ZantoHostErrors::Origin::Init, result);
            }
            // Once per attempt, and once for each call that has heard
            // nothing yet; the next report of the network coming up tries
            // again, and its success answers every call.
            for (int answers = qMax(1, std::exchange(guard->m_initCallsUnanswered, 0)); guard && answers > 0;
                 --answers) {
                guard->reportFailure(failure.code, failure.message, [](ZantoSocketServerDelegate *host, const QString &text) {
                    host->initSDKError(text);
                });
            }
        });
}

void ZantoSocketServer::checkNetworkInfo(std::function<void()> block)
{
    const QPointer<ZantoSocketServer> guard(this);
    ZantoHttpUtil::sharedHttpUtil()->checkNetworkInfo([guard, block = std::move(block)](bool reachable) {
        if (!guard)
            return;
        guard->networkChanged(reachable);
        if (block)
            block();
    });
}

void ZantoSocketServer::networkChanged(bool reachable)
{
    const bool previous = networkEnabled();
    setNetworkEnabled(reachable);
    const bool changed = previous != reachable;
    if (changed && reachable)
        checkConnAvailable(true);
    if (changed)
        ZantoCommonUtil::postNotificationName(ZantoNetworkChangedNotification);
    if (!reachable)
        onDisconnect();
}

void ZantoSocketServer::checkConnAvailable(bool force)
{
    registerNotification();
    m_tesvoClient->checkConnAvailable(force);
}

void ZantoSocketServer::applicationDidBecomeActive()
{
    if (!m_inited)
        return;
    if (networkEnabled() && m_enableSocket)
        checkConnAvailable(!m_logined);
}

void ZantoSocketServer::applicationDidEnterBackground()
{
    if (!m_inited)
        return;
    m_isActive = false;
    // A desktop application has no background-task expiry and no background
    // fetch: the connection stays until the host logs out or the keep-alive
    // gives up (closeAliveTimer is the expiry's action, for a host that has one).
}

void ZantoSocketServer::closeAliveTimer()
{
    if (m_enableSocket)
        logoutFromSocketServer(false);
}

// ------------------------------------------------------ identifier mapping

bool ZantoSocketServer::refusedBeforeStartup(QLatin1StringView call)
{
    if (m_inited)
        return false;
    // Before initSDKSuccess there is no platform configuration (nor, before
    // any initialise call, a map type): a mapping or a conversation would
    // ask nothing meaningful and show a screen that never works.
    ZLOG_WARN(u"%1 refused: called before initSDKSuccess"_s.arg(call));
    reportFailure(ZantoSDKErrorCode::MappingNotInitialised);
    return true;
}

void ZantoSocketServer::getQevUserIdByAppUserId(const QString &appUserId,
                                                std::function<void(const QString &qevUserId)> complete)
{
    getQevUserIdByAppUserId(m_mapType, appUserId, false, std::move(complete));
}

void ZantoSocketServer::reportMappingFailure(const QVariantMap &result, bool answered, const QString &notFoundText)
{
    if (answered) {
        reportFailure(ZantoSDKErrorCode::MappingNotFound, notFoundText);
        return;
    }
    const ZantoHostErrors::Failure failure = ZantoHostErrors::fromRequest(ZantoHostErrors::Origin::Mapping, result);
    reportFailure(failure.code, failure.message);
}

void ZantoSocketServer::getQevUserIdByAppUserId(const QString &mapType, const QString &appUserId, bool toast,
                                                std::function<void(const QString &qevUserId)> complete)
{
    if (refusedBeforeStartup("getQevUserIdByAppUserId"_L1)) {
        if (complete)
            complete(QString());
        return;
    }
    if (ZantoValidators::isEmpty(appUserId))
        reportFailure(ZantoSDKErrorCode::MappingEmptyId, u"userId不能为空"_s);
    const QPointer<ZantoSocketServer> guard(this);
    ZantoIdentifierMapping::getQevUserIdByAppUserId(
        mapType, appUserId, toast, std::move(complete), [guard](const QVariantMap &result, bool answered) {
            if (guard)
                guard->reportMappingFailure(result, answered, u"未找到对应的用户"_s);
        });
}

void ZantoSocketServer::getAppUserIdsByQevUserIds(
    const QSet<QString> &qevUserIds,
    std::function<void(const std::optional<QMap<QString, ZantoQEVUserData>> &users)> complete)
{
    ZantoIdentifierMapping::getAppUserIdsByQevUserIds(qevUserIds, std::move(complete));
}

void ZantoSocketServer::getAppGroupIdByQevGroupId(
    const QString &qevGroupId, std::function<void(const QString &appGroupId, qint64 appGroupType)> complete)
{
    ZantoIdentifierMapping::getAppGroupIdByQevGroupId(qevGroupId, std::move(complete));
}

void ZantoSocketServer::getQevGroupIdByAppGroupId(const QString &mapType, const QString &appGroupId,
                                                  qint64 appGroupType,
                                                  std::function<void(const QString &qevGroupId)> complete)
{
    if (refusedBeforeStartup("getQevGroupIdByAppGroupId"_L1)) {
        if (complete)
            complete(QString());
        return;
    }
    if (ZantoValidators::isEmpty(appGroupId))
        reportFailure(ZantoSDKErrorCode::MappingEmptyId, u"appGroupId不能为空"_s);
    const QPointer<ZantoSocketServer> guard(this);
    ZantoIdentifierMapping::getQevGroupIdByAppGroupId(
        mapType, appGroupId, appGroupType, std::move(complete), [guard](const QVariantMap &result, bool answered) {
            if (guard)
                guard->reportMappingFailure(result, answered, u"未找到对应的群组"_s);
        });
}
