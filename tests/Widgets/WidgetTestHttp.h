/*
 * Sends blocking GET and POST requests to the local platform's /test endpoints. Widget tests use
 * them to read back which requests a path received, to clear that record and to queue a canned
 * reply. Each helper builds its URL from the platform's httpBase() and goes through call(), which
 * waits for the reply to finish before returning its body.
 */
#pragma once

// Small synchronous calls to the local platform's test hooks, for the
// widget tests.

#include "support/LocalPlatform.h"
#include "support/TestSupport.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QUrlQuery>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <memory>

namespace WidgetTestHttp {

// Only the exact string "POST" sends the body. Any other method is sent as a GET and the body is
// ignored. The JSON content type is set in both cases.
inline QByteArray call(const QString &method, const QUrl &url, const QByteArray &body = {})
{
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // The reply is declared after the manager, so it is deleted first, while the manager that
    // created it still exists.
    std::unique_ptr<QNetworkReply> reply(method == QStringLiteral("POST") ? manager.post(request, body)
                                                                         : manager.get(request));
    QNetworkReply *raw = reply.get();
    // If the reply has not finished within the 10000 wait, readAll() returns whatever bytes have
    // arrived by then.
    waitUntil([raw] { return raw->isFinished(); }, 10000);
    return reply->readAll();
}

// How many requests the platform received for `path`.
inline int requestCount(const LocalPlatform &platform, const QString &path)
{
    QUrl url(platform.httpBase() + QStringLiteral("/test/requests"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("path"), path);
    url.setQuery(query);
    // A body that does not parse as a JSON array yields an empty array, so the count comes out as
    // 0.
    return int(QJsonDocument::fromJson(call(QStringLiteral("GET"), url)).array().size());
}

inline void clearRequests(const LocalPlatform &platform)
{
    call(QStringLiteral("POST"), QUrl(platform.httpBase() + QStringLiteral("/test/clearRequests")), "{}");
}

// The next request for `path` gets this reply instead.
inline void setReply(const LocalPlatform &platform, const QJsonObject &reply)
{
    call(QStringLiteral("POST"), QUrl(platform.httpBase() + QStringLiteral("/test/setReply")),
         QJsonDocument(reply).toJson(QJsonDocument::Compact));
}

} // namespace WidgetTestHttp
