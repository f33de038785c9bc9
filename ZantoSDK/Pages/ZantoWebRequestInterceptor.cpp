#include "Pages/ZantoWebRequestInterceptor.h"

#include <QtWebEngineCore/QWebEngineUrlRequestInfo>

ZantoWebRequestInterceptor::ZantoWebRequestInterceptor(QObject *parent)
    : QWebEngineUrlRequestInterceptor(parent)
{
}

bool ZantoWebRequestInterceptor::isTrusted(const QUrl &url) const
{
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return false;
    return m_trustedHosts.contains(url.host().toLower());
}

void ZantoWebRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    if (info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeMainFrame)
        return;
    QMap<QByteArray, QByteArray> headers;
    headers.insert(QByteArrayLiteral("sdkVersion"), m_sdkVersion.toUtf8());
    if (isTrusted(info.requestUrl())) {
        for (const QVariantMap &set : m_headerSets) {
            for (auto it = set.cbegin(); it != set.cend(); ++it) {
                if (it.value().typeId() != QMetaType::QString)
                    continue; // only text to text
                headers.insert(it.key().toUtf8(), it.value().toString().toUtf8());
            }
        }
    }
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        info.setHttpHeader(it.key(), it.value());
    if (m_ignoreCacheOnce) {
        m_ignoreCacheOnce = false;
        info.setHttpHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-cache"));
        info.setHttpHeader(QByteArrayLiteral("Pragma"), QByteArrayLiteral("no-cache"));
    }
}
