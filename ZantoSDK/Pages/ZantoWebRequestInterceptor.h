#pragma once

#include <QtCore/QVariantMap>
#include <QtWebEngineCore/QWebEngineUrlRequestInterceptor>

#include <memory>

class ZantoWebTrust;

// Adds the request headers of one screen's page: the component version to
// every top-level request the engine shows it, and the host's configured and
// per-screen headers ("header sets") to the requests its trust record
// (ZantoWebTrust) grants them: trusted addresses, reached by what the screen
// itself started or by a trusted document. Without a trust record it is a
// profile's: it only refuses what no page may fetch (a service worker's
// script), as every screen's does too.
class ZantoWebRequestInterceptor : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT
public:
    ZantoWebRequestInterceptor(std::shared_ptr<ZantoWebTrust> trust, QObject *parent);

    void setSdkVersion(const QString &version) { m_sdkVersion = version; }
    // Applied in order, later ones replacing earlier values of a name.
    void setHeaderSets(const QList<QVariantMap> &sets) { m_headerSets = sets; }
    bool hasExtraHeaders() const;
    // The next top-level request skips the cache (the first load).
    void setIgnoreCacheOnce(bool ignore) { m_ignoreCacheOnce = ignore; }

    void interceptRequest(QWebEngineUrlRequestInfo &info) override;

private:
    std::shared_ptr<ZantoWebTrust> m_trust;
    QString m_sdkVersion;
    QList<QVariantMap> m_headerSets;
    bool m_ignoreCacheOnce = false;
};
