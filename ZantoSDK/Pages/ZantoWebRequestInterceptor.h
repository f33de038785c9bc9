#pragma once

#include <QtCore/QSet>
#include <QtCore/QVariantMap>
#include <QtWebEngineCore/QWebEngineUrlRequestInterceptor>

// Adds a screen's request headers to its page's top-level requests: the
// component version always, the host's configured and per-screen headers
// only to trusted addresses, and only on requests that the screen itself
// or a trusted document started (they may carry the host's credentials).
//
// Trust is by exact origin (scheme, host, port) for the platform's API and
// page domains and for where the server redirected the host's own load, and
// by exact address for what the host itself asked to load. The upload file
// domain's origin, which serves users' content, is never trusted. A document
// keeps the trust it had when it was created, whatever address the history
// API gives it later.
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

    // The screen is about to load the host's own address: the server's
    // redirects of that request lead to trusted origins.
    void expectHostLoad(const QUrl &url);
    // Whether the host's own request (or a server redirect of it) is under way.
    bool isInHostLoad() const { return m_inHostLoad; }
    // The main frame now holds a new document created at `url`.
    void setDocument(const QUrl &url);
    // The main frame goes to an untrusted address: no trust until its next
    // document says where it was created.
    void distrustDocument();
    bool isDocumentTrusted() const { return m_documentTrusted; }
    // The next top-level request skips the cache (the first load).
    void setIgnoreCacheOnce(bool ignore) { m_ignoreCacheOnce = ignore; }

    void interceptRequest(QWebEngineUrlRequestInfo &info) override;

private:
    QString m_sdkVersion;
    QList<QVariantMap> m_headerSets;
    QSet<QString> m_trustedOrigins;
    QSet<QString> m_trustedAddresses;
    QString m_neverTrustedOrigin;
    QString m_hostLoad;
    bool m_inHostLoad = false;
    bool m_documentTrusted = false;
    QString m_documentOrigin; // the trusted document's, whose requests keep the headers
    bool m_ignoreCacheOnce = false;
};
