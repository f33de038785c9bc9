#pragma once

// Shared pieces of the Network tests: one local platform per suite, a
// runtime-parameter record pointing at it, small synchronous HTTP helpers for
// the platform's test hooks, and a recorder for completions.

#include "support/ClosedPort.h"
#include "support/LocalPlatform.h"
#include "support/TestSupport.h"

#include "Core/ZantoConfigUtil.h"
#include "Core/ZantoLog.h"
#include "Core/ZantoParamConfig.h"
#include "Core/ZantoRuntimeState.h"
#include "Core/ZantoSDKSettings.h"
#include "Databases/ZantoDatabaseUtil.h"
#include "Network/ZantoHttpRequestUtil.h"
#include "Network/ZantoHttpUtil.h"
#include "Network/ZantoNetworkUiHooks.h"
#include "Platform/Keychain.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <QtNetwork/QTcpServer>

#include <algorithm>
#include <memory>

namespace zanto_test {

using namespace Qt::Literals::StringLiterals;

// The local platform, started once for the whole test program.
inline LocalPlatform &platform()
{
    static std::unique_ptr<LocalPlatform> p;
    if (!p) {
        p = std::make_unique<LocalPlatform>();
        if (!p->start())
            ADD_FAILURE() << "local platform did not start: " << p->log().constData();
    }
    return *p;
}

inline QString base()
{
    return platform().httpBase();
}

// Runtime parameters pointing every request type at the local platform.
inline ZantoParamConfig localConfig()
{
    ZantoParamConfig c;
    c.qevOpenAPIDomain = base();
    c.qevAPIDomain = base() + u"/qev"_s;
    c.mpDomain = base();
    c.wxPublicDomain = base() + u"/h5"_s;
    // Uploads are served from an origin of their own, as a platform's file host.
    c.yunFileDomain = u"http://127.0.0.1:%1/files"_s.arg(platform().ports().value(u"files"_s).toInt());
    return c;
}

struct RawReply
{
    int status = 0;
    QByteArray body;
};

inline RawReply rawRequest(const QByteArray &verb, const QString &url, const QByteArray &body = QByteArray())
{
    QNetworkAccessManager nam;
    QNetworkRequest req{QUrl(url)};
    req.setRawHeader("Content-Type", "application/json");
    QNetworkReply *reply = nam.sendCustomRequest(req, verb, body);
    waitUntil([reply] { return reply->isFinished(); }, 10000);
    RawReply r;
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.body = reply->readAll();
    delete reply;
    return r;
}

// POST a test hook of the platform with a JSON body.
inline bool hook(const QString &path, const QJsonObject &body = QJsonObject())
{
    return rawRequest("POST", base() + path, QJsonDocument(body).toJson(QJsonDocument::Compact)).status == 200;
}

// A canned reply for the next request to `path`.
inline bool cannedReply(const QString &path, const QByteArray &body, int status = 200,
                        const QString &contentType = u"application/json; charset=utf-8"_s)
{
    return hook(u"/test/setReply"_s, QJsonObject{{u"path"_s, path},
                                                {u"status"_s, status},
                                                {u"contentType"_s, contentType},
                                                {u"bodyBase64"_s, QString::fromLatin1(body.toBase64())}});
}

inline QJsonArray recordedRequests(const QString &path)
{
    const RawReply r = rawRequest("GET", base() + u"/test/requests?path="_s + path);
    return QJsonDocument::fromJson(r.body).array();
}

inline QJsonObject lastRecordedRequest(const QString &path)
{
    const QJsonArray all = recordedRequests(path);
    return all.isEmpty() ? QJsonObject() : all.last().toObject();
}

// Counts completion calls and keeps the last answer.
struct Outcome
{
    int calls = 0;
    bool success = false;
    QVariantMap result;

    auto callback()
    {
        return [this](bool ok, const QVariantMap &r) {
            ++calls;
            success = ok;
            result = r;
        };
    }
    bool wait(int ms = 10000)
    {
        return waitUntil([this] { return calls > 0; }, ms);
    }
};

// Every buffered log entry (newest first) joined, for "was it logged" checks.
inline QString loggedText()
{
    return ZantoLogTesting::allBufferedEntries().join(u"\n"_s);
}

// What the calls asked of the layers above them.
struct UiRecord
{
    QStringList toasts;
    int loadingShown = 0;
    int loadingHidden = 0;
    QVariantMap roleNames;
};

// Records every notification posted while it lives.
class NotificationRecorder
{
public:
    NotificationRecorder()
    {
        m_token = ZantoPlatform::NotificationCenter::defaultCenter().addObserver(
            QString(), nullptr, [this](const ZantoPlatform::Notification &n) { posted.append(n); });
    }
    ~NotificationRecorder() { ZantoPlatform::NotificationCenter::defaultCenter().removeObserver(m_token); }
    int count(const QString &name) const
    {
        return int(std::count_if(posted.cbegin(), posted.cend(),
                                 [&](const ZantoPlatform::Notification &n) { return n.name == name; }));
    }
    QList<ZantoPlatform::Notification> posted;

private:
    ZantoPlatform::NotificationCenter::Token m_token = 0;
};

// Base of the platform-API tests: its own data root, settings and store; the
// shared HTTP utility pointed at the local platform as user qev1001; toasts,
// overlay and role names recorded; the server's request log cleared.
class PlatformApiTestCase : public ZantoTestCase
{
protected:
    void SetUp() override
    {
        ZantoTestCase::SetUp();
        ASSERT_TRUE(platform().isRunning());
        ZantoSDKSettings::reset();
        ZantoPlatform::Keychain::setBackend(ZantoPlatform::Keychain::Backend::Fallback);
        ZantoPlatform::UserDefaults::reload();
        ZantoRuntimeState::setNetworkEnabled(true);
        ZantoRuntimeState::setQevUserId(u"qev1001"_s);
        ZantoDatabaseUtil::resetConnections();
        ZantoDatabaseUtil::shareDatabaseUtil();
        ZantoConfigUtil::setQiNiuToken(QString());

        m_config = localConfig();
        ZantoHttpUtil *http = ZantoHttpUtil::sharedHttpUtil();
        http->setParamConfigProvider([this] { return &m_config; });
        http->setMapType(u"1"_s);
        http->setSdkVersion(u"1.0.0"_s);
        http->setRequestTimeoutOverride(std::nullopt);

        ZantoNetworkUiHooks::reset();
        ZantoNetworkUiHooks::setToastHandler([this](const QString &t) { m_ui.toasts << t; });
        ZantoNetworkUiHooks::setLoadingHandlers([this] { ++m_ui.loadingShown; }, [this] { ++m_ui.loadingHidden; });
        ZantoNetworkUiHooks::setGroupRoleNamesHandler([this](const QVariantMap &m) { m_ui.roleNames.insert(m); });
        hook(u"/test/clearRequests"_s);
        hook(u"/test/clearCanned"_s);
        ZantoLogTesting::clearBuffer();
    }

    void TearDown() override
    {
        delete ZantoHttpRequestUtil::sharedHttpRequestUtil(); // memory caches start empty next time
        ZantoHttpUtil *http = ZantoHttpUtil::sharedHttpUtil();
        http->setParamConfigProvider({});
        http->setRequestTimeoutOverride(std::nullopt);
        ZantoNetworkUiHooks::reset();
        ZantoConfigUtil::setQiNiuToken(QString());
        ZantoDatabaseUtil::resetConnections();
        ZantoPlatform::Keychain::setBackend(ZantoPlatform::Keychain::Backend::Auto);
        ZantoSDKSettings::reset();
        ZantoTestCase::TearDown();
    }

    // Requests the platform received for `path` since the case began.
    static int requestCount(const QString &path) { return int(recordedRequests(path).size()); }

    ZantoParamConfig m_config;
    UiRecord m_ui;
};

} // namespace zanto_test
