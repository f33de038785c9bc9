#pragma once

#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>
#include <QtWebEngineCore/QWebEngineUrlRequestInterceptor>

// The trust record of one screen's page, and what adds its request headers:
// the component version to every top-level request the engine shows it, the
// host's configured and per-screen headers ("header sets") only to trusted
// addresses, and only on requests that the screen itself started (its own
// load once, that load's server redirects, its own reload or back/forward of
// an entry that was trusted) or that a trusted document started.
//
// Trust is by exact origin (scheme, host, port) for the platform's API and
// page domains and for where the server redirected the host's own load, and
// by exact address for what the host itself asked to load. The upload file
// domain's origin, which serves users' content, is never trusted. A
// document's trust comes from the navigation that committed it; one made
// without a network navigation (a javascript: URL) keeps the trust of the
// document it replaces only when that one was trusted by its own navigation.
// What a page reports about its own address is never a source of trust.
//
// The engine calls the page's navigation policy and then this interceptor,
// both on the GUI thread, in that order for each main-frame request.
class ZantoWebRequestInterceptor : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT
public:
    explicit ZantoWebRequestInterceptor(QObject *parent);

    // "scheme://host:port" with the scheme's default port filled in; empty
    // for what has no web origin (file:, data:, qrc:).
    static QString originOf(const QUrl &url);
    // The address without its fragment, as trust compares it.
    static QString addressOf(const QUrl &url);

    void setSdkVersion(const QString &version) { m_sdkVersion = version; }
    // Applied in order, later ones replacing earlier values of a name.
    void setHeaderSets(const QList<QVariantMap> &sets) { m_headerSets = sets; }
    bool hasExtraHeaders() const;
    void addTrustedOrigin(const QUrl &url);
    void addTrustedAddress(const QUrl &url);
    void setNeverTrustedOrigin(const QUrl &url);
    bool isTrusted(const QUrl &url) const;
    bool isNeverTrusted(const QUrl &url) const;
    bool isTrustedOrigin(const QUrl &url) const;

    // --- the screen's own record
    // The screen is about to load `url` itself. `hostChoice`: the host's own
    // address, whose server redirects lead to trusted origins. `mayGrant`
    // false: no header sets whatever the address (a window an untrusted
    // document opened).
    void expectLoad(const QUrl &url, bool hostChoice, bool mayGrant = true);
    // The screen itself goes back or forward, or reloads, to `target`.
    void expectHistoryLoad(const QUrl &target);
    // Whether the navigation under way is the host's own load or one of its
    // server redirects.
    bool isInHostChoice() const { return m_chain.active && m_chain.hostChoice; }

    // --- what the engine tells the screen
    // The policy let a main-frame navigation (or a redirect) to `url` go.
    void navigationAccepted(const QUrl &url, int policyType);
    // The main frame holds a new document, created at `url` (the document
    // marker, before the document's own scripts ran). It matches the
    // navigation under way, or it was made without one.
    void documentCreated(const QString &id, const QUrl &url);
    // The main frame's load to `url` ended; `succeeded`: with its document.
    void navigationEnded(const QUrl &url, bool succeeded);
    // The main frame shows an error page.
    void errorPageShown();
    // A child frame whose document the top's scripts can reach was created at `url`.
    void sameOriginFrameCreated(const QUrl &url);

    bool isDocumentTrusted() const;
    // A same-origin child frame that is not trusted itself shares the document.
    bool isDocumentShared() const { return m_documentShared; }
    // The next top-level request skips the cache (the first load).
    void setIgnoreCacheOnce(bool ignore) { m_ignoreCacheOnce = ignore; }

    void interceptRequest(QWebEngineUrlRequestInfo &info) override;

private:
    // One main-frame navigation and its server redirects, until it commits.
    struct Chain
    {
        bool active = false;
        bool byScreen = false;
        bool hostChoice = false;
        bool historyStep = false; // the screen's own reload or back/forward
        bool granted = false; // its requests carry the header sets
        bool intercepted = false;
        int requestType = -1; // the engine's type of its first request
        QString address;      // where it is now
    };
    void startChain(const QUrl &url, int policyType);
    void setDocument(bool trusted, const QUrl &url, bool byNavigation);
    void commit(const QUrl &url);
    void inheritDocument();
    // The chain under way stops being current (it ended without its
    // document, or another replaced it): its document may still come.
    void leaveChain();
    // The verdict of the navigation under way for a document at `url`.
    bool chainTrusted(const QUrl &url) const;

    QString m_sdkVersion;
    QList<QVariantMap> m_headerSets;
    QSet<QString> m_trustedOrigins;
    QSet<QString> m_trustedAddresses;
    QString m_neverTrustedOrigin;
    // What the screen started and the engine has not shown yet.
    QString m_expectedLoad;
    bool m_expectedHostChoice = false;
    bool m_expectedMayGrant = true;
    QString m_expectedHistory;
    bool m_expectedHistoryTrusted = false;
    // Addresses whose documents were trusted by their own navigation.
    QSet<QString> m_trustedEntries;
    Chain m_chain;
    bool m_policyRedirect = false; // the policy's last decision was a redirect
    QString m_committedUnmarked;   // committed by its load's end; its marker is still to come
    QStringList m_seenDocuments;   // ids of the newest documents already told
    // Navigations left before their document was told: address and verdict.
    QList<QPair<QString, bool>> m_leftChains;
    QString m_documentAddress; // where the current document was made
    bool m_documentTrusted = false;
    bool m_documentTrustedByNavigation = false;
    bool m_documentShared = false;
    QString m_documentOrigin; // the trusted document's, whose requests keep the header sets
    bool m_ignoreCacheOnce = false;
};
