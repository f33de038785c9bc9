/*
 * Uploads conversation files to cloud storage through ZantoYunUtil objects created as children of
 * this object. Save keys follow a fixed upload/module/day/hour/uuid layout built from the local
 * clock and a new UUID. Pictures are compressed into a large and a middle JPEG, may be checked by
 * moderation, and are then sent one after another by yunUpload. The callbacks of yunUpload share
 * one ListRun holding the remaining keys, the byte counts and the once-only finish. Voice
 * recordings and documents go through uploadOne, which guards its single completion with a shared
 * flag.
 */
#include "Network/ZantoFileUpload.h"

#include "Core/ZantoDateUtil.h"
#include "Core/ZantoFileUtil.h"
#include "Core/ZantoLog.h"
#include "Core/ZantoParamConfig.h"
#include "Core/ZantoRuntimeState.h"
#include "Core/ZantoStringUtil.h"
#include "Core/ZantoValueCoerce.h"
#include "Network/ZantoHttpLogRedactor.h"
#include "Network/ZantoHttpUtil.h"
#include "Network/ZantoImageUtil.h"
#include "Network/ZantoYunUtil.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QThreadPool>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr char16_t kModule[] = u"chat";

// State of one yunUpload run, held by shared pointer in each ZantoYunUtil callback so it outlives
// the call that started it.
struct ListRun
{
    QStringList keys;
    QMap<QString, ZantoUploadContent> files;
    QVariantMap pack;
    ZantoFileUpload::ListComplete completion;
    ZantoFileUpload::Progress progress;
    // Bytes of each key's content, and of those already up.
    QHash<QString, qint64> sizes;
    qint64 total = 0;
    qint64 sent = 0;
    bool done = false;

    // Progress over the whole run is the bytes of finished keys plus the given share of the
    // current key, divided by the total. With sizes 300 and 100 (total 400), half of the first
    // gives 150/400 = 0.375, and finishing it gives 300/400 = 0.75; an unknown key counts 0.
    void report(const QString &current, double share) const
    {
        if (progress && total > 0)
            progress(qBound(0.0, (double(sent) + share * double(sizes.value(current))) / double(total), 1.0));
    }

    // Runs the completion at most once, whichever of the success and failure callbacks gets here
    // first.
    void finish(bool ok, const QString &pics, const QString &sounds)
    {
        if (done)
            return;
        done = true;
        if (completion)
            completion(ok, pics, sounds);
    }
};

} // namespace

ZantoFileUpload::ZantoFileUpload(QObject *parent)
    : QObject(parent)
{
    // Without a configuration the URL prefix is empty, so answered URLs are the bare save keys.
    const ZantoParamConfig *config = ZantoHttpUtil::sharedHttpUtil()->paramConfig();
    m_fileUrl = config ? config->yunFileDomain : QString();
}

ZantoFileUpload::~ZantoFileUpload()
{
    // Runs still going end now with NO, while their blocks can still run.
    const QList<ZantoYunUtil *> running = findChildren<ZantoYunUtil *>(Qt::FindDirectChildrenOnly);
    for (ZantoYunUtil *yun : running)
        delete yun;
}

// --------------------------------------------------------------- save keys

QString ZantoFileUpload::getDateDir()
{
    // Two path levels from local time: the day as yyyyMMdd, then the hour as HH.
    return ZantoDateUtil::now().toLocalTime().toString(u"yyyyMMdd/HH"_s);
}

QString ZantoFileUpload::getSaveKeyFileName(const QString &module, const QString &uuid, const QString &fileName)
{
    // Only a null uuid gets a fresh one; an empty but non-null string is used as it is.
    const QString id = uuid.isNull() ? ZantoStringUtil::getUUID() : uuid;
    return u"/%1/%2/%3/%4/%5"_s.arg(u"upload"_s, module, getDateDir(), id, fileName);
}

QString ZantoFileUpload::getSaveKeyExtension(const QString &module, const QString &uuid, const QString &extension)
{
    const QString id = uuid.isNull() ? ZantoStringUtil::getUUID() : uuid;
    if (extension.isEmpty())
        return u"/%1/%2/%3/%4"_s.arg(u"upload"_s, module, getDateDir(), id);
    return u"/%1/%2/%3/%4.%5"_s.arg(u"upload"_s, module, getDateDir(), id, extension);
}

QString ZantoFileUpload::safeExtension(const QString &docType)
{
    return ZantoFileUtil::safeExtension(docType);
}

std::optional<QByteArray> ZantoFileUpload::getImageData(const QString &path)
{
    // Null when the path resolves to nothing or the file can't be opened; an empty file gives an
    // empty array, not null.
    const QString file = ZantoQiNiuYun::resolvePath(path);
    if (file.isEmpty())
        return std::nullopt;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.readAll();
}

// ---------------------------------------------------------------- pictures

QVariantMap ZantoFileUpload::compressChatImage(const QImage &image)
{
    const QString chat = ZantoFileUtil::getAbsoluteDir(u"chat"_s);
    // An empty map is the failure answer, given for a missing user directory or a null image.
    if (chat.isEmpty() || image.isNull()) {
        ZLOG_WARN(u"无法压缩图片：没有当前用户目录或图片为空"_s);
        return {};
    }
    // Each call uses a new UUID-named directory under the chat directory to hold l.jpg and m.jpg.
    const QString dir = chat + u'/' + ZantoStringUtil::getUUID();
    const QImage large = ZantoImageUtil::compress(image, 852);
    const QByteArray largeData = ZantoImageUtil::saveImage(large, dir + u"/l.jpg"_s);
    const QImage middle = ZantoImageUtil::compress(image, 240, 240);
    const QByteArray middleData = ZantoImageUtil::saveImage(middle, dir + u"/m.jpg"_s);
    // The tip is the middle picture's device-independent size, truncated to whole numbers.
    const QSizeF size = middle.deviceIndependentSize();
    return QVariantMap{
        {u"largeImage"_s, largeData},
        {u"middleImage"_s, middleData},
        {u"localPath"_s, dir + u"/m.jpg"_s},
        {u"picsTip"_s, u"%1,%2"_s.arg(int(size.width())).arg(int(size.height()))},
    };
}

void ZantoFileUpload::compressChatImageAsync(const QImage &image, const QObject *context, CompressComplete completion)
{
    QPointer<const QObject> guard(context);
    // The result is posted to the application object with a queued call, so the completion runs on
    // the GUI thread, and it is skipped if context was destroyed meanwhile.
    QThreadPool::globalInstance()->start([image, guard, completion]() {
        const QVariantMap compressed = compressChatImage(image);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, completion, compressed]() {
                if (guard && completion)
                    completion(compressed);
            },
            Qt::QueuedConnection);
    });
}

QString ZantoFileUpload::base64Lines(const QByteArray &data)
{
    const QString b64 = QString::fromLatin1(data.toBase64());
    QStringList lines;
    // A 100-character Base64 text becomes lines of 64 and 36 characters, with no CR LF after the
    // last.
    for (qsizetype i = 0; i < b64.size(); i += 64)
        lines << b64.mid(i, 64);
    return lines.join(u"\r\n"_s);
}

void ZantoFileUpload::imgValidityInterface(const QByteArray &image, ValidityComplete completion)
{
    // A null completion is replaced by a no-op so the paths below can call it unconditionally.
    if (!completion)
        completion = [](bool, const std::optional<QVariantMap> &) {};
    const ZantoParamConfig *config = ZantoHttpUtil::sharedHttpUtil()->paramConfig();
    // Without configured scenes no request is made, and the picture passes with no reply.
    if (!config || config->scenes.isEmpty()) {
        completion(true, std::nullopt);
        return;
    }
    ZantoHttpUtil::sharedHttpUtil()->postRequestQevOpen(
        u"/sys/getImgValidity.htm"_s,
        {{u"userId"_s, ZantoRuntimeState::qevUserId()}, {u"imgData"_s, base64Lines(image)}},
        [completion](bool success, const QVariantMap &result) {
            // A failed request counts as not passed; otherwise the verdict comes from
            // "data"."result".
            if (!success) {
                completion(false, std::nullopt);
                return;
            }
            const bool passed = ZantoValueCoerce::toBool(result.value(u"data"_s).toMap().value(u"result"_s));
            completion(passed, result);
        });
}

void ZantoFileUpload::uploadChatImage(const QByteArray &largeImage, const QByteArray &middleImage,
                                      ImageComplete completion, Progress progress)
{
    if (!completion)
        completion = [](bool, const QString &, const QVariantMap &) {};
    // One UUID for both keys, so the large and middle pictures share a directory in the save key.
    const QString uuid = ZantoStringUtil::getUUID();
    const QString largeKey = getSaveKeyFileName(QString::fromUtf16(kModule), uuid, u"l.jpg"_s);
    const QString middleKey = getSaveKeyFileName(QString::fromUtf16(kModule), uuid, u"m.jpg"_s);
    const QStringList keys{largeKey, middleKey};
    const QMap<QString, ZantoUploadContent> files{{largeKey, largeImage}, {middleKey, middleImage}};
    // The pics URL that is answered is the middle picture's key under the file domain.
    const QVariantMap pack{{u"pics"_s, m_fileUrl + middleKey}};

    QPointer<ZantoFileUpload> guard(this);
    imgValidityInterface(largeImage, [guard, keys, files, pack, completion, progress](bool passed,
                                                                           const std::optional<QVariantMap> &reply) {
        QVariantMap result = reply.value_or(QVariantMap());
        // resultCode stays 100 for a refusal or a failed check, and becomes 101 once the upload
        // stage is reached, including when this object is already gone.
        result.insert(u"resultCode"_s, 100);
        if (!passed) {
            completion(false, QString(), result);
            return;
        }
        result.insert(u"resultCode"_s, 101);
        if (!guard) {
            completion(false, QString(), result);
            return;
        }
        // pics is passed on only on success; the moderation result is returned either way.
        guard->yunUpload(keys, files, pack,
                         [result, completion](bool ok, const QString &pics, const QString &) {
                             completion(ok, ok ? pics : QString(), result);
                         },
                         progress);
    });
}

void ZantoFileUpload::uploadChatImage(const QString &path, ImageComplete completion, Progress progress)
{
    // A picture that can't be read is sent as empty data rather than failing here.
    const QByteArray large = getImageData(ZantoImageUtil::getLargeImage(path)).value_or(QByteArray());
    const QByteArray middle = getImageData(ZantoImageUtil::getMiddleImage(path)).value_or(QByteArray());
    uploadChatImage(large, middle, std::move(completion), std::move(progress));
}

// ---------------------------------------------------------- sequential run

void ZantoFileUpload::yunUpload(const QStringList &saveKeys, const QMap<QString, ZantoUploadContent> &files,
                                const QVariantMap &packResult, ListComplete completion, Progress progress)
{
    auto run = std::make_shared<ListRun>();
    run->keys = saveKeys;
    run->files = files;
    run->pack = packResult;
    run->completion = std::move(completion);
    run->progress = std::move(progress);
    for (const QString &key : saveKeys) {
        const ZantoUploadContent content = files.value(key);
        // Each key counts at least 1 byte, also for empty content or an unresolvable path, so
        // every finished key advances progress and total is never 0.
        qint64 size = 1;
        if (const QByteArray *bytes = std::get_if<QByteArray>(&content))
            size = qMax<qint64>(1, bytes->size());
        else if (const QString *path = std::get_if<QString>(&content))
            size = qMax<qint64>(1, QFileInfo(ZantoQiNiuYun::resolvePath(*path)).size());
        run->sizes.insert(key, size);
        run->total += size;
    }
    // With no keys the run succeeds at once with the pack's URLs, before any ZantoYunUtil is made.
    if (run->keys.isEmpty()) {
        run->finish(true, packResult.value(u"pics"_s).toString(), packResult.value(u"sounds"_s).toString());
        return;
    }

    // One ZantoYunUtil, a child of this object, uploads all keys in turn; the QPointer tells the
    // callbacks whether it still exists.
    auto *yun = new ZantoYunUtil(this);
    QPointer<ZantoYunUtil> yunGuard(yun);
    yun->setYunUpLoadSuccessBlocker([run, yunGuard](const QVariantMap &result) {
        const QString url = result.value(u"url"_s).toString();
        ZLOG_DEBUG(u"云文件上传成功:%1"_s.arg(ZantoHttpLogRedactor::redactText(url)));
        // The finished key is found by the answer's "url" matching a save key, and only then is
        // its size added to the sent bytes.
        if (run->keys.removeOne(url)) {
            run->sent += run->sizes.value(url);
            run->report(QString(), 0);
        }
        // The next key goes to the same uploader; a run whose uploader is gone while keys are left
        // ends as a failure.
        if (!run->keys.isEmpty() && yunGuard) {
            const QString next = run->keys.first();
            yunGuard->uploadFile(run->files.value(next), next);
            return;
        }
        if (yunGuard)
            yunGuard->deleteLater();
        if (run->keys.isEmpty())
            run->finish(true, run->pack.value(u"pics"_s).toString(), run->pack.value(u"sounds"_s).toString());
        else
            run->finish(false, QString(), QString());
    });
    yun->setYunUpLoadFailBlocker([run, yunGuard](const ZantoUploadError &error) {
        if (yunGuard)
            yunGuard->deleteLater();
        run->finish(false, QString(), QString());
        ZLOG_DEBUG(u"云文件上传失败:%1"_s.arg(error.toString()));
    });
    yun->setYunUpLoadProgressBlocker([run](double share) {
        // The key at the head of the list is the one in flight, so the share is scaled by that
        // key's size.
        if (!run->keys.isEmpty())
            run->report(run->keys.first(), share);
    });
    const QString first = run->keys.first();
    yun->uploadFile(run->files.value(first), first);
}

// ------------------------------------------------------- voice and documents

void ZantoFileUpload::uploadOne(const ZantoUploadContent &content, const QString &saveKey, UrlComplete completion,
                                Progress progress)
{
    if (!completion)
        completion = [](bool, const QString &) {};
    // Shared between the callbacks so that only the first of success or failure completes, and
    // progress stops after that.
    auto done = std::make_shared<bool>(false);
    auto *yun = new ZantoYunUtil(this);
    QPointer<ZantoYunUtil> yunGuard(yun);
    // The prefix is copied now, so the answered URL uses the domain as it is at this call.
    const QString fileUrl = m_fileUrl;
    yun->setYunUpLoadSuccessBlocker([done, yunGuard, fileUrl, completion](const QVariantMap &result) {
        if (std::exchange(*done, true))
            return;
        if (yunGuard)
            yunGuard->deleteLater();
        const QString url = fileUrl + result.value(u"url"_s).toString();
        ZLOG_DEBUG(u"云文件上传成功:%1"_s.arg(ZantoHttpLogRedactor::redactText(url)));
        completion(true, url);
    });
    yun->setYunUpLoadFailBlocker([done, yunGuard, completion](const ZantoUploadError &error) {
        if (std::exchange(*done, true))
            return;
        if (yunGuard)
            yunGuard->deleteLater();
        completion(false, QString());
        ZLOG_DEBUG(u"云文件上传失败:%1"_s.arg(error.toString()));
    });
    if (progress) {
        yun->setYunUpLoadProgressBlocker([done, progress](double share) {
            if (!*done)
                progress(qBound(0.0, share, 1.0));
        });
    }
    yun->uploadFile(content, saveKey);
}

void ZantoFileUpload::uploadChatAmr(const ZantoUploadContent &content, UrlComplete completion, Progress progress)
{
    // Each recording gets a fresh UUID key ending in ".amr".
    uploadOne(content, getSaveKeyExtension(QString::fromUtf16(kModule), QString(), u"amr"_s), std::move(completion),
              std::move(progress));
}

void ZantoFileUpload::uploadChatDoc(const ZantoUploadContent &content, const QString &docType, UrlComplete completion,
                                    Progress progress)
{
    // An unsafe docType yields an empty extension, and so a key with no dot at all.
    uploadOne(content, getSaveKeyExtension(QString::fromUtf16(kModule), QString(), safeExtension(docType)),
              std::move(completion), std::move(progress));
}
