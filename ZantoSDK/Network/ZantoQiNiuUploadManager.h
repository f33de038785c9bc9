#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <functional>

// What an upload answered: success, a status (the HTTP status, or the
// client's own codes below), and the store's "error" text.
struct ZantoQiNiuResponseInfo
{
    // Client-side codes.
    static constexpr int kInvalidArgument = -3; // empty token, key or content; checked before sending
    static constexpr int kInvalidToken = -5;    // the store refused the token (HTTP 401)

    bool isOK = false;
    int statusCode = 0;
    QString error; // the store's "error" text, or the transport's description
    QVariantMap userInfo() const { return QVariantMap{{QStringLiteral("error"), error}}; }
};

// The upload client of the cloud object store. One upload is a multipart
// form POST to the upload host with the fields "token", "key" and "file";
// the store answers {"hash", "key"}, or an error status with {"error"}.
// The upload host is a setting: setUploadHost(), else $ZANTO_UPLOAD_HOST,
// else "<open-API base URL>/upload" (where the local platform keeps it).
class ZantoQiNiuUploadManager : public QObject
{
    Q_OBJECT

public:
    using Completion = std::function<void(const ZantoQiNiuResponseInfo &info, const QString &key,
                                          const QVariantMap &resp)>;
    using Progress = std::function<void(const QString &key, double percent)>;

    explicit ZantoQiNiuUploadManager(QObject *parent = nullptr);
    ~ZantoQiNiuUploadManager() override;

    // The file is streamed from disk. The completion runs exactly once.
    void putFile(const QString &filePath, const QString &key, const QString &token, Completion complete,
                 Progress progress = {});
    void putData(const QByteArray &data, const QString &key, const QString &token, Completion complete,
                 Progress progress = {});

    static QString uploadHost();
    static void setUploadHost(const QString &url);
    // Per-upload time-out (milliseconds; 300 s by default).
    static void setTimeout(int msecs);

private:
    void post(QIODevice *body, qint64 size, const QString &fileName, const QString &key, const QString &token,
              Completion complete, Progress progress);
};
