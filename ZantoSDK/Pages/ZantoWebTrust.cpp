#include "Pages/ZantoWebTrust.h"

#include "Core/ZantoLog.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineCore/QWebEngineUrlRequestInfo>

using namespace Qt::Literals::StringLiterals;

namespace {

// Documents told, entries recorded: enough for any page's history, bounded
// against one that makes documents without end.
constexpr qsizetype kSeenDocuments = 256;
constexpr qsizetype kEntries = 128;
constexpr qsizetype kLeftChains = 8;

bool isAbout(const QUrl &url)
{
    return url.scheme().compare(u"about"_s, Qt::CaseInsensitive) == 0;
}

} // namespace

std::optional<ZantoWebTrust::DocumentFacts> ZantoWebTrust::parseFacts(const QString &text)
{
    if (text.size() > 16 * 1024)
        return std::nullopt;
    const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
    DocumentFacts facts;
    facts.id = object.value(u"id"_s).toString();
    facts.url = QUrl(object.value(u"url"_s).toString());
    facts.origin = object.value(u"origin"_s).toString();
    facts.entryKey = object.value(u"key"_s).toString();
    facts.fromResponse = object.value(u"net"_s).toBool(false);
    facts.byWorker = object.value(u"worker"_s).toBool(false);
    if (facts.id.isEmpty() || facts.id.size() > 64 || !object.value(u"net"_s).isBool())
        return std::nullopt;
    return facts;
}

QString ZantoWebTrust::originOf(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if ((scheme != u"http" && scheme != u"https") || url.host().isEmpty())
        return QString();
    const int port = url.port(scheme == u"https" ? 443 : 80);
    return u"%1://%2:%3"_s.arg(scheme, url.host().toLower()).arg(port);
}

QString ZantoWebTrust::addressOf(const QUrl &url)
{
    return url.adjusted(QUrl::RemoveFragment | QUrl::NormalizePathSegments).toString(QUrl::FullyEncoded);
}

// ---------------------------------------------------------------- what is trusted

void ZantoWebTrust::addTrustedOrigin(const QUrl &url)
{
    const QString origin = originOf(url);
    if (!origin.isEmpty())
        m_trustedOrigins.insert(origin);
}

void ZantoWebTrust::addTrustedAddress(const QUrl &url)
{
    if (url.isValid() && !url.isEmpty())
        m_trustedAddresses.insert(addressOf(url));
}

void ZantoWebTrust::setNeverTrustedOrigin(const QUrl &url)
{
    m_neverTrustedOrigin = originOf(url);
}

bool ZantoWebTrust::isNeverTrusted(const QUrl &url) const
{
    const QString origin = originOf(url);
    return !origin.isEmpty() && origin == m_neverTrustedOrigin;
}

bool ZantoWebTrust::isTrusted(const QUrl &url) const
{
    if (!url.isValid() || url.isEmpty() || isNeverTrusted(url))
        return false;
    return isHostAddress(url) || isTrustedOrigin(url);
}

bool ZantoWebTrust::isTrustedOrigin(const QUrl &url) const
{
    const QString origin = originOf(url);
    return !origin.isEmpty() && !isNeverTrusted(url) && m_trustedOrigins.contains(origin);
}

QStringList ZantoWebTrust::hostOrigins() const
{
    QSet<QString> origins = m_trustedOrigins;
    for (const QString &address : m_trustedAddresses) {
        const QUrl url(address);
        if (url.isLocalFile())
            origins.insert(u"file://"_s); // a page the host ships
        else if (const QString origin = originOf(url); !origin.isEmpty())
            origins.insert(origin);
    }
    origins.remove(m_neverTrustedOrigin);
    QStringList sorted(origins.begin(), origins.end());
    sorted.sort();
    return sorted;
}

bool ZantoWebTrust::isHostAddress(const QUrl &url) const
{
    return url.isValid() && !url.isEmpty() && m_trustedAddresses.contains(addressOf(url));
}

// ---------------------------------------------------------------- the screen's own navigations

void ZantoWebTrust::expectLoad(const QUrl &url, bool hostChoice, bool mayGrant)
{
    m_expectedLoad = addressOf(url);
    m_expectedHostChoice = hostChoice;
    m_expectedMayGrant = mayGrant;
}

void ZantoWebTrust::expectHistoryStep(const QUrl &url)
{
    m_expectedHistory = addressOf(url);
    m_expectedHistoryStarter = Starter::ScreenHistoryStep;
    // Its request carries the header sets when a document was once trusted
    // there by its own navigation; the document's own trust comes from its
    // entry (verdict()).
    m_expectedHistoryHeaders = m_trustedByNavigation.contains(m_expectedHistory);
}

void ZantoWebTrust::expectReload(const QUrl &url)
{
    m_expectedHistory = addressOf(url);
    m_expectedHistoryStarter = Starter::ScreenReload;
    m_expectedHistoryHeaders = true;
}

bool ZantoWebTrust::isInHostChoice() const
{
    return m_chain.active && m_chain.hostChoice;
}

bool ZantoWebTrust::isScreens(Starter starter)
{
    return starter == Starter::ScreenLoad || starter == Starter::ScreenReload || starter == Starter::ScreenHistoryStep;
}

// ---------------------------------------------------------------- navigations

void ZantoWebTrust::startChain(const QUrl &url, int policyType)
{
    leaveChain();
    m_chain = Chain();
    m_chain.active = true;
    m_chain.address = addressOf(url);
    const auto type = QWebEnginePage::NavigationType(policyType);
    const bool historyType =
        type == QWebEnginePage::NavigationTypeBackForward || type == QWebEnginePage::NavigationTypeReload;
    if (type == QWebEnginePage::NavigationTypeTyped && !m_expectedLoad.isEmpty()
        && m_chain.address == m_expectedLoad) {
        m_chain.starter = Starter::ScreenLoad;
        m_chain.hostChoice = m_expectedHostChoice;
        m_chain.headers = m_expectedMayGrant && isTrusted(url);
    } else if (historyType && !m_expectedHistory.isEmpty() && m_chain.address == m_expectedHistory) {
        m_chain.starter = m_expectedHistoryStarter;
        m_chain.headers = m_expectedHistoryHeaders && isTrusted(url);
    } else {
        m_chain.starter = historyType ? Starter::PageHistoryStep : Starter::PageNavigation;
    }
    // What the screen expected and did not start now never will: a later
    // navigation of the page is not taken for it.
    m_expectedLoad.clear();
    m_expectedHistory.clear();
}

void ZantoWebTrust::navigationAccepted(const QUrl &url, int policyType)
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

void ZantoWebTrust::leaveChain()
{
    if (!m_chain.active || !m_chain.intercepted)
        return; // nothing went to the network: no document can come of it
    m_leftChains.append(m_chain);
    if (m_leftChains.size() > kLeftChains)
        m_leftChains.removeFirst();
}

bool ZantoWebTrust::mainFrameRequest(const QUrl &url, int requestType, const QUrl &initiator)
{
    const auto type = QWebEngineUrlRequestInfo::NavigationType(requestType);
    if (m_policyRedirect && m_chain.active) {
        m_policyRedirect = false;
        if (type != QWebEngineUrlRequestInfo::NavigationTypeRedirect && requestType == m_chain.requestType) {
            // The server redirected the chain's request: the request keeps its
            // first navigation type (a document's script, even one whose
            // marker is late, starts a link or a client redirect).
            if (m_chain.hostChoice)
                addTrustedOrigin(url);
            m_chain.address = addressOf(url);
            m_chain.headers = m_chain.headers && isTrusted(url);
        } else {
            startChain(url, QWebEnginePage::NavigationTypeRedirect); // the document's own redirect
        }
    } else if (!m_chain.active || m_chain.intercepted || m_chain.address != addressOf(url)) {
        // Not a navigation the policy let go (a new window's, say): nobody's.
        m_chain = Chain();
        m_chain.active = true;
        m_chain.address = addressOf(url);
    }
    if (!m_chain.intercepted) {
        if (!isScreens(m_chain.starter)) {
            // Started by a document: by the trusted one only when the engine
            // names its origin. An empty (opaque) initiator is a sandboxed
            // document.
            const QString starter = initiator.isEmpty() ? QString() : originOf(initiator);
            // Once a window of the page's can script it, the engine's
            // initiator may be that window as well as the document.
            const bool trustedStarter = isDocumentTrusted() && !starter.isEmpty() && starter == m_doc.origin
                                        && !m_windowOpened;
            m_chain.headers = trustedStarter && isTrusted(url);
        } else if (m_chain.starter == Starter::ScreenLoad && !initiator.isEmpty()) {
            // The screen's loads have no initiator (its reloads and history
            // steps name the page's origin): a document's own navigation to
            // the same address.
            m_chain.starter = Starter::PageNavigation;
            m_chain.headers = false;
        }
        m_chain.requestType = requestType;
        m_chain.intercepted = true;
    }
    return m_chain.headers && isTrusted(url);
}

void ZantoWebTrust::navigationEnded(const QUrl &url, bool succeeded)
{
    if (!m_chain.active || addressOf(url) != m_chain.address)
        return;
    if (!succeeded) {
        // No document (a 204, a download, stopped): the current one stays,
        // and one still made by this navigation takes its verdict.
        leaveChain();
        m_chain = Chain();
        m_policyRedirect = false;
        return;
    }
    // Loaded before its document's facts came: the document is there, with
    // no verdict until they come (its messages bring them along).
    m_unmarked = m_chain;
    m_chain = Chain();
    m_policyRedirect = false;
    m_leftChains.clear();
    m_unmarkedPrevious = m_doc;
    m_doc = Document();
    m_doc.address = m_unmarked->address;
    m_doc.origin = originOf(QUrl(m_unmarked->address));
    m_doc.pending = true;
}

void ZantoWebTrust::errorPageShown()
{
    m_chain = Chain();
    m_leftChains.clear();
    m_policyRedirect = false;
    m_unmarked.reset();
    m_doc = Document();
}

void ZantoWebTrust::sameOriginFrameCreated(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == u"about" || isTrusted(url))
        return; // the top document's own empty or srcdoc frame, or a trusted page
    m_doc.shared = true;
}

// ---------------------------------------------------------------- documents

bool ZantoWebTrust::isDocumentTrusted() const
{
    return m_doc.trusted && !m_doc.shared && !m_doc.pending;
}

void ZantoWebTrust::documentCreated(const DocumentFacts &facts)
{
    // Told by its marker line and again with each bridge message: the first counts.
    if (facts.id.isEmpty() || m_seenDocuments.contains(facts.id))
        return;
    m_seenDocuments.append(facts.id);
    if (m_seenDocuments.size() > kSeenDocuments)
        m_seenDocuments.removeFirst();
    const QString address = addressOf(facts.url);
    if (!facts.fromResponse) {
        // A javascript: URL's document or about:blank: it replaces the current
        // document in place and inherits from it alone. A navigation under way
        // to the same address (the history API can give any document the
        // address it waits for) is not what made it.
        if (m_unmarked && isAbout(facts.url) && address == m_unmarked->address) {
            m_unmarked.reset();
            m_doc = m_unmarkedPrevious; // its load's end came first: it replaced this one
        } else if (m_chain.active && isAbout(facts.url) && address == m_chain.address) {
            m_chain = Chain(); // its own navigation to about:blank ended here
            m_policyRedirect = false;
        }
        inherit(facts);
        return;
    }
    // The navigation under way committed: its document is where it went
    // (told before any of the new document's scripts ran).
    if (m_chain.active && address == m_chain.address) {
        const Chain chain = m_chain;
        m_chain = Chain();
        m_policyRedirect = false;
        m_leftChains.clear(); // what was left before this document will not come after it
        m_unmarked.reset();
        commit(chain, facts);
        return;
    }
    if (m_unmarked && address == m_unmarked->address) {
        const Chain chain = *m_unmarked;
        m_unmarked.reset();
        commit(chain, facts);
        return;
    }
    // A navigation already left (its load told as ended or stopped first, or
    // another one started) still made this document: the verdict is its own.
    for (qsizetype i = m_leftChains.size() - 1; i >= 0; --i) {
        if (m_leftChains.at(i).address == address) {
            const Chain chain = m_leftChains.takeAt(i);
            ZLOG_DEBUG(u"网页文档来自已结束的导航"_s);
            commit(chain, facts);
            return;
        }
    }
    // Reached by a navigation nobody saw: it trusts nothing.
    ZLOG_DEBUG(u"网页文档不来自已知的导航,不受信任"_s);
    commit(Chain(), facts);
}

bool ZantoWebTrust::verdict(const Chain &chain, const DocumentFacts &facts) const
{
    const QUrl &url = facts.url;
    if (chain.starter == Starter::Nobody || isNeverTrusted(url))
        return false;
    // A worker's answer is whatever some page of the origin made it.
    if (facts.byWorker) {
        ZLOG_WARN(u"网页文档由 service worker 提供,不受信任"_s);
        return false;
    }
    if (isTrustedOrigin(url))
        return true;
    // An exact address is trusted only for the top document that the
    // screen's own navigation committed at that address. Within one origin
    // pages can script each other, so a page of the origin is not the host's
    // page just because it reached (or claims) the host's address: a link, a
    // form, a script, or a page's own reload or history step (another
    // window's included: opener.location.reload(), opener.history.back(),
    // opener.location.replace() all keep the entry's key) gets origin trust
    // only.
    if (!isScreens(chain.starter))
        return false;
    // A window the page opened holds this frame as its opener: it can
    // rewrite whatever document the screen loads into it next.
    if (m_windowOpened) {
        if (isHostAddress(url))
            ZLOG_WARN(u"网页打开过的窗口可以改写此页面,不再按地址信任"_s);
        return false;
    }
    if (chain.starter == Starter::ScreenLoad || chain.starter == Starter::ScreenReload)
        return chain.headers && isTrusted(url);
    // The screen's step back or forward restores the entry's trust, only
    // where its document was committed: an entry the history API moved
    // elsewhere is not it.
    if (!facts.entryKey.isEmpty()) {
        const auto entry = m_entries.constFind(facts.entryKey);
        return entry != m_entries.cend() && entry->trusted && entry->address == addressOf(url);
    }
    // An engine that names no entries: the screen's own step to an address
    // once trusted there.
    return chain.headers && isTrusted(url);
}

void ZantoWebTrust::commit(const Chain &chain, const DocumentFacts &facts)
{
    Document doc;
    doc.id = facts.id;
    doc.address = addressOf(facts.url);
    doc.origin = originOf(facts.url);
    doc.selfOrigin = originOf(QUrl(facts.origin));
    doc.trusted = verdict(chain, facts);
    doc.byNavigation = doc.trusted;
    doc.byScreen = isScreens(chain.starter);
    m_doc = doc;
    if (doc.trusted)
        m_trustedByNavigation.insert(doc.address);
    if (!facts.entryKey.isEmpty())
        recordEntry(facts.entryKey, Entry{doc.address, doc.trusted});
}

void ZantoWebTrust::inherit(const DocumentFacts &facts)
{
    // Only from a document trusted by its own navigation, of the same origin:
    // about:blank made by another origin's frame carries that frame's origin.
    const QString origin = originOf(QUrl(facts.origin));
    Document doc = m_doc; // the address its navigation committed stays what refresh reloads
    doc.id = facts.id;
    doc.trusted = m_doc.byNavigation && isDocumentTrusted() && !origin.isEmpty() && origin == m_doc.selfOrigin
                  && (!m_windowOpened || isTrustedOrigin(QUrl(m_doc.address)));
    doc.byNavigation = false;
    doc.byScreen = false;
    doc.shared = false;
    doc.pending = false;
    m_doc = doc;
}

void ZantoWebTrust::recordEntry(const QString &key, const Entry &entry)
{
    if (!m_entries.contains(key)) {
        m_entryOrder.append(key);
        if (m_entryOrder.size() > kEntries)
            m_entries.remove(m_entryOrder.takeFirst());
    }
    m_entries.insert(key, entry);
}
