/*
 * Sends the SDK's HTTP requests through one QNetworkAccessManager and hands each result to a
 * completion callback as a QVariantMap. sendRequest resolves the URL against a domain picked by
 * request type. For the platform's own domains it adds device and user fields and an MD5 sign,
 * then encodes the parameters as a JSON body, a query string or a form body. Each reply is kept in
 * m_pending until it finishes, with a timeout timer and a size cap attached. finishReply turns
 * transport failures into an error dictionary through errorDict; otherwise completeWithAnswer
 * parses the JSON and lifts its data object into the result. Background requests parse and call
 * back on the global thread pool, and downloads go through ZantoDownloadOperation with claimed
 * target paths.
 */
#include "Network/ZantoHttpUtil.h"

#include "Core/ZantoLog.h"
#include "Core/ZantoParamConfig.h"
#include "Core/ZantoRuntimeState.h"
#include "Core/ZantoStringUtil.h"
#include "Core/ZantoValueCoerce.h"
#include "Network/ZantoDownloadOperation.h"
#include "Network/ZantoHttpLogRedactor.h"
#include "Network/internal/ZantoHttpEnvironment.h"
#include "Network/internal/ZantoJsonReplySerializer.h"
#include "Network/internal/ZantoSignOrder.h"
#include "Platform/Reachability.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDateTime>
#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QLocale>
#include <QtCore/QThreadPool>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <algorithm>
#include <mutex>

using namespace Qt::Literals::StringLiterals;

namespace {

// Applies when the parameters carry no positive "timeout" value and no override is set.
constexpr int kDefaultTimeoutSeconds = 30;
// Property names set on a reply just before this class aborts it, so finishReply can tell a
// timeout or an oversized answer from other aborts.
const char kTimedOutProperty[] = "zantoTimedOut";
const char kTooLargeProperty[] = "zantoTooLarge";

// Form and query values: numbers in decimal, text as it is.
QString formText(const QVariant &value)
{
    return ZantoValueCoerce::toText(value);
}

// Joins percent-encoded key=value pairs with '&' in QVariantMap key order, e.g. {b:2, a:"x y"}
// gives "a=x%20y&b=2"; an empty map gives an empty body.
QByteArray formEncode(const QVariantMap &params)
{
    QByteArray out;
    for (auto it = params.cbegin(); it != params.cend(); ++it) {
        if (!out.isEmpty())
            out += '&';
        out += QUrl::toPercentEncoding(it.key()) + '=' + QUrl::toPercentEncoding(formText(it.value()));
    }
    return out;
}

// Single-line JSON, used both for the QevOpen request body and for the strings inside the signed
// envelope.
QString compactJson(const QVariantMap &map)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact));
}

// Reads the charset parameter of Content-Type, skipping the media type in the first segment and
// matching the name case-insensitively; 'application/json; Charset="utf-8"' yields utf-8 with the
// quotes stripped, and a missing parameter yields an empty array.
QByteArray contentTypeCharset(const QNetworkReply *reply)
{
    const QByteArray type = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    const QList<QByteArray> parts = type.split(';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray p = parts.at(i).trimmed();
        if (p.toLower().startsWith("charset=")) {
            QByteArray cs = p.mid(8).trimmed();
            if (cs.startsWith('"') && cs.endsWith('"') && cs.size() >= 2)
                cs = cs.mid(1, cs.size() - 2);
            return cs;
        }
    }
    return QByteArray();
}

// The platform client's Accept-Language: up to six preferred languages with
// falling weights.
QString acceptLanguage()
{
    QStringList items;
    const QStringList langs = QLocale::system().uiLanguages();
    // Weights drop by 0.1 per position and print with one significant digit, e.g. three languages
    // give "en-US;q=1, fr;q=0.9, de;q=0.8".
    for (qsizetype i = 0; i < langs.size() && i < 6; ++i)
        items << u"%1;q=%2"_s.arg(langs.at(i)).arg(1.0 - 0.1 * double(i), 0, 'g', 1);
    // Fallback when the system reports no UI languages, so the header is never empty.
    if (items.isEmpty())
        items << u"en;q=1"_s;
    return items.join(u", "_s);
}

// NFKD splits accented letters into a base letter plus combining marks, and only printable ASCII
// 0x20–0x7E is kept, so "é" becomes "e" and control or non-Latin characters vanish.
QString asciiOnly(const QString &text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString out;
    for (const QChar c : decomposed) {
        if (c.unicode() >= 0x20 && c.unicode() < 0x7f)
            out.append(c);
    }
    return out;
}

// QPointer clears itself when the instance is destroyed, e.g. together with the application
// object, so sharedHttpUtil then builds a new one instead of returning a dangling pointer.
QPointer<ZantoHttpUtil> &sharedSlot()
{
    static QPointer<ZantoHttpUtil> slot;
    return slot;
}

// The parse observer is process-wide rather than per instance, and it is guarded because
// answerParsing may run on thread-pool workers.
std::mutex g_observerMutex;
std::function<void()> g_parseObserver;

void answerParsing()
{
    // Copied under the lock and called outside it, so an observer that calls
    // setAnswerParseObserver does not deadlock.
    std::function<void()> observer;
    {
        const std::lock_guard lock(g_observerMutex);
        observer = g_parseObserver;
    }
    if (observer)
        observer();
}

} // namespace

ZantoHttpUtil::ZantoHttpUtil(QObject *parent)
    : QObject(parent)
    , m_manager(std::make_unique<QNetworkAccessManager>())
{
    // Replies are read here; nothing is cached between requests.
    m_manager->setAutoDeleteReplies(false);
}

ZantoHttpUtil::~ZantoHttpUtil()
{
    // Requests still in flight end with a cancelled failure, so that every
    // completion runs once.
    const QList<ZantoDownloadOperation *> downloads = findChildren<ZantoDownloadOperation *>();
    for (ZantoDownloadOperation *op : downloads)
        op->cancel();
    // Keys are copied first because the finished handler removes each reply from m_pending while
    // the loop runs.
    const QList<QNetworkReply *> pending = m_pending.keys();
    for (QNetworkReply *reply : pending)
        reply->abort();
}

ZantoHttpUtil *ZantoHttpUtil::sharedHttpUtil()
{
    QPointer<ZantoHttpUtil> &slot = sharedSlot();
    // Created lazily on first use and parented to the application object so it is destroyed with
    // it.
    if (!slot)
        slot = new ZantoHttpUtil(QCoreApplication::instance());
    return slot.data();
}

// ------------------------------------------------------------------ settings

void ZantoHttpUtil::setParamConfigProvider(std::function<const ZantoParamConfig *()> provider)
{
    m_paramConfig = std::move(provider);
}

const ZantoParamConfig *ZantoHttpUtil::paramConfig() const
{
    // The provider is asked on every call so config changes apply to later requests; without a
    // provider baseUrl returns an empty string.
    return m_paramConfig ? m_paramConfig() : nullptr;
}

void ZantoHttpUtil::setMapType(const QString &mapType)
{
    m_mapType = mapType;
}

void ZantoHttpUtil::setSdkVersion(const QString &sdkVersion)
{
    m_sdkVersion = sdkVersion;
}

QString ZantoHttpUtil::sdkVersion() const
{
    // Only a never-set (null) string falls back to the environment; an explicitly set empty string
    // is used as it is.
    return m_sdkVersion.isNull() ? ZantoHttpEnvironment::componentVersion() : m_sdkVersion;
}

void ZantoHttpUtil::setClock(std::function<qint64()> msecsSinceEpoch)
{
    m_clock = std::move(msecsSinceEpoch);
}

void ZantoHttpUtil::setDeviceValues(const QString &deviceModel, const QString &osVersion, const QString &deviceId)
{
    m_deviceModel = deviceModel;
    m_osVersion = osVersion;
    m_deviceId = deviceId;
}

void ZantoHttpUtil::setRequestTimeoutOverride(std::optional<int> msecs)
{
    m_timeoutOverride = msecs;
}

void ZantoHttpUtil::setAnswerParseObserver(std::function<void()> observer)
{
    const std::lock_guard lock(g_observerMutex);
    g_parseObserver = std::move(observer);
}

void ZantoHttpUtil::setDownloadTimeout(int msecs)
{
    m_downloadTimeoutMs = msecs;
}

qint64 ZantoHttpUtil::nowMsecs() const
{
    // An injected clock drives only the request timestamp; durations in the logs use the wall
    // clock.
    return m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch();
}

QString ZantoHttpUtil::deviceModel() const
{
    // Each device value set through setDeviceValues replaces the environment value, and unset ones
    // fall back to it; osVersion and deviceId behave the same way.
    return m_deviceModel ? *m_deviceModel : ZantoHttpEnvironment::deviceModel();
}

QString ZantoHttpUtil::osVersion() const
{
    return m_osVersion ? *m_osVersion : ZantoHttpEnvironment::osVersion();
}

QString ZantoHttpUtil::deviceId() const
{
    return m_deviceId ? *m_deviceId : ZantoHttpEnvironment::deviceId();
}

QString ZantoHttpUtil::baseUrl(qint64 type) const
{
    const ZantoParamConfig *config = paramConfig();
    if (!config)
        return QString();
    // Both WxPublic types share one domain, and every other type, Mp included, uses mpDomain.
    switch (type) {
    case ZantoNetWorkRequestTypeWxPublic:
    case ZantoNetWorkRequestTypeWxPublicSigned:
        return config->wxPublicDomain;
    case ZantoNetWorkRequestTypeQevOpen:
        return config->qevOpenAPIDomain;
    case ZantoNetWorkRequestTypeQev:
        return config->qevAPIDomain;
    default:
        return config->mpDomain;
    }
}

// ------------------------------------------------------------- reachability

void ZantoHttpUtil::checkNetworkInfo(std::function<void(bool reachable)> block)
{
    // The block is replaced on each call, but the signal is connected only once; the lambda reads
    // m_reachabilityBlock when the signal fires, so it always calls the latest block.
    m_reachabilityBlock = std::move(block);
    if (!m_reachability) {
        m_reachability = ZantoPlatform::Reachability::shared();
        connect(m_reachability, &ZantoPlatform::Reachability::statusChanged, this,
                [this](ZantoPlatform::Reachability::Status status) {
                    const bool reachable = ZantoPlatform::Reachability::isReachable(status);
                    ZLOG_DEBUG(u"检测到网络是否可用=%1 (1.可用)"_s.arg(reachable ? 1 : 0));
                    if (m_reachabilityBlock)
                        m_reachabilityBlock(reachable);
                });
    }
    // Monitoring is started on every call, not only the first.
    m_reachability->startMonitoring();
}

// ------------------------------------------------------------------ requests

void ZantoHttpUtil::postRequestQev(const QString &url, const QVariantMap &params, ZantoHttpComplete complete)
{
    post(url, params, ZantoNetWorkRequestTypeQev, std::move(complete));
}

void ZantoHttpUtil::postRequestQevOpen(const QString &url, const QVariantMap &params, ZantoHttpComplete complete)
{
    post(url, params, ZantoNetWorkRequestTypeQevOpen, std::move(complete));
}

void ZantoHttpUtil::postRequestQevOpenInBackground(const QString &url, const QVariantMap &params,
                                                   ZantoHttpComplete work)
{
    // inBackground true makes parsing and the callback run on the global thread pool instead of
    // this object's thread.
    sendRequest(url, u"POST"_s, params, QVariantMap(), ZantoNetWorkRequestTypeQevOpen, false,
                Pending{std::move(work), true}, true);
}

void ZantoHttpUtil::post(const QString &url, const QVariantMap &params, qint64 type, ZantoHttpComplete complete)
{
    post(url, params, type, std::move(complete), true);
}

void ZantoHttpUtil::post(const QString &url, const QVariantMap &params, qint64 type, ZantoHttpComplete complete,
                         bool showErrors)
{
    sendRequest(url, u"POST"_s, params, QVariantMap(), type, false, std::move(complete), showErrors);
}

void ZantoHttpUtil::sendRequest(const QString &url, const QString &method, const QVariantMap &params,
                                const QVariantMap &headParams, qint64 type, bool useCache,
                                ZantoHttpComplete complete, bool showErrors)
{
    sendRequest(url, method, params, headParams, type, useCache, Pending{std::move(complete), false}, showErrors);
}

void ZantoHttpUtil::deliver(const Pending &pending, bool success, const QVariantMap &result)
{
    // Foreground completions run synchronously in the calling thread.
    if (!pending.inBackground) {
        pending.complete(success, result);
        return;
    }
    // The callback and result are captured by value, so the pool task does not depend on pending
    // outliving this call.
    QThreadPool::globalInstance()->start(
        [complete = pending.complete, success, result] { complete(success, result); });
}

void ZantoHttpUtil::sendRequest(const QString &url, const QString &method, const QVariantMap &params,
                                const QVariantMap &headParams, qint64 type, bool useCache, Pending pending,
                                bool showErrors)
{
    // A no-op stands in for an empty callback so every later path can call complete without
    // checking.
    if (!pending.complete)
        pending.complete = [](bool, const QVariantMap &) {};

    // With networking disabled, nothing is sent and the failure is delivered at once.
    if (!ZantoRuntimeState::networkEnabled()) {
        deliver(pending,
                false,
                errorDict(ZantoHttpError::make(ZantoHttpError::NotConnectedToInternet, u"网络不可用，请检查网络设置"_s),
                          showErrors, url));
        return;
    }

    const QString fullUrl = getRequestUrl(url, type);
    // The URL is passed so only requests to the configured domain get the extra fields and sign.
    const QVariantMap sendParams = getRequestParams(params, fullUrl, type, true);
    const QString verb = method.toUpper();

    QUrl qurl(fullUrl);
    QNetworkRequest request;
    applyDefaultHeaders(request);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         useCache ? QNetworkRequest::PreferCache : QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    if (!headParams.isEmpty()) {
        for (auto it = headParams.cbegin(); it != headParams.cend(); ++it)
            request.setRawHeader(it.key().toUtf8(), formText(it.value()).toUtf8());
        ZLOG_DEBUG(u"请求header参数:%1"_s.arg(ZantoHttpLogRedactor::describe(
            QJsonValue(QJsonObject::fromVariantMap(ZantoHttpLogRedactor::redactHeaders(headParams))))));
    }

    QByteArray body;
    // QevOpen always sends a JSON body, whatever the method; GET, HEAD and DELETE put the
    // parameters in the query, and every other method sends a form body.
    if (type == ZantoNetWorkRequestTypeQevOpen) {
        body = compactJson(sendParams).toUtf8();
        request.setRawHeader("Content-Type", "application/json; charset=utf-8");
    } else if (verb == u"GET"_s || verb == u"HEAD"_s || verb == u"DELETE"_s) {
        QUrlQuery query(qurl);
        for (auto it = sendParams.cbegin(); it != sendParams.cend(); ++it)
            query.addQueryItem(QString::fromLatin1(QUrl::toPercentEncoding(it.key())),
                               QString::fromLatin1(QUrl::toPercentEncoding(formText(it.value()))));
        qurl.setQuery(query);
    } else {
        body = formEncode(sendParams);
        request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    }
    request.setUrl(qurl);

    // E.g. "timeout":"5" gives 5000 ms, 100000 seconds is capped at 86400 s (86,400,000 ms), and
    // an override set through setRequestTimeoutOverride wins over both.
    int timeoutMs = kDefaultTimeoutSeconds * 1000;
    const qint64 seconds = ZantoValueCoerce::toInteger(sendParams.value(u"timeout"_s));
    if (seconds > 0)
        timeoutMs = int(std::min<qint64>(seconds, 24 * 3600) * 1000);
    if (m_timeoutOverride)
        timeoutMs = *m_timeoutOverride;

    // Wall-clock start, used only for the duration printed in the log.
    const qint64 startMs = QDateTime::currentMSecsSinceEpoch();
    QNetworkReply *reply = m_manager->sendCustomRequest(request, verb.toLatin1(), body);
    // The callback stays here, keyed by reply, until the finished handler takes it out.
    m_pending.insert(reply, std::move(pending));

    // Parented to the reply so the timer is deleted with it and cannot fire on a freed reply.
    QTimer *timer = new QTimer(reply);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, reply, [reply]() {
        reply->setProperty(kTimedOutProperty, true);
        reply->abort();
    });
    timer->start(timeoutMs);

    // The answer is held in memory whole: stop it past the limit.
    const qint64 limit = m_maxAnswerBytes;
    // total is -1 while the size is unknown, so then only the received count is checked against
    // m_maxAnswerBytes.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply, limit](qint64 received, qint64 total) {
        if (received > limit || total > limit) {
            reply->setProperty(kTooLargeProperty, true);
            reply->abort();
        }
    });

    // take() removes the entry so each completion runs at most once; deleteLater keeps the reply
    // valid for finishReply inside this handler.
    connect(reply, &QNetworkReply::finished, this, [this, reply, fullUrl, startMs, showErrors]() {
        const Pending done = m_pending.take(reply);
        reply->deleteLater();
        if (done.complete)
            finishReply(reply, fullUrl, startMs, showErrors, done);
    });
}

void ZantoHttpUtil::finishReply(QNetworkReply *reply, const QString &fullUrl, qint64 startMs, bool showErrors,
                                const Pending &pending)
{
    const bool timedOut = reply->property(kTimedOutProperty).toBool();
    // The timeout flag lets fromReply report the timer's abort as a timeout and not as a plain
    // cancel.
    ZantoHttpError error = ZantoHttpError::fromReply(reply, timedOut);
    // The size flag replaces whatever error the abort produced with DataLengthExceedsMaximum.
    if (reply->property(kTooLargeProperty).toBool()) {
        ZLOG_WARN(u"请求%1的结果超过%2字节，已丢弃"_s.arg(ZantoHttpLogRedactor::redactText(fullUrl)).arg(m_maxAnswerBytes));
        error = ZantoHttpError::make(ZantoHttpError::DataLengthExceedsMaximum, u"the answer is too large"_s);
    }
    if (error.isError()) {
        deliver(pending, false, errorDict(error, showErrors, fullUrl));
        return;
    }

    // Body and charset are copied out of the reply before any hand-off, because the reply is
    // deleted once control returns to the event loop.
    const QByteArray bytes = reply->readAll();
    const QByteArray charset = contentTypeCharset(reply);
    if (!pending.inBackground) {
        completeWithAnswer(bytes, charset, fullUrl, startMs, showErrors, pending.complete);
        return;
    }
    QThreadPool::globalInstance()->start([bytes, charset, fullUrl, startMs, showErrors, complete = pending.complete] {
        completeWithAnswer(bytes, charset, fullUrl, startMs, showErrors, complete);
    });
}

void ZantoHttpUtil::completeWithAnswer(const QByteArray &bytes, const QByteArray &charset, const QString &fullUrl,
                                       qint64 startMs, bool showErrors, const ZantoHttpComplete &complete)
{
    // The observer is called before every parse, on whichever thread does the parsing.
    answerParsing();
    const ZantoJsonReplySerializer::Result parsed = ZantoJsonReplySerializer::parse(bytes, charset);
    if (parsed.error.isError()) {
        complete(false, errorDict(parsed.error, showErrors, fullUrl));
        return;
    }

    const double seconds = double(QDateTime::currentMSecsSinceEpoch() - startMs) / 1000.0;
    // An undefined value is logged as "(null)" and reported only with the JsonNotParseable code,
    // with no success or message keys.
    if (parsed.value.isUndefined()) {
        ZLOG_DEBUG(u"请求%1耗时%2秒,结果:%3"_s.arg(ZantoHttpLogRedactor::redactText(fullUrl))
                       .arg(seconds, 0, 'f', 6)
                       .arg(u"(null)"_s));
        complete(false, QVariantMap{{kTransportErrorKey, ZantoHttpError::JsonNotParseable}});
        return;
    }
    ZLOG_DEBUG(u"请求%1耗时%2秒,结果:%3"_s.arg(ZantoHttpLogRedactor::redactText(fullUrl))
                   .arg(seconds, 0, 'f', 6)
                   .arg(ZantoHttpLogRedactor::describe(ZantoHttpLogRedactor::redactJson(parsed.value))));
    // Unlike the undefined case, this failure also carries success "0" and an empty message.
    if (!parsed.value.isObject()) {
        // An array (or anything else) is no reply of the platform.
        ZLOG_WARN(u"请求%1的结果不是JSON对象，已丢弃"_s.arg(ZantoHttpLogRedactor::redactText(fullUrl)));
        complete(false, QVariantMap{{u"success"_s, u"0"_s}, {u"message"_s, QString()},
                                    {kTransportErrorKey, ZantoHttpError::JsonNotParseable}});
        return;
    }

    const QJsonObject answer = parsed.value.toObject();
    // Any nonzero integer value of "success", e.g. 1 or "1", counts as success, and the full
    // result is delivered either way.
    const bool success = ZantoValueCoerce::toInteger(answer.value(u"success"_s)) != 0;
    complete(success, resultOfAnswer(answer));
}

// Copies the top-level keys, then lifts each member of a "data" object to the top level, where it
// overwrites a same-named key; a null member removes that key. E.g.
// {"success":1,"id":5,"data":{"id":null,"name":"x"}} gives success, data and name:"x", with id
// removed.
QVariantMap ZantoHttpUtil::resultOfAnswer(const QJsonObject &answer)
{
    QVariantMap result = answer.toVariantMap();
    const QJsonValue data = answer.value(u"data"_s);
    if (data.isObject()) {
        const QJsonObject d = data.toObject();
        for (auto it = d.begin(); it != d.end(); ++it) {
            if (it.value().isNull())
                result.remove(it.key());
            else
                result.insert(it.key(), it.value().toVariant());
        }
    }
    return result;
}

// Public access to errorDict for code outside this class, such as the download path.
QVariantMap ZantoHttpUtil::getErrorDict(const ZantoHttpError &error, bool showErrors, const QString &url) const
{
    return errorDict(error, showErrors, url);
}

// Builds the failure dictionary that every error path delivers: success "0", a message, and the
// transport error code.
QVariantMap ZantoHttpUtil::errorDict(const ZantoHttpError &error, bool showErrors, const QString &url)
{
    if (error.code != 0)
        ZLOG_ERROR(u"请求%1失败:%2"_s.arg(ZantoHttpLogRedactor::redactText(url), error.toString()));

    QString message = error.description;
    // For the codes listed here, the friendly text only goes to the debug log and the delivered
    // message is emptied; for other codes, or when showErrors is false, the message is the error's
    // own description.
    if (showErrors) {
        QString known;
        switch (error.code) {
        case ZantoHttpError::CannotFindHost:
            known = u"无法找到服务器，请检查网络设置"_s;
            break;
        case ZantoHttpError::CannotConnectToHost:
            known = u"无法连接到服务器，请检查网络设置"_s;
            break;
        case ZantoHttpError::NotConnectedToInternet:
            known = u"网络不可用，请检查网络设置"_s;
            break;
        case ZantoHttpError::TimedOut:
            known = u"请求超时，请稍候重试"_s;
            break;
        case ZantoHttpError::BadServerResponse:
            known = u"请求失败，请稍候重试"_s;
            break;
        case ZantoHttpError::JsonNotParseable:
            if (error.description.contains(u"Unescaped control character"_s))
                known = u"数据解析失败：含有无法识别的控制字符"_s;
            else if (error.description.contains(u"Invalid escape sequence around character"_s))
                known = u"数据解析失败：含有无法识别的转义字符"_s;
            else
                known = u"服务出现异常，请稍候重试"_s;
            break;
        default:
            break;
        }
        if (!known.isEmpty()) {
            ZLOG_DEBUG(known);
            message = u""_s;
        }
    }
    // A null description becomes an empty string, so "message" always holds a string.
    return QVariantMap{{u"success"_s, u"0"_s},
                       {u"message"_s, message.isNull() ? u""_s : message},
                       {kTransportErrorKey, error.code}};
}

QString ZantoHttpUtil::getRequestUrl(const QString &url, qint64 type) const
{
    // Absolute URLs pass through unchanged; getRequestParams then adds fields only if such a URL
    // still starts with the configured domain.
    if (url.startsWith(u"http://"_s) || url.startsWith(u"https://"_s))
        return url;
    return baseUrl(type) + url;
}

QVariantMap ZantoHttpUtil::getRequestParams(const QVariantMap &params, const QString &url, qint64 type,
                                            bool sign) const
{
    QVariantMap answer = params;
    const QString base = baseUrl(type);
    // URLs outside the configured domain, or an empty domain, leave the parameters untouched apart
    // from the debug log.
    const bool ours = !base.isEmpty() && url.startsWith(base);
    // Truncates to whole seconds but keeps millisecond units, e.g. 12345 becomes "12000".
    const QString now = QString::number(nowMsecs() / 1000 * 1000);

    // The Qev fields go in flat, and the sign is computed over the map with those fields already
    // in it.
    if (ours && type == ZantoNetWorkRequestTypeQev) {
        answer.insert(u"device"_s, u"2"_s);
        answer.insert(u"app"_s, u"ZantoSDK"_s);
        answer.insert(u"mapType"_s, m_mapType);
        answer.insert(u"userId"_s, ZantoRuntimeState::qevUserId());
        answer.insert(u"appVersion"_s, sdkVersion());
        answer.insert(u"deviceModel"_s, deviceModel());
        answer.insert(u"osVersion"_s, osVersion());
        answer.insert(u"timestamp"_s, now);
        if (sign)
            answer.insert(u"sign"_s, getSignInfo(answer, type));
    } else if (ours && (type == ZantoNetWorkRequestTypeWxPublicSigned || type == ZantoNetWorkRequestTypeMp)) {
        answer.insert(u"app"_s, u"ZantoSDK"_s);
        answer.insert(u"deviceId"_s, deviceId());
        answer.insert(u"platform"_s, u"2"_s);
        answer.insert(u"userId"_s, ZantoRuntimeState::qevUserId());
        answer.insert(u"version"_s, sdkVersion());
        answer.insert(u"timestamp"_s, now);
        const QString j = compactJson(answer);
        QVariantMap envelope{{u"data"_s, j}};
        if (sign)
            envelope.insert(u"sign"_s, getSignInfo(j, type));
        answer = QVariantMap{{u"data"_s, compactJson(envelope)}};
    }

    ZLOG_DEBUG(u"请求信息:\n地址:%1?%2\n参数:%3"_s.arg(ZantoHttpLogRedactor::redactText(url),
                                                      getFullUrl(ZantoHttpLogRedactor::redactMap(answer)),
                                                      ZantoHttpLogRedactor::describe(answer)));
    return answer;
}

// Every pair gets a leading '&', so the log shows "url?&a=1&b=2".
QString ZantoHttpUtil::getFullUrl(const QVariantMap &dict)
{
    QString out;
    for (auto it = dict.cbegin(); it != dict.cend(); ++it)
        out += u"&%1=%2"_s.arg(it.key(), ZantoStringUtil::encodeURL(it.value()));
    return out;
}

// A map is signed as its key=value pairs ordered by ZantoSignOrder::less and joined with '$'; any
// other value uses its text form. The result is the 32-character lowercase hex MD5 of key + text +
// key, and the type argument does not affect it.
QString ZantoHttpUtil::getSignInfo(const QVariant &info, qint64) const
{
    QString text;
    if (info.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = info.toMap();
        QStringList keys = map.keys();
        std::sort(keys.begin(), keys.end(), ZantoSignOrder::less);
        QStringList items;
        items.reserve(keys.size());
        for (const QString &key : std::as_const(keys))
            items << u"%1=%2"_s.arg(key, ZantoStringUtil::encodeURL(map.value(key)));
        text = items.join(u'$');
    } else {
        text = ZantoValueCoerce::toText(info);
    }
    const QString key = ZantoHttpEnvironment::signKey();
    return QString::fromLatin1(
        QCryptographicHash::hash((key + text + key).toUtf8(), QCryptographicHash::Md5).toHex());
}

// ------------------------------------------------------------------- headers

QString ZantoHttpUtil::userAgent() const
{
    // The SDK version, device model, OS version and screen scale (two decimals) are joined first,
    // then reduced to ASCII, and "_ZantoSDK" is appended after that.
    const QString agent = u"%1/%2 (%3; iOS %4; Scale/%5)"_s.arg(u"ZantoSDK"_s,
                                                                ZantoHttpEnvironment::applicationVersion(sdkVersion()),
                                                                deviceModel(), osVersion())
                              .arg(ZantoHttpEnvironment::screenScale(), 0, 'f', 2);
    return u"%1_%2"_s.arg(asciiOnly(agent), u"ZantoSDK"_s);
}

void ZantoHttpUtil::applyDefaultHeaders(QNetworkRequest &request) const
{
    // No Content-Encoding: bodies go out uncompressed.
    request.setRawHeader("User-Agent", userAgent().toUtf8());
    request.setRawHeader("Accept-Language", acceptLanguage().toUtf8());
    // Redirects are followed unless they go from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
}

// ----------------------------------------------------------------- downloads

ZantoDownloadOperation *ZantoHttpUtil::downloadNormal(const QString &url, const QVariantMap &params,
                                                      const QString &filePath, ZantoDownloadComplete complete)
{
    // Forwards with an empty progress callback.
    return downloadNormal(url, params, filePath, ZantoDownloadProgress(), std::move(complete));
}

ZantoDownloadOperation *ZantoHttpUtil::downloadNormal(const QString &url, const QVariantMap &params,
                                                      const QString &filePath, ZantoDownloadProgress process,
                                                      ZantoDownloadComplete complete)
{
    // Kept in a shared_ptr so each copy of the wrapper calls one callback; the wrapper drops the
    // userInfo argument.
    auto done = std::make_shared<ZantoDownloadComplete>(std::move(complete));
    return download(url, params, filePath, QVariant(), std::move(process),
                    [done](bool success, const QVariant &result, const QVariant &) {
                        if (*done)
                            (*done)(success, result);
                    });
}

ZantoDownloadOperation *ZantoHttpUtil::download(const QString &url, const QVariantMap &params,
                                                const QString &filePath, const QVariant &userInfo,
                                                ZantoDownloadProgress process, ZantoDownloadCompleteWithInfo complete)
{
    if (!complete)
        complete = [](bool, const QVariant &, const QVariant &) {};
    // With networking disabled, the callback runs synchronously with an error dictionary whose
    // message is the plain description, and nullptr is returned, so callers must handle a null
    // operation.
    if (!ZantoRuntimeState::networkEnabled()) {
        complete(false,
                 getErrorDict(ZantoHttpError::make(ZantoHttpError::NotConnectedToInternet, u"网络不可用，请检查网络设置"_s),
                              false, url),
                 QVariant());
        return nullptr;
    }
    return ZantoDownloadOperation::start(this, url, params, filePath, userInfo, std::move(process),
                                         std::move(complete));
}

// Returns false if another download already claimed the path; a claim lasts until downloadFinished
// releases it, so each successful claim needs exactly one release.
bool ZantoHttpUtil::claimDownloadTarget(const QString &targetPath)
{
    if (m_downloadTargets.contains(targetPath))
        return false;
    m_downloadTargets.insert(targetPath);
    return true;
}

void ZantoHttpUtil::downloadFinished(const QString &targetPath)
{
    m_downloadTargets.remove(targetPath);
}
