/*
 * Runs one file download through Qt's network stack. start checks the URL and target, claims the
 * target with the HTTP utility, opens "<target>.tmp" and sends a GET guarded by a single-shot
 * timeout. onReadyRead streams each chunk into the temporary file under a size limit. onFinished
 * drains the rest, picks the error, treats an HTML or JSON answer as a failure and otherwise
 * renames the file onto the target. complete, or the destructor when the object dies first,
 * releases the claim and runs the completion, and m_finished keeps that to one time.
 */
#include "Network/ZantoDownloadOperation.h"

#include "Core/ZantoFileUtil.h"
#include "Core/ZantoLog.h"
#include "Core/ZantoValueCoerce.h"
#include "Network/ZantoHttpError.h"
#include "Network/ZantoHttpLogRedactor.h"
#include "Network/ZantoHttpUtil.h"
#include "Platform/DataRoot.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Uses the HTTP utility's error dictionary while the utility is still alive; once it is gone,
// falls back to a minimal map with "success" "0" and the description as "message".
QVariantMap failure(ZantoHttpUtil *http, qint64 code, const QString &description, const QString &url)
{
    const ZantoHttpError e = ZantoHttpError::make(code, description);
    if (http)
        return http->getErrorDict(e, false, url);
    return QVariantMap{{u"success"_s, u"0"_s}, {u"message"_s, description}};
}

} // namespace

// Only the last path component is sanitised and the directory part is kept as given. For example
// "a/b/c.txt" keeps "a/b", a plain "c.txt" returns just the safe name, and "/c.txt" (slash at 0,
// empty directory) becomes "/" followed by the safe name.
QString ZantoDownloadOperation::sanitizedTarget(const QString &url, const QString &filePath)
{
    const qsizetype slash = filePath.lastIndexOf(u'/');
    const QString dir = slash >= 0 ? filePath.left(slash) : QString();
    const QString name = slash >= 0 ? filePath.mid(slash + 1) : filePath;
    const QString safe = ZantoFileUtil::safeNameOrDigest(name, url);
    if (dir.isEmpty() && slash < 0)
        return safe;
    return dir + u'/' + safe;
}

ZantoDownloadOperation::ZantoDownloadOperation(ZantoHttpUtil *http, const QString &url, const QString &target,
                                               const QVariant &userInfo, ZantoDownloadProgress progress,
                                               ZantoDownloadCompleteWithInfo complete)
    : QObject(http)
    , m_http(http)
    , m_url(url)
    , m_target(target)
    , m_userInfo(userInfo)
    , m_progress(std::move(progress))
    , m_complete(std::move(complete))
{
}

ZantoDownloadOperation::~ZantoDownloadOperation()
{
    if (m_reply) {
        // Disconnected before the abort so the reply's finished signal can't reach onFinished on
        // an object being destroyed.
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
    if (!m_finished) {
        // Gone before its reply ended: the completion still runs once.
        m_finished = true;
        if (m_tmp) {
            m_tmp->close();
            QFile::remove(m_tmp->fileName());
        }
        // As in complete, the target claim is released before the completion runs; no finished
        // signal is emitted from here.
        if (m_http)
            m_http->downloadFinished(m_target);
        if (auto done = std::move(m_complete))
            done(false, failure(m_http, ZantoHttpError::Cancelled, u"cancelled"_s, m_url), m_userInfo);
    }
}

ZantoDownloadOperation *ZantoDownloadOperation::start(ZantoHttpUtil *http, const QString &url,
                                                      const QVariantMap &params, const QString &filePath,
                                                      const QVariant &userInfo, ZantoDownloadProgress progress,
                                                      ZantoDownloadCompleteWithInfo complete)
{
    // StrictMode makes a malformed URL invalid instead of repairing it; each rejection below runs
    // the completion synchronously and returns null.
    const QUrl qurl(url, QUrl::StrictMode);
    const QString scheme = qurl.scheme().toLower();
    if (!qurl.isValid() || (scheme != u"http"_s && scheme != u"https"_s) || qurl.host().isEmpty()) {
        ZLOG_WARN(u"下载地址不是http或https，已拒绝:%1"_s.arg(ZantoHttpLogRedactor::redactText(url)));
        complete(false, failure(http, ZantoHttpError::UnsupportedURL, u"unsupported URL"_s, url), userInfo);
        return nullptr;
    }

    const QString target = sanitizedTarget(url, filePath);
    const QString dir = QFileInfo(target).absolutePath();
    // Containment is checked on the sanitised target, not on filePath, and an empty filePath is
    // refused before anything is created.
    if (filePath.isEmpty() || !ZantoPlatform::DataRoot::contains(target)) {
        ZLOG_WARN(u"下载目标不在数据目录内，已拒绝:%1"_s.arg(filePath));
        complete(false, failure(http, ZantoHttpError::CannotCreateFile, u"invalid target path"_s, url), userInfo);
        return nullptr;
    }
    if (!ZantoPlatform::DataRoot::makePrivateDirectory(dir)) {
        complete(false, failure(http, ZantoHttpError::CannotCreateFile, u"cannot create directory"_s, url), userInfo);
        return nullptr;
    }
    // Only one operation may write a given target at a time; from here on the claim is released
    // through downloadFinished by complete or the destructor.
    if (!http->claimDownloadTarget(target)) {
        ZLOG_WARN(u"同一文件正在下载:%1"_s.arg(target));
        complete(false, failure(http, ZantoHttpError::CannotCreateFile, u"a download to this file is running"_s, url),
                 userInfo);
        return nullptr;
    }

    auto *op = new ZantoDownloadOperation(http, url, target, userInfo, std::move(progress), std::move(complete));
    op->m_tmp = std::make_unique<QFile>(target + u".tmp"_s);
    // Owner-only, also when an interrupted download left a looser one.
    if (!op->m_tmp->open(QIODevice::WriteOnly | QIODevice::Truncate, ZantoPlatform::DataRoot::PrivateFile)
        || !op->m_tmp->setPermissions(ZantoPlatform::DataRoot::PrivateFile)) {
        // The operation exists by now, so the failure goes through complete, which also releases
        // the claim taken above.
        op->complete(false, failure(http, ZantoHttpError::CannotCreateFile, op->m_tmp->errorString(), url));
        op->deleteLater();
        return nullptr;
    }

    QUrl requestUrl = qurl;
    // Each key and value is coerced to text and percent-encoded, then appended to whatever query
    // the URL already has.
    if (!params.isEmpty()) {
        QUrlQuery query(requestUrl);
        for (auto it = params.cbegin(); it != params.cend(); ++it)
            query.addQueryItem(QString::fromLatin1(QUrl::toPercentEncoding(it.key())),
                               QString::fromLatin1(QUrl::toPercentEncoding(ZantoValueCoerce::toText(it.value()))));
        requestUrl.setQuery(query);
    }
    QNetworkRequest request(requestUrl);
    http->applyDefaultHeaders(request);
    // Always fetched from the network, never served from Qt's cache.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);

    op->m_reply = http->networkAccessManager()->get(request);
    connect(op->m_reply.data(), &QNetworkReply::readyRead, op, &ZantoDownloadOperation::onReadyRead);
    connect(op->m_reply.data(), &QNetworkReply::finished, op, &ZantoDownloadOperation::onFinished);

    // The timer is a child of the operation and dies with it; it fires once for the whole
    // download, not per idle period. m_timedOut lets ZantoHttpError::fromReply report TimedOut
    // instead of the cancellation the abort produces.
    auto *timer = new QTimer(op);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, op, [op]() {
        if (op->m_reply) {
            op->m_timedOut = true;
            op->m_reply->abort();
        }
    });
    timer->start(http->downloadTimeout());
    return op;
}

void ZantoDownloadOperation::cancel()
{
    // Does nothing after completion; otherwise the abort leads to onFinished, which reports the
    // reply's cancellation as the failure.
    if (m_reply && !m_finished)
        m_reply->abort();
}

void ZantoDownloadOperation::onReadyRead()
{
    if (!m_reply || !m_tmp)
        return;
    const qint64 limit = m_http ? m_http->maxDownloadBytes() : ZantoHttpUtil::DefaultMaxDownloadBytes;
    bool known = false;
    const qint64 expected = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    // At most one byte past the limit is read, which is enough to detect overflow without
    // buffering more. With a limit of 100 and 95 received, up to 6 bytes are read; if all 6
    // arrive, 101 exceeds 100 and the download stops. A Content-Length above the limit stops it on
    // the first read.
    const QByteArray chunk = m_reply->read(qMax<qint64>(0, limit + 1 - m_received));
    if (m_received + chunk.size() > limit || (known && expected > limit)) {
        // Streamed to the file, but never without end.
        m_tooLarge = true;
        m_reply->abort();
        return;
    }
    if (chunk.isEmpty())
        return;
    // A short write aborts the reply; onFinished reports it as CannotCreateFile unless the network
    // gave an error.
    if (m_tmp->write(chunk) != chunk.size()) {
        m_writeFailed = true;
        m_reply->abort();
        return;
    }
    // Progress per received chunk (QNetworkReply's own progress signal is
    // throttled and skips chunks).
    m_received += chunk.size();
    onProgress(m_received, known ? expected : -1);
}

void ZantoDownloadOperation::onProgress(qint64 received, qint64 expected)
{
    // Only growing byte counts are reported, so a repeated value is dropped; percent is used only
    // for the log and is 0 when the length is unknown (expected -1).
    if (!m_progress || received <= m_lastReported)
        return;
    m_lastReported = received;
    const qint64 percent = expected > 0 ? received * 100 / expected : 0;
    ZLOG_DEBUG(u"下载进度: %1% (%2/%3)"_s.arg(percent, 2, 10, QLatin1Char('0')).arg(received).arg(expected));
    m_progress(received, expected);
}

void ZantoDownloadOperation::onFinished()
{
    QNetworkReply *reply = m_reply.data();
    if (!reply)
        return;
    // m_reply is cleared first, so cancel() and the timeout lambda become no-ops while the outcome
    // is worked out.
    m_reply.clear();
    reply->disconnect(this);
    reply->deleteLater();

    const QString tmpPath = m_tmp ? m_tmp->fileName() : m_target + u".tmp"_s;
    const qint64 limit = m_http ? m_http->maxDownloadBytes() : ZantoHttpUtil::DefaultMaxDownloadBytes;
    // Bytes still buffered in the reply are drained under the same one-byte-past-the-limit rule as
    // in onReadyRead.
    if (m_tmp && !m_writeFailed && !m_tooLarge && reply->isOpen()) {
        const QByteArray rest = reply->read(qMax<qint64>(0, limit + 1 - m_received));
        if (m_received + rest.size() > limit)
            m_tooLarge = true;
        else if (!rest.isEmpty() && m_tmp->write(rest) != rest.size())
            m_writeFailed = true;
    }
    if (m_tmp) {
        if (!m_tmp->flush())
            m_writeFailed = true;
        m_tmp->close();
    }

    ZantoHttpError error = ZantoHttpError::fromReply(reply, m_timedOut);
    // Too large takes precedence over the reply's own error, which after the abort would only say
    // cancelled; a write failure is reported only when the network gave no error.
    if (m_tooLarge) {
        ZLOG_WARN(u"下载超过%1字节，已停止:%2"_s.arg(limit).arg(ZantoHttpLogRedactor::redactText(m_url)));
        error = ZantoHttpError::make(ZantoHttpError::DataLengthExceedsMaximum, u"the download is too large"_s);
    } else if (!error.isError() && m_writeFailed)
        error = ZantoHttpError::make(ZantoHttpError::CannotCreateFile, u"cannot write the downloaded file"_s);
    if (error.isError()) {
        QFile::remove(tmpPath);
        complete(false, failure(m_http, error.code, error.description, m_url));
        return;
    }

    const QString mime = QString::fromLatin1(reply->header(QNetworkRequest::ContentTypeHeader).toByteArray())
                             .section(u';', 0, 0)
                             .trimmed()
                             .toLower();
    // Only the media type is compared: parameters after ';' are dropped and case is ignored, so
    // "Application/JSON; charset=utf-8" matches.
    if (mime == u"text/html"_s || mime == u"application/json"_s) {
        // The server answered with an error reply instead of the file; it is
        // read only when small enough to be one.
        const qint64 answerLimit = m_http ? m_http->maxAnswerBytes() : ZantoHttpUtil::DefaultMaxAnswerBytes;
        QFile f(tmpPath);
        QByteArray bytes;
        // The size is checked before reading, so an oversized answer is never loaded into memory;
        // the temporary file is removed either way.
        const bool tooLarge = f.size() > answerLimit;
        if (!tooLarge && f.open(QIODevice::ReadOnly))
            bytes = f.readAll();
        f.close();
        QFile::remove(tmpPath);
        if (tooLarge) {
            ZLOG_WARN(u"下载的错误答复超过%1字节，已丢弃"_s.arg(answerLimit));
            complete(false, failure(m_http, ZantoHttpError::DataLengthExceedsMaximum, u"the answer is too large"_s,
                                    m_url));
            return;
        }
        // No file came: a failure, carrying the server's own message when
        // the answer is an object that has one.
        const QJsonDocument doc = QJsonDocument::fromJson(bytes);
        const QVariantMap answer = doc.isObject() ? doc.object().toVariantMap() : QVariantMap();
        QString description = ZantoValueCoerce::toText(answer.value(u"message"_s));
        if (description.isEmpty())
            description = u"the server answered %1 instead of the file"_s.arg(mime);
        ZLOG_WARN(u"下载得到的是%1答复而不是文件:%2"_s.arg(mime, ZantoHttpLogRedactor::redactText(m_url)));
        QVariantMap result = answer;
        // The failure's keys overwrite same-named keys of the server's answer, and its other
        // fields stay in the result.
        result.insert(failure(m_http, ZantoHttpError::BadServerResponse, description, m_url));
        complete(false, result);
        return;
    }

    // An existing target is removed first because QFile::rename does not overwrite.
    if (QFileInfo::exists(m_target))
        QFile::remove(m_target);
    const bool moved = QFile::rename(tmpPath, m_target) && QFileInfo::exists(m_target);
    if (!moved) {
        complete(false, failure(m_http, ZantoHttpError::CannotMoveFile, u"cannot move the downloaded file"_s, m_url));
        return;
    }
    complete(true, QVariantMap{{u"filePath"_s, m_target}, {u"url"_s, m_url}});
}

void ZantoDownloadOperation::complete(bool success, const QVariant &result)
{
    if (m_finished)
        return;
    m_finished = true;
    // The claim is released before the completion runs, so the completion may start a new download
    // to the same target.
    if (m_http)
        m_http->downloadFinished(m_target);
    auto done = std::move(m_complete);
    m_complete = nullptr;
    if (done)
        done(success, result, m_userInfo);
    Q_EMIT finished(success);
    // The operation deletes itself after reporting, so the pointer from start becomes invalid once
    // control returns to the event loop.
    deleteLater();
}
