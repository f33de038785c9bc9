#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <functional>

class QNetworkAccessManager;

// The demonstration's own JSON-over-HTTP client (the component's client is
// not used for the host's requests): a JSON POST to a full URL.
class HttpUtil : public QObject
{
    Q_OBJECT
public:
    using Completion = std::function<void(bool success, const QVariantMap &result)>;

    static HttpUtil *sharedHttpUtil();

    // Posts `params` as JSON to `url` as passed (30 s timeout). `complete`
    // runs once on the GUI thread, unless `context` died first: success is
    // the integer value of the answer's "success" being non-zero; a transport
    // or parse failure gives {"success": "0", "message": <description>}.
    // `logAnswer` false keeps a polled request's answers out of the log.
    void postRequestQevOpen(const QString &url, const QVariantMap &params, QObject *context, Completion complete,
                            bool logAnswer = true);

    static QString toJSONString(const QVariant &object);
    static QVariantMap getErrorDict(const QString &errorDescription, const QString &url);
    // "success" read as an integer (text or number); 0 when missing.
    static bool isSuccess(const QVariantMap &answer);

    static constexpr int timeoutMs = 30000;

private:
    explicit HttpUtil(QObject *parent);
    QNetworkAccessManager *m_manager;
};
