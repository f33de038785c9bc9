/*
 * Handles each request the engine passes to the interceptor. It blocks service worker scripts, and
 * for top-level requests with a trust record it asks ZantoWebTrust::mainFrameRequest whether
 * headers may go. That call also advances the record's navigation state, so it happens once per
 * top-level request. Every such request gets the sdkVersion header, and a granted request also
 * gets the header sets. The one-time no-cache headers go on the next top-level request either way.
 */
#include "Pages/ZantoWebRequestInterceptor.h"

#include "Core/ZantoLog.h"
#include "Network/ZantoHttpLogRedactor.h"
#include "Pages/ZantoWebTrust.h"

#include <QtWebEngineCore/QWebEngineUrlRequestInfo>

using namespace Qt::Literals::StringLiterals;

ZantoWebRequestInterceptor::ZantoWebRequestInterceptor(std::shared_ptr<ZantoWebTrust> trust, QObject *parent)
    : QWebEngineUrlRequestInterceptor(parent)
    , m_trust(std::move(trust))
{
}

bool ZantoWebRequestInterceptor::hasExtraHeaders() const
{
    for (const QVariantMap &set : m_headerSets)
        if (!set.isEmpty())
            return true;
    return false;
}

void ZantoWebRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    if (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeServiceWorker) {
        ZLOG_WARN(u"网页 service worker 未注册:%1"_s.arg(ZantoHttpLogRedactor::maskSecrets(info.requestUrl().toString().left(1024))));
        info.block(true);
        return;
    }
    // Without a trust record, or for a subresource, no header is added.
    if (!m_trust || info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeMainFrame)
        return;
    const bool granted = m_trust && m_trust->mainFrameRequest(info.requestUrl(), int(info.navigationType()),
                                                              info.initiator());
    // Collected in a map so a later set replaces an earlier value of the same name. A set with a
    // "sdkVersion" key replaces the version inserted first.
    QMap<QByteArray, QByteArray> headers;
    headers.insert(QByteArrayLiteral("sdkVersion"), m_sdkVersion.toUtf8());
    if (granted) {
        for (const QVariantMap &set : m_headerSets) {
            for (auto it = set.cbegin(); it != set.cend(); ++it) {
                // A value of any other type, even a number, is skipped rather than converted.
                if (it.value().typeId() != QMetaType::QString)
                    continue; // only text to text
                headers.insert(it.key().toUtf8(), it.value().toString().toUtf8());
            }
        }
    }
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        info.setHttpHeader(it.key(), it.value());
    // The flag is consumed by the first top-level request that gets here, whether granted or not.
    if (m_ignoreCacheOnce) {
        m_ignoreCacheOnce = false;
        info.setHttpHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-cache"));
        info.setHttpHeader(QByteArrayLiteral("Pragma"), QByteArrayLiteral("no-cache"));
    }
}
