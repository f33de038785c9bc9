#include "Pages/ZantoWebRequestInterceptor.h"

#include <QtWebEngineCore/QWebEngineUrlRequestInfo>

using namespace Qt::Literals::StringLiterals;

ZantoWebRequestInterceptor::ZantoWebRequestInterceptor(QObject *parent)
    : QWebEngineUrlRequestInterceptor(parent)
{
}

QString ZantoWebRequestInterceptor::originOf(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if ((scheme != u"http" && scheme != u"https") || url.host().isEmpty())
        return QString();
    const int port = url.port(scheme == u"https" ? 443 : 80);
    return u"%1://%2:%3"_s.arg(scheme, url.host().toLower()).arg(port);
}

QString ZantoWebRequestInterceptor::addressOf(const QUrl &url)
{
    return url.adjusted(QUrl::RemoveFragment | QUrl::NormalizePathSegments).toString(QUrl::FullyEncoded);
}

bool ZantoWebRequestInterceptor::hasExtraHeaders() const
{
    for (const QVariantMap &set : m_headerSets)
        if (!set.isEmpty())
            return true;
    return false;
}

void ZantoWebRequestInterceptor::addTrustedOrigin(const QUrl &url)
{
    const QString origin = originOf(url);
    if (!origin.isEmpty())
        m_trustedOrigins.insert(origin);
}

void ZantoWebRequestInterceptor::addTrustedAddress(const QUrl &url)
{
    if (url.isValid() && !url.isEmpty())
        m_trustedAddresses.insert(addressOf(url));
}

void ZantoWebRequestInterceptor::setNeverTrustedOrigin(const QUrl &url)
{
    m_neverTrustedOrigin = originOf(url);
}

bool ZantoWebRequestInterceptor::isTrusted(const QUrl &url) const
{
    if (!url.isValid() || url.isEmpty())
        return false;
    const QString origin = originOf(url);
    if (!origin.isEmpty() && origin == m_neverTrustedOrigin)
        return false;
    if (m_trustedAddresses.contains(addressOf(url)))
        return true;
    return !origin.isEmpty() && m_trustedOrigins.contains(origin);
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
