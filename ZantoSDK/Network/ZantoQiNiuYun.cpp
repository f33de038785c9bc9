/*
 * Drives one upload into the cloud store. uploadFile asks the platform for a token.
 * qiNiuUploadfile turns the content into a path or bytes and hands it to a lazily made
 * ZantoQiNiuUploadManager. dealResult then succeeds, or on the first try with token trouble
 * fetches a fresh token and runs once more with isFirst false. succeed and failWith share
 * m_finished so only the first outcome reaches a block, and the destructor reports cancellation
 * when none came; each asynchronous callback holds a QPointer and does nothing once the object is
 * gone.
 */
#include "Network/ZantoQiNiuYun.h"

#include "Core/ZantoFileUtil.h"
#include "Core/ZantoLog.h"
#include "Network/ZantoHttpError.h"
#include "Network/ZantoHttpRequestUtil.h"
#include "Platform/DataRoot.h"

#include <QtCore/QBuffer>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

using namespace Qt::Literals::StringLiterals;

namespace {

// Component-side failures use code -1 and put their text in reason; for token failures that text
// is what the token call passed back.
ZantoUploadError ownError(const QString &reason)
{
    ZantoUploadError e;
    e.code = -1;
    e.reason = reason;
    return e;
}

QString describe(const QVariantMap &map)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact));
}

} // namespace

// Both code and statusCode are printed; for store failures dealResult sets them to the same value.
QString ZantoUploadError::toString() const
{
    return u"Error Domain=ZantoUpload Code=%1 reason=%2 error=%3 status=%4"_s.arg(code).arg(reason, error).arg(statusCode);
}

ZantoQiNiuYun::ZantoQiNiuYun(QObject *parent)
    : QObject(parent)
{
}

ZantoQiNiuYun::~ZantoQiNiuYun()
{
    // Only an unfinished upload reports cancellation, so deleting it after either outcome runs no
    // block.
    if (!m_finished) {
        ZantoUploadError e;
        e.code = ZantoHttpError::Cancelled;
        e.reason = u"cancelled"_s;
        failWith(e);
    }
}

ZantoQiNiuUploadManager *ZantoQiNiuYun::upManager()
{
    // Created on first use as a child, so it is deleted with this object; the QPointer clears if
    // it goes first.
    if (!m_upManager)
        m_upManager = new ZantoQiNiuUploadManager(this);
    return m_upManager;
}

QString ZantoQiNiuYun::resolvePath(const QString &path)
{
    if (path.isEmpty())
        return QString();
    QString candidate;
    // An existing file path is used as given; otherwise ZantoFileUtil::getAbsolutePath is tried,
    // and a path naming no file leaves the candidate empty.
    if (QFileInfo(path).isFile()) {
        candidate = path;
    } else {
        const QString absolute = ZantoFileUtil::getAbsolutePath(path);
        if (!absolute.isEmpty() && QFileInfo(absolute).isFile())
            candidate = absolute;
    }
    // A path may come from a stored message body: only the current user's
    // own files go to the cloud, never the settings, the database or the
    // device id beside them in the data root.
    const QString userDir = ZantoFileUtil::getUserDir();
    if (candidate.isEmpty() || userDir.isEmpty() || !ZantoPlatform::DataRoot::isInside(candidate, userDir)) {
        if (!candidate.isEmpty())
            ZLOG_WARN(u"upload refused: %1 is not in the current user's directory"_s.arg(candidate));
        return QString();
    }
    // The accepted candidate is returned in absolute form.
    return QFileInfo(candidate).absoluteFilePath();
}

void ZantoQiNiuYun::uploadFile(const ZantoUploadContent &content, const QString &saveKey)
{
    // The guard makes a late token reply do nothing once this object is destroyed.
    QPointer<ZantoQiNiuYun> guard(this);
    ZantoHttpRequestUtil::getQiNiuTokenConfigComplete([guard, content, saveKey](bool ok, const QString &token) {
        if (!guard)
            return; // the destructor reported the failure
        if (ok)
            guard->qiNiuUploadfile(content, saveKey, token, true);
        else
            guard->failWith(ownError(token));
    });
}

void ZantoQiNiuYun::qiNiuUploadfile(const ZantoUploadContent &content, const QString &saveKey, const QString &token,
                                    bool isFirst)
{
    QString path;
    QByteArray data;
    // A null image leaves data empty and so fails below, as does a monostate; a non-null image is
    // encoded to PNG in memory.
    if (const QImage *image = std::get_if<QImage>(&content)) {
        if (!image->isNull()) {
            QBuffer buffer(&data);
            buffer.open(QIODevice::WriteOnly);
            image->save(&buffer, "PNG");
        }
    } else if (const QByteArray *bytes = std::get_if<QByteArray>(&content)) {
        data = *bytes;
    } else if (const QString *text = std::get_if<QString>(&content)) {
        path = resolvePath(*text);
    }
    if (path.isEmpty() && data.isEmpty()) {
        failWith(ownError(u"文件类型不识别"_s));
        return;
    }

    // The store key drops the save key's first character ("/a/b.png" becomes "a/b.png"), while
    // success reports the full save key as "url".
    const QString key = saveKey.mid(1);
    QPointer<ZantoQiNiuYun> guard(this);
    auto done = [guard, content, saveKey, token, isFirst](const ZantoQiNiuResponseInfo &info, const QString &k,
                                                          const QVariantMap &resp) {
        if (guard)
            guard->dealResult(content, saveKey, token, isFirst, info, k, resp);
    };
    // Progress stops once the upload is finished, so no percentage follows the outcome block.
    const auto progress = [guard](const QString &, double percent) {
        if (guard && guard->m_progressBlocker && !guard->m_finished)
            guard->m_progressBlocker(percent);
    };
    if (!path.isEmpty()) {
        // File uploads also log each percentage at debug level before forwarding it.
        upManager()->putFile(path, key, token, done, [progress](const QString &k, double percent) {
            ZLOG_DEBUG(u"文件断点续传:key=%1,percent=%2"_s.arg(k).arg(percent, 0, 'f', 6));
            progress(k, percent);
        });
    } else {
        upManager()->putData(data, key, token, done, progress);
    }
}

void ZantoQiNiuYun::dealResult(const ZantoUploadContent &content, const QString &saveKey, const QString &, bool isFirst,
                               const ZantoQiNiuResponseInfo &info, const QString &, const QVariantMap &resp)
{
    if (info.isOK) {
        succeed(QVariantMap{{u"url"_s, saveKey}, {u"hash"_s, resp.value(u"hash"_s)}});
        return;
    }
    ZLOG_DEBUG(u"云上传失败:resp=%1"_s.arg(describe(resp)));
    // kInvalidArgument also counts as token trouble, so an empty token gets one refresh; the
    // "expired token" text is matched whatever the status.
    const bool tokenTrouble = info.statusCode == ZantoQiNiuResponseInfo::kInvalidToken
        || info.statusCode == ZantoQiNiuResponseInfo::kInvalidArgument || info.error == u"expired token"_s;
    // The retry passes isFirst false, which blocks a second refresh, so there are at most two
    // attempts.
    if (isFirst && tokenTrouble) {
        QPointer<ZantoQiNiuYun> guard(this);
        ZantoHttpRequestUtil::upQiNiuTokenComplete([guard, content, saveKey](bool ok, const QString &token) {
            if (!guard)
                return;
            if (ok)
                guard->qiNiuUploadfile(content, saveKey, token, false);
            else
                guard->failWith(ownError(token));
        });
        return;
    }
    // Store failures carry the client's status as both code and statusCode, and the store's text
    // as both error and reason.
    ZantoUploadError e;
    e.code = info.statusCode;
    e.statusCode = info.statusCode;
    e.error = info.error;
    e.reason = info.error;
    failWith(e);
}

void ZantoQiNiuYun::succeed(const QVariantMap &result)
{
    // m_finished is set before the block runs, and the block is copied to a local, so a block that
    // re-enters or deletes this object still sees it finished and keeps running.
    if (m_finished)
        return;
    m_finished = true;
    if (auto block = m_successBlocker)
        block(result);
}

void ZantoQiNiuYun::failWith(const ZantoUploadError &error)
{
    // Same guard as succeed, so a failure after success, or a second failure, is dropped.
    if (m_finished)
        return;
    m_finished = true;
    if (auto block = m_failBlocker)
        block(error);
}
