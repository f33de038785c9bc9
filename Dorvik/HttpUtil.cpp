/*
 * Sends JSON bodies by POST through one shared network manager and hands each answer to a
 * completion as a success flag and a map. The body comes from toJSONString, the reply is parsed
 * into a map and isSuccess gives the flag, while transport and parse failures become the map of
 * getErrorDict. The same 30 s timeout is set on the manager and on each request.
 */
#include "HttpUtil.h"

#include "DorvikLog.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <memory>

using namespace Qt::StringLiterals;

HttpUtil::HttpUtil(QObject *parent)
    : QObject(parent)
    , m_manager(new QNetworkAccessManager(this))
{
    m_manager->setTransferTimeout(timeoutMs);
}

HttpUtil *HttpUtil::sharedHttpUtil()
{
    // A QPointer, so a deleted instance reads as null and a new one is made on the next call.
    static QPointer<HttpUtil> instance;
    if (!instance)
        instance = new HttpUtil(QCoreApplication::instance());
    return instance;
}

QString HttpUtil::toJSONString(const QVariant &object)
{
    // An invalid variant gives a null string; a value that is neither a map nor a list, such as a
    // plain number, gives a null document, a warning and an empty string.
    if (!object.isValid())
        return QString();
    const QJsonDocument doc = QJsonDocument::fromVariant(object);
    if (doc.isNull()) {
        qCWarning(lcDorvik).noquote() << u"对象转成JSON字符串出错，原因：%1"_s.arg(u"not a JSON object or array"_s);
        return QString();
    }
    return QString::fromUtf8(doc.toJson(QJsonDocument::Compact));
}

QVariantMap HttpUtil::getErrorDict(const QString &errorDescription, const QString &url)
{
    Q_UNUSED(url)
    return {{u"success"_s, u"0"_s}, {u"message"_s, errorDescription}};
}

bool HttpUtil::isSuccess(const QVariantMap &answer)
{
    const QVariant v = answer.value(u"success"_s);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    // The integer value of a number or of a text such as "1" or "1.0".
    const QString text = v.toString().trimmed();
    // For example, "1" parses as 1 and is true; "1.0" fails as an integer, reads as 1.0 and
    // truncates to 1; "0.5" truncates to 0 and is false; a missing key gives empty text, then 0,
    // then false.
    bool ok = false;
    qint64 n = text.toLongLong(&ok);
    if (!ok)
        n = qint64(text.toDouble());
    return n != 0;
}

void HttpUtil::postRequestQevOpen(const QString &url, const QVariantMap &params, QObject *context,
                                  Completion complete, bool logAnswer)
{
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json; charset=utf-8"_s);
    request.setTransferTimeout(timeoutMs);
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    QNetworkReply *reply = m_manager->post(request, toJSONString(params).toUtf8());
    QPointer<QObject> guard(context);
    // Kept apart from the guard: with a null context the completion always runs, while a context
    // that was given and has since been destroyed makes the handler return early.
    const bool hasContext = context != nullptr;
    connect(reply, &QNetworkReply::finished, this, [reply, url, started, guard, hasContext, complete, logAnswer]() {
        // Scheduled first so the reply is freed on every return path below, the early one
        // included.
        reply->deleteLater();
        if (hasContext && !guard)
            return;
        const QByteArray data = reply->readAll();
        if (reply->error() != QNetworkReply::NoError) {
            qCWarning(lcDorvik).noquote() << u"请求%1失败:%2"_s.arg(url, reply->errorString());
            if (complete)
                complete(false, getErrorDict(reply->errorString(), url));
            return;
        }
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
        if (!doc.isObject()) {
            // A reply that is not a JSON object is never indexed.
            const QString why = doc.isNull() ? error.errorString() : u"JSON answer is not an object"_s;
            qCWarning(lcDorvik).noquote() << u"请求%1失败:%2"_s.arg(url, why);
            if (complete)
                complete(false, getErrorDict(why, url));
            return;
        }
        const QVariantMap answer = doc.object().toVariantMap();
        // The log line holds the time from just before the post to the finished signal and at most
        // the first 2000 bytes of the reply.
        if (logAnswer)
            qCInfo(lcDorvik).noquote() << u"请求%1耗时%2秒,结果:%3"_s.arg(url)
                                          .arg(double(started->nsecsElapsed()) / 1e9, 0, 'f', 6)
                                          .arg(QString::fromUtf8(data.left(2000)));
        if (complete)
            complete(isSuccess(answer), answer);
    });
}
