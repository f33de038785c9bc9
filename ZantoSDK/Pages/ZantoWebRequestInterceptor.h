#pragma once

#include <QtCore/QSet>
#include <QtCore/QVariantMap>
#include <QtWebEngineCore/QWebEngineUrlRequestInterceptor>

// Adds a screen's request headers to its page's top-level requests: the
// component version always, the host's configured and per-screen headers
// only to trusted pages (they may carry the host's credentials).
//
// Trust is by exact origin (scheme, host, port) for the platform's API and
// page domains and for where the host's own first load was redirected, and
// by exact address for what the host itself asked to load. The upload file
// domain's origin, which serves users' content, is never trusted.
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
    // The next top-level request skips the cache (the first load).
    void setIgnoreCacheOnce(bool ignore) { m_ignoreCacheOnce = ignore; }

    void interceptRequest(QWebEngineUrlRequestInfo &info) override;

private:
    QString m_sdkVersion;
    QList<QVariantMap> m_headerSets;
    QSet<QString> m_trustedOrigins;
    QSet<QString> m_trustedAddresses;
    QString m_neverTrustedOrigin;
    bool m_ignoreCacheOnce = false;
};
