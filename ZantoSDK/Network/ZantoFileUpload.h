#pragma once

#include "Network/ZantoUploadContent.h"

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>
#include <QtGui/QImage>

#include <functional>
#include <optional>

// Uploads of the conversation screen: pictures (a large and a middle JPEG,
// optionally checked by the platform's picture moderation first), voice
// recordings and documents, stored in the cloud under save keys of a fixed
// layout; answers the public URL (`fileUrl` followed by the save key).
//
// One per conversation screen. Completions run on the GUI thread exactly
// once, also when this object goes away mid-upload (then with NO).
class ZantoFileUpload : public QObject
{
    Q_OBJECT

public:
    // (success, pics URL or null, the moderation reply with "resultCode":
    // 100 refused or check failed, 101 the upload stage ran)
    using ImageComplete = std::function<void(bool success, const QString &pics, const QVariantMap &result)>;
    using UrlComplete = std::function<void(bool success, const QString &url)>;
    using ListComplete = std::function<void(bool success, const QString &pics, const QString &sounds)>;
    using ValidityComplete = std::function<void(bool passed, const std::optional<QVariantMap> &reply)>;
    using CompressComplete = std::function<void(const QVariantMap &compressed)>;
    // The share of the whole upload sent so far (0 to 1).
    using Progress = std::function<void(double done)>;

    explicit ZantoFileUpload(QObject *parent = nullptr);
    ~ZantoFileUpload() override;

    QString fileUrl() const { return m_fileUrl; }

    // Uploads the keys' contents one after another; the first failure ends
    // the run. `packResult` holds "pics" and "sounds".
    void yunUpload(const QStringList &saveKeys, const QMap<QString, ZantoUploadContent> &files,
                   const QVariantMap &packResult, ListComplete completion, Progress progress = {});

    // "/upload/<module>/<yyyyMMdd/HH>/<uuid>/<fileName>"; a null uuid gets a
    // new one.
    static QString getSaveKeyFileName(const QString &module, const QString &uuid, const QString &fileName);
    // "/upload/<module>/<yyyyMMdd/HH>/<uuid>.<extension>", without the dot
    // for an empty extension.
    static QString getSaveKeyExtension(const QString &module, const QString &uuid, const QString &extension);
    static QString getDateDir();
    static std::optional<QByteArray> getImageData(const QString &path);

    // {"largeImage", "middleImage" (JPEG data), "localPath" (the middle
    // file), "picsTip" ("w,h" of the middle picture)}, written to a new
    // directory in the current user's "chat" directory.
    static QVariantMap compressChatImage(const QImage &image);
    // The same on a worker thread; the completion runs on the GUI thread
    // (not at all when `context` is gone by then).
    static void compressChatImageAsync(const QImage &image, const QObject *context, CompressComplete completion);

    void uploadChatImage(const QByteArray &largeImage, const QByteArray &middleImage, ImageComplete completion,
                         Progress progress = {});
    // Again from the picture files next to a stored picture's path.
    void uploadChatImage(const QString &path, ImageComplete completion, Progress progress = {});
    void uploadChatAmr(const ZantoUploadContent &content, UrlComplete completion, Progress progress = {});
    void uploadChatDoc(const ZantoUploadContent &content, const QString &docType, UrlComplete completion,
                       Progress progress = {});
    void imgValidityInterface(const QByteArray &image, ValidityComplete completion);

    // The picture as the moderation wants it: Base64 in lines of 64
    // characters joined with CR LF.
    static QString base64Lines(const QByteArray &data);
    // A document extension that is safe inside a save key (letters and
    // digits, at most 16), else empty.
    static QString safeExtension(const QString &docType);

private:
    void uploadOne(const ZantoUploadContent &content, const QString &saveKey, UrlComplete completion,
                   Progress progress = {});

    QString m_fileUrl;
};
