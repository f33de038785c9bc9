#pragma once

#include <QtCore/QSet>
#include <QtCore/QVariantMap>
#include <QtWebEngineCore/QWebEngineUrlRequestInterceptor>

// Adds a screen's request headers to its page's top-level requests: the
// component version always, the host's configured and per-screen headers
// only to trusted hosts (they may carry the host's credentials).
class ZantoWebRequestInterceptor : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT
public:
    explicit ZantoWebRequestInterceptor(QObject *parent);

    void setSdkVersion(const QString &version) { m_sdkVersion = version; }
    // Applied in order, later ones replacing earlier values of a name.
    void setHeaderSets(const QList<QVariantMap> &sets) { m_headerSets = sets; }
    void setTrustedHosts(const QSet<QString> &hosts) { m_trustedHosts = hosts; }
    bool isTrusted(const QUrl &url) const;
    // The next top-level request skips the cache (the first load).
    void setIgnoreCacheOnce(bool ignore) { m_ignoreCacheOnce = ignore; }

    void interceptRequest(QWebEngineUrlRequestInfo &info) override;

private:
    QString m_sdkVersion;
    QList<QVariantMap> m_headerSets;
    QSet<QString> m_trustedHosts;
    bool m_ignoreCacheOnce = false;
};
