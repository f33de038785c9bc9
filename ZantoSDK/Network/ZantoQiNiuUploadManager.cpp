/*
 * Sends one upload as a multipart form POST through the shared HTTP utility's network manager and
 * reports it through a Completion. putFile and putData check their arguments, wrap the content in
 * a QIODevice and pass it to post. post resolves the host, builds the form, starts a single-shot
 * time-out timer and turns the reply into a ZantoQiNiuResponseInfo. Host and time-out live in a
 * file-static Settings shared by every instance. Argument and host failures call the completion
 * before the call returns; otherwise it runs from the reply's finished signal.
 */
#include "Network/ZantoQiNiuUploadManager.h"

#include "Core/ZantoLog.h"
#include "Core/ZantoParamConfig.h"
#include "Network/ZantoHttpError.h"
#include "Network/ZantoHttpLogRedactor.h"
#include "Network/ZantoHttpUtil.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QMimeDatabase>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtNetwork/QHttpMultiPart>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// Read at each upload. An empty host makes uploadHost() fall through to the environment variable
// and then to the configured open-API domain; timeoutMs 300000 is 300 s.
struct Settings
{
    QString host;
    int timeoutMs = 300000;
};

Settings &settings()
{
    static Settings s;
    return s;
}

// Reports a failure that never reached the network: isOK stays false and the map carries only the
// error text.
void fail(const ZantoQiNiuUploadManager::Completion &complete, int status, const QString &error, const QString &key)
{
    ZantoQiNiuResponseInfo info;
    info.statusCode = status;
    info.error = error;
    complete(info, key, QVariantMap{{u"error"_s, error}});
}

QHttpPart textPart(const char *name, const QString &value)
{
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader, u"form-data; name=\"%1\""_s.arg(QLatin1StringView(name)));
    part.setBody(value.toUtf8());
    return part;
}

} // namespace

ZantoQiNiuUploadManager::ZantoQiNiuUploadManager(QObject *parent)
    : QObject(parent)
{
}

ZantoQiNiuUploadManager::~ZantoQiNiuUploadManager() = default;

// Precedence is the explicit setting, then $ZANTO_UPLOAD_HOST, then qevOpenAPIDomain plus
// "/upload" (a domain D gives D/upload). With no config or an empty domain it returns an empty
// string, which post then refuses.
QString ZantoQiNiuUploadManager::uploadHost()
{
    if (!settings().host.isEmpty())
        return settings().host;
    const QString env = qEnvironmentVariable("ZANTO_UPLOAD_HOST");
    if (!env.isEmpty())
        return env;
    const ZantoParamConfig *config = ZantoHttpUtil::sharedHttpUtil()->paramConfig();
    return config && !config->qevOpenAPIDomain.isEmpty() ? config->qevOpenAPIDomain + u"/upload"_s : QString();
}

void ZantoQiNiuUploadManager::setUploadHost(const QString &url)
{
    settings().host = url;
}

void ZantoQiNiuUploadManager::setTimeout(int msecs)
{
    settings().timeoutMs = msecs;
}

void ZantoQiNiuUploadManager::putFile(const QString &filePath, const QString &key, const QString &token,
                                      Completion complete, Progress progress)
{
    // A missing completion becomes a no-op, so later steps can call it without checks.
    if (!complete)
        complete = [](const ZantoQiNiuResponseInfo &, const QString &, const QVariantMap &) {};
    auto file = std::make_unique<QFile>(filePath);
    // A file that cannot be opened or has size 0 counts as an invalid argument, as does an empty
    // key or token; on this path unique_ptr closes and frees the QFile.
    if (token.isEmpty() || key.isEmpty() || !file->open(QIODevice::ReadOnly) || file->size() == 0) {
        fail(complete, ZantoQiNiuResponseInfo::kInvalidArgument, u"invalid argument"_s, key);
        return;
    }
    const qint64 size = file->size();
    // Ownership of the open file passes to post; the form's filename is the last component of the
    // path.
    post(file.release(), size, QFileInfo(filePath).fileName(), key, token, std::move(complete), std::move(progress));
}

void ZantoQiNiuUploadManager::putData(const QByteArray &data, const QString &key, const QString &token,
                                      Completion complete, Progress progress)
{
    if (!complete)
        complete = [](const ZantoQiNiuResponseInfo &, const QString &, const QVariantMap &) {};
    if (token.isEmpty() || key.isEmpty() || data.isEmpty()) {
        fail(complete, ZantoQiNiuResponseInfo::kInvalidArgument, u"invalid argument"_s, key);
        return;
    }
    auto *buffer = new QBuffer();
    buffer->setData(data);
    buffer->open(QIODevice::ReadOnly);
    // The filename sent is the key's last '/' segment, so key "a/b/c.png" gives "c.png", which
    // also picks the MIME type.
    post(buffer, data.size(), key.section(u'/', -1), key, token, std::move(complete), std::move(progress));
}

void ZantoQiNiuUploadManager::post(QIODevice *body, qint64 size, const QString &fileName, const QString &key,
                                   const QString &token, Completion complete, Progress progress)
{
    // Owning the device at once frees it if the host check returns early.
    std::unique_ptr<QIODevice> owned(body);
    const QUrl host(uploadHost());
    const QString scheme = host.scheme().toLower();
    // Only http or https URLs pass; an empty host has an empty scheme and fails here. The logged
    // host text is redacted first.
    if (!host.isValid() || (scheme != u"http"_s && scheme != u"https"_s)) {
        ZLOG_WARN(u"上传地址无效:%1"_s.arg(ZantoHttpLogRedactor::redactText(host.toString())));
        fail(complete, ZantoHttpError::UnsupportedURL, u"unsupported URL"_s, key);
        return;
    }

    auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    multi->append(textPart("token", token));
    multi->append(textPart("key", key));
    QHttpPart filePart;
    filePart.setHeader(QNetworkRequest::ContentDispositionHeader,
                       u"form-data; name=\"file\"; filename=\"%1\""_s.arg(QString(fileName).remove(u'"')));
    // The content type comes from the name's extension only, never from the bytes.
    filePart.setHeader(QNetworkRequest::ContentTypeHeader, QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension).name());
    filePart.setBodyDevice(owned.get());
    // The device becomes a child of the multipart, and the multipart a child of the reply, so the
    // body stays alive while it streams and deleting the reply frees all of them.
    owned.release()->setParent(multi);
    multi->append(filePart);

    QNetworkRequest request(host);
    ZantoHttpUtil *http = ZantoHttpUtil::sharedHttpUtil();
    http->applyDefaultHeaders(request);
    QNetworkReply *reply = http->networkAccessManager()->post(request, multi);
    multi->setParent(reply);

    // The timer is a child of the reply and dies with it. On time-out the reply is marked and
    // aborted, and the finished handler passes that mark to ZantoHttpError::fromReply.
    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, reply, [reply]() {
        reply->setProperty("zantoTimedOut", true);
        reply->abort();
    });
    timer->start(settings().timeoutMs);

    if (progress) {
        connect(reply, &QNetworkReply::uploadProgress, this, [key, size, progress](qint64 sent, qint64 total) {
            // Qt's total is used when positive, else the known body size; with neither, nothing is
            // reported. For example, 512 sent of 2048 gives 0.25.
            const qint64 whole = total > 0 ? total : size;
            if (whole > 0)
                progress(key, double(sent) / double(whole));
        });
    }
    // The reply itself is the context: its completion must run even when
    // this manager is gone first.
    connect(reply, &QNetworkReply::finished, reply, [reply, key, complete]() {
        // deleteLater lets the handler still read the reply here; the reply and its children are
        // freed afterwards.
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray bytes = reply->isOpen() ? reply->readAll() : QByteArray();
        const QJsonDocument doc = QJsonDocument::fromJson(bytes);
        const QVariantMap resp = doc.isObject() ? doc.object().toVariantMap() : QVariantMap();

        ZantoQiNiuResponseInfo info;
        info.statusCode = status;
        // Success needs HTTP 200, a JSON object body and no transport error. The key reported is
        // the store's own "key" when present, else the one sent.
        if (status == 200 && doc.isObject() && reply->error() == QNetworkReply::NoError) {
            info.isOK = true;
            complete(info, resp.value(u"key"_s, key).toString(), resp);
            return;
        }
        // 401 becomes kInvalidToken; other statuses of 400 and above keep their number with the
        // store's error or "HTTP <status>". Everything else, such as 200 with a non-object body or
        // an aborted reply with no status, takes ZantoHttpError's code, or BadServerResponse when
        // that code is 0.
        if (status == 401) {
            info.statusCode = ZantoQiNiuResponseInfo::kInvalidToken;
            info.error = resp.value(u"error"_s).toString();
        } else if (status >= 400) {
            info.error = resp.value(u"error"_s, u"HTTP %1"_s.arg(status)).toString();
        } else {
            const ZantoHttpError e = ZantoHttpError::fromReply(reply, reply->property("zantoTimedOut").toBool());
            info.statusCode = int(e.code != 0 ? e.code : ZantoHttpError::BadServerResponse);
            info.error = e.description.isEmpty() ? u"bad response"_s : e.description;
        }
        // The map handed on is never empty: the parsed body, or just the error text.
        complete(info, key, resp.isEmpty() ? QVariantMap{{u"error"_s, info.error}} : resp);
    });
}
