#include "Pages/ZantoWebRequestInterceptor.h"

#include "Core/ZantoLog.h"

#include <QtWebEngineCore/QWebEnginePage>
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

bool ZantoWebRequestInterceptor::isTrustedOrigin(const QUrl &url) const
{
    const QString origin = originOf(url);
    return !origin.isEmpty() && !isNeverTrusted(url) && m_trustedOrigins.contains(origin);
}

void ZantoWebRequestInterceptor::expectLoad(const QUrl &url, bool hostChoice, bool mayGrant)
{
    m_expectedLoad = addressOf(url);
    m_expectedHostChoice = hostChoice;
    m_expectedMayGrant = mayGrant;
}

void ZantoWebRequestInterceptor::expectHistoryLoad(const QUrl &target)
{
    m_expectedHistory = addressOf(target);
    m_expectedHistoryTrusted = m_trustedEntries.contains(m_expectedHistory);
}

void ZantoWebRequestInterceptor::startChain(const QUrl &url, int policyType)
{
    leaveChain();
    m_chain = Chain();
    m_chain.active = true;
    m_chain.address = addressOf(url);
    const auto type = QWebEnginePage::NavigationType(policyType);
    if (type == QWebEnginePage::NavigationTypeTyped && !m_expectedLoad.isEmpty()
        && m_chain.address == m_expectedLoad) {
        m_chain.byScreen = true;
        m_chain.hostChoice = m_expectedHostChoice;
        m_chain.granted = m_expectedMayGrant && isTrusted(url);
        m_expectedLoad.clear();
    } else if ((type == QWebEnginePage::NavigationTypeBackForward || type == QWebEnginePage::NavigationTypeReload)
               && !m_expectedHistory.isEmpty() && m_chain.address == m_expectedHistory) {
        m_chain.byScreen = true;
        m_chain.historyStep = true;
        m_chain.granted = m_expectedHistoryTrusted && isTrusted(url);
        m_expectedHistory.clear();
    }
}

void ZantoWebRequestInterceptor::navigationAccepted(const QUrl &url, int policyType)
{
    // A redirect of the navigation under way: the server's (it continues the
    // chain) or the document's own (a new navigation); the request tells.
    if (policyType == QWebEnginePage::NavigationTypeRedirect && m_chain.active && m_chain.intercepted) {
        m_policyRedirect = true;
        return;
    }
    m_policyRedirect = false;
    startChain(url, policyType);
}

void ZantoWebRequestInterceptor::leaveChain()
{
    if (!m_chain.active || !m_chain.intercepted)
        return; // nothing went to the network: no document can come of it
    m_leftChains.append({m_chain.address, chainTrusted(QUrl(m_chain.address))});
    if (m_leftChains.size() > 8)
        m_leftChains.removeFirst();
}

void ZantoWebRequestInterceptor::setDocument(bool trusted, const QUrl &url, bool byNavigation)
{
    m_documentTrusted = trusted;
    m_documentTrustedByNavigation = trusted && byNavigation;
    m_documentShared = false;
    if (byNavigation) {
        m_documentOrigin = trusted ? originOf(url) : QString();
        m_documentAddress = addressOf(url);
    }
    if (m_documentTrustedByNavigation)
        m_trustedEntries.insert(addressOf(url));
}

void ZantoWebRequestInterceptor::documentCreated(const QString &id, const QUrl &url)
{
    // Told once by its line and again with each bridge message: the first counts.
    if (id.isEmpty() || m_seenDocuments.contains(id))
        return;
    m_seenDocuments.append(id);
    if (m_seenDocuments.size() > 32)
        m_seenDocuments.removeFirst();
    // The navigation under way committed: its document is where it went
    // (told before any of the new document's scripts ran).
    if (m_chain.active && addressOf(url) == m_chain.address) {
        commit(url);
        return;
    }
    if (!m_committedUnmarked.isEmpty() && addressOf(url) == m_committedUnmarked) {
        m_committedUnmarked.clear(); // the marker of a document whose load already finished
        return;
    }
    // A navigation already left (its load told as ended or stopped first, or
    // another one started) still made this document: the verdict is its own.
    const QString address = addressOf(url);
    for (qsizetype i = m_leftChains.size() - 1; i >= 0; --i) {
        if (m_leftChains.at(i).first == address) {
            const bool trusted = m_leftChains.at(i).second;
            m_leftChains.remove(i);
            ZLOG_DEBUG(u"网页文档来自已结束的导航,受信任=%1"_s.arg(trusted));
            setDocument(trusted, url, true);
            return;
        }
    }
    // Made without a network navigation, it replaces the current document and
    // keeps its address (a javascript: URL); at another address it was reached
    // by a navigation nobody saw, which trusts nothing.
    if (address != m_documentAddress && url.scheme().compare(u"about"_s, Qt::CaseInsensitive) != 0) {
        ZLOG_DEBUG(u"网页文档不在当前文档的地址,不受信任"_s);
        setDocument(false, url, true);
        return;
    }
    inheritDocument();
}

void ZantoWebRequestInterceptor::commit(const QUrl &url)
{
    const bool trusted = chainTrusted(url);
    m_chain = Chain();
    m_policyRedirect = false;
    m_committedUnmarked.clear();
    m_leftChains.clear(); // what was left before this document will not come after it
    if (url.scheme().compare(u"about"_s, Qt::CaseInsensitive) == 0) {
        inheritDocument(); // about:blank has no network navigation of its own
        return;
    }
    setDocument(trusted, url, true);
}

void ZantoWebRequestInterceptor::inheritDocument()
{
    m_documentTrusted = m_documentTrustedByNavigation && !m_documentShared;
    m_documentTrustedByNavigation = false;
    m_documentShared = false;
}

bool ZantoWebRequestInterceptor::chainTrusted(const QUrl &url) const
{
    return m_chain.granted || isTrustedOrigin(url);
}

bool ZantoWebRequestInterceptor::isDocumentTrusted() const
{
    // While a navigation to an untrusted place is under way, its document
    // may speak before its marker arrives: nobody is trusted until it ends.
    return m_documentTrusted && !m_documentShared && !(m_chain.active && !chainTrusted(QUrl(m_chain.address)));
}

void ZantoWebRequestInterceptor::navigationEnded(const QUrl &url, bool succeeded)
{
    if (!m_chain.active || addressOf(url) != m_chain.address)
        return;
    if (succeeded) {
        // Loaded before its marker arrived: the document is there.
        commit(url);
        m_committedUnmarked = addressOf(url);
        return;
    }
    leaveChain(); // no document (a 204, a download, stopped): the current one stays as it was
    m_chain = Chain();
    m_policyRedirect = false;
}

void ZantoWebRequestInterceptor::errorPageShown()
{
    m_chain = Chain();
    m_leftChains.clear();
    m_policyRedirect = false;
    m_documentTrusted = false;
    m_documentTrustedByNavigation = false;
    m_documentOrigin.clear();
}

void ZantoWebRequestInterceptor::sameOriginFrameCreated(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == u"about" || isTrusted(url))
        return; // the top document's own empty or srcdoc frame, or a trusted page
    m_documentShared = true;
}

void ZantoWebRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    if (info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeMainFrame)
        return;
    const QUrl url = info.requestUrl();
    const auto type = info.navigationType();
    if (m_policyRedirect && m_chain.active) {
        m_policyRedirect = false;
        if (type != QWebEngineUrlRequestInfo::NavigationTypeRedirect && int(type) == m_chain.requestType) {
            // The server redirected the chain's request: the request keeps its
            // first navigation type (a document's script, even one whose
            // marker is late, starts a link or a client redirect).
            if (m_chain.hostChoice)
                addTrustedOrigin(url);
            m_chain.address = addressOf(url);
            m_chain.granted = m_chain.granted && isTrusted(url);
        } else {
            startChain(url, QWebEnginePage::NavigationTypeRedirect); // the document's own redirect
        }
    } else if (!m_chain.active || m_chain.intercepted || m_chain.address != addressOf(url)) {
        // Not a navigation the policy let go (a new window's, say): nobody's.
        m_chain = Chain();
        m_chain.active = true;
        m_chain.address = addressOf(url);
    }
    if (!m_chain.intercepted && !m_chain.byScreen) {
        // Started by a document: by the trusted one only when the engine names
        // its origin. An empty (opaque) initiator is a sandboxed document.
        const QString initiator = info.initiator().isEmpty() ? QString() : originOf(info.initiator());
        const bool trustedStarter = m_documentTrusted && !m_documentShared && !initiator.isEmpty()
                                    && initiator == m_documentOrigin;
        m_chain.granted = trustedStarter && isTrusted(url);
    } else if (!m_chain.intercepted && !m_chain.historyStep && !info.initiator().isEmpty()) {
        m_chain.byScreen = false; // the screen's loads have no initiator (its reloads name the page's origin)
        m_chain.granted = false;
    }
    if (!m_chain.intercepted)
        m_chain.requestType = int(type);
    m_chain.intercepted = true;
    QMap<QByteArray, QByteArray> headers;
    headers.insert(QByteArrayLiteral("sdkVersion"), m_sdkVersion.toUtf8());
    if (m_chain.granted && isTrusted(url)) {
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
