#pragma once

#include "Network/ZantoNetWorkRequestType.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <memory>

#include <QtNetwork/QNetworkReply>

class QFile;
class ZantoHttpUtil;

// One file download: a GET whose body is streamed into "<target>.tmp" and
// moved to the target when complete. Only http and https; the target's file
// name is sanitised (no separator, not "." or "..", not empty; else the MD5
// of the URL) and must stay inside the data root. A reported success leaves
// the file at the answered "filePath"; an answer of type text/html or JSON
// (the server's error reply instead of the file) is a failure. The
// completion runs exactly once, on the GUI thread, also when the download
// is cancelled.
class ZantoDownloadOperation : public QObject
{
    Q_OBJECT

public:
    ~ZantoDownloadOperation() override;

    // Null when nothing was started; the completion has then already run.
    static ZantoDownloadOperation *start(ZantoHttpUtil *http, const QString &url, const QVariantMap &params,
                                         const QString &filePath, const QVariant &userInfo,
                                         ZantoDownloadProgress progress, ZantoDownloadCompleteWithInfo complete);

    // The target file name used for `filePath` downloaded from `url`.
    static QString sanitizedTarget(const QString &url, const QString &filePath);

    void cancel();
    QString url() const { return m_url; }
    QString filePath() const { return m_target; }
    QVariant userInfo() const { return m_userInfo; }
    bool isFinished() const { return m_finished; }

Q_SIGNALS:
    void finished(bool success);

private:
    ZantoDownloadOperation(ZantoHttpUtil *http, const QString &url, const QString &target, const QVariant &userInfo,
                           ZantoDownloadProgress progress, ZantoDownloadCompleteWithInfo complete);

    void onReadyRead();
    void onProgress(qint64 received, qint64 expected);
    void onFinished();
    void complete(bool success, const QVariant &result);

    QPointer<ZantoHttpUtil> m_http;
    QString m_url;
    QString m_target;
    QVariant m_userInfo;
    ZantoDownloadProgress m_progress;
    ZantoDownloadCompleteWithInfo m_complete;
    std::unique_ptr<QFile> m_tmp;
    QPointer<QNetworkReply> m_reply;
    qint64 m_lastReported = -1;
    qint64 m_received = 0;
    bool m_writeFailed = false;
    bool m_tooLarge = false;
    bool m_timedOut = false;
    bool m_finished = false;
};
