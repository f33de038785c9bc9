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

bool ZantoWebRequestInterceptor::isNeverTrusted(const QUrl &url) const
{
    const QString origin = originOf(url);
    return !origin.isEmpty() && origin == m_neverTrustedOrigin;
}

bool ZantoWebRequestInterceptor::isTrusted(const QUrl &url) const
{
    if (!url.isValid() || url.isEmpty() || isNeverTrusted(url))
        return false;
    const QString origin = originOf(url);
    if (m_trustedAddresses.contains(addressOf(url)))
        return true;
    return !origin.isEmpty() && m_trustedOrigins.contains(origin);
}

void ZantoWebRequestInterceptor::expectHostLoad(const QUrl &url)
{
    m_hostLoad = addressOf(url);
    m_inHostLoad = false;
}

void ZantoWebRequestInterceptor::setDocument(const QUrl &url)
{
    m_inHostLoad = false;
    m_documentTrusted = isTrusted(url);
    m_documentOrigin = m_documentTrusted ? originOf(url) : QString();
}

void ZantoWebRequestInterceptor::distrustDocument()
{
    m_documentTrusted = false;
    m_documentOrigin.clear();
}

void ZantoWebRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    if (info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeMainFrame)
        return;
    const QUrl url = info.requestUrl();
    // An empty initiator: the screen's own load, the user's back or reload,
    // or the server's redirect of one of them; otherwise a document started it.
    const bool byDocument = !info.initiator().isEmpty();
    const QString initiator = originOf(info.initiator());
    const auto type = info.navigationType();
    if (!byDocument && !m_hostLoad.isEmpty() && addressOf(url) == m_hostLoad) {
        m_hostLoad.clear();
        m_inHostLoad = true;
    } else if (!byDocument && m_inHostLoad && type != QWebEngineUrlRequestInfo::NavigationTypeRedirect
               && type != QWebEngineUrlRequestInfo::NavigationTypeBackForward
               && type != QWebEngineUrlRequestInfo::NavigationTypeReload) {
        addTrustedOrigin(url); // the server redirected the host's own request
    } else {
        m_inHostLoad = false;
    }
    const bool trustedStarter =
        !byDocument || (m_documentTrusted && !initiator.isEmpty() && initiator == m_documentOrigin);
    QMap<QByteArray, QByteArray> headers;
    headers.insert(QByteArrayLiteral("sdkVersion"), m_sdkVersion.toUtf8());
    if (trustedStarter && isTrusted(url)) {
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
