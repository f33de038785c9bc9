#pragma once

#include "Network/ZantoHttpError.h"
#include "Network/ZantoNetWorkRequestType.h"

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <functional>
#include <memory>
#include <optional>

class QJsonObject;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class ZantoDownloadOperation;
struct ZantoParamConfig;

// The key of a failure dictionary that holds the transport or parse failure
// (a ZantoHttpError code); absent when the platform answered.
inline const QString kTransportErrorKey = QStringLiteral("transportError");

namespace ZantoPlatform {
class Reachability;
}

// The one place through which the component talks HTTP to the platform:
// base URL by request type, common fields and signature, the request, and
// the reply turned into a success flag and a result dictionary. Every
// transport or parse failure ends in the same kind of dictionary:
// {"success": "0", "message": text, kTransportErrorKey: ZantoHttpError code};
// a platform's own failure answer has no kTransportErrorKey.
//
// Lives on the GUI thread; completions are called there, exactly once on
// every path (also when the object goes away with requests in flight). An
// answer whose size the platform sets (a long list) can be read instead on a
// worker thread, completion included (postRequestQevOpenInBackground).
class ZantoHttpUtil : public QObject
{
    Q_OBJECT

public:
    explicit ZantoHttpUtil(QObject *parent = nullptr);
    ~ZantoHttpUtil() override;

    // The process-wide instance (GUI thread), owned by the application object.
    static ZantoHttpUtil *sharedHttpUtil();

    // Reachability monitoring with one observer: a later call replaces the
    // block. Reports YES for a reachable network, NO otherwise.
    void checkNetworkInfo(std::function<void(bool reachable)> block);

    void postRequestQev(const QString &url, const QVariantMap &params, ZantoHttpComplete complete);
    void postRequestQevOpen(const QString &url, const QVariantMap &params, ZantoHttpComplete complete);
    // As postRequestQevOpen(), but the answer is parsed and `work` called on
    // a worker thread (never the GUI thread), exactly once on every path:
    // nothing whose cost the answer sets runs in the GUI thread's turn.
    // `work` must own what it uses and post back what the GUI thread needs.
    void postRequestQevOpenInBackground(const QString &url, const QVariantMap &params, ZantoHttpComplete work);
    void post(const QString &url, const QVariantMap &params, qint64 netWorkRequestType, ZantoHttpComplete complete);
    void post(const QString &url, const QVariantMap &params, qint64 netWorkRequestType, ZantoHttpComplete complete,
              bool showErrors);
    void sendRequest(const QString &url, const QString &method, const QVariantMap &params,
                     const QVariantMap &headParams, qint64 netWorkRequestType, bool useCache,
                     ZantoHttpComplete complete, bool showErrors);

    QVariantMap getErrorDict(const ZantoHttpError &error, bool showErrors, const QString &url) const;
    QString getRequestUrl(const QString &url, qint64 netWorkRequestType) const;
    QVariantMap getRequestParams(const QVariantMap &params, const QString &url, qint64 netWorkRequestType,
                                 bool sign) const;
    static QString getFullUrl(const QVariantMap &dict);
    // What a request's completion is given for a platform answer: the
    // answer with the keys of its "data" object merged in (a null there
    // removes the key).
    static QVariantMap resultOfAnswer(const QJsonObject &answer);
    // `info` is a text (signed as it is) or a dictionary (signed as sorted
    // "key=value" items joined with "$").
    QString getSignInfo(const QVariant &info, qint64 netWorkRequestType) const;

    // Downloads (see ZantoDownloadOperation). Only http and https URLs; the
    // answer is null when nothing was started (the completion has then run).
    ZantoDownloadOperation *downloadNormal(const QString &url, const QVariantMap &params, const QString &filePath,
                                           ZantoDownloadComplete complete);
    ZantoDownloadOperation *downloadNormal(const QString &url, const QVariantMap &params, const QString &filePath,
                                           ZantoDownloadProgress process, ZantoDownloadComplete complete);
    ZantoDownloadOperation *download(const QString &url, const QVariantMap &params, const QString &filePath,
                                     const QVariant &userInfo, ZantoDownloadProgress process,
                                     ZantoDownloadCompleteWithInfo complete);

    // The default request headers (User-Agent, Accept-Language).
    void applyDefaultHeaders(QNetworkRequest &request) const;
    QString userAgent() const;

    // What the session service hands over at start-up. The runtime
    // parameters are read at every request (they change when the system
    // configuration arrives).
    void setParamConfigProvider(std::function<const ZantoParamConfig *()> provider);
    const ZantoParamConfig *paramConfig() const;
    void setMapType(const QString &mapType);
    QString mapType() const { return m_mapType; }
    void setSdkVersion(const QString &sdkVersion);
    QString sdkVersion() const;

    // Test seams: the clock (milliseconds since 1970), the device values of
    // the common fields, and request time-outs.
    void setClock(std::function<qint64()> msecsSinceEpoch);
    void setDeviceValues(const QString &deviceModel, const QString &osVersion, const QString &deviceId);
    // Replaces every request's computed time-out (milliseconds); nullopt:
    // the "timeout" parameter or 30 s.
    void setRequestTimeoutOverride(std::optional<int> msecs);
    // Called on the thread that parses each answer, just before it does.
    static void setAnswerParseObserver(std::function<void()> observer);
    void setDownloadTimeout(int msecs);
    int downloadTimeout() const { return m_downloadTimeoutMs; }

    // Bounds on what a reply may bring: a JSON answer (and the error answer
    // of a download) is held in memory, so it is cut off past a few MB; a
    // download is streamed to its file and stopped past the download limit.
    // Both fail with DataLengthExceedsMaximum. Zero or less: the default.
    static constexpr qint64 DefaultMaxAnswerBytes = 8 * 1024 * 1024;
    static constexpr qint64 DefaultMaxDownloadBytes = 512 * 1024 * 1024;
    qint64 maxAnswerBytes() const { return m_maxAnswerBytes; }
    void setMaxAnswerBytes(qint64 bytes) { m_maxAnswerBytes = bytes > 0 ? bytes : DefaultMaxAnswerBytes; }
    qint64 maxDownloadBytes() const { return m_maxDownloadBytes; }
    void setMaxDownloadBytes(qint64 bytes) { m_maxDownloadBytes = bytes > 0 ? bytes : DefaultMaxDownloadBytes; }

    QNetworkAccessManager *networkAccessManager() const { return m_manager.get(); }

private:
    friend class ZantoDownloadOperation;

    qint64 nowMsecs() const;
    QString deviceModel() const;
    QString osVersion() const;
    QString deviceId() const;
    QString baseUrl(qint64 netWorkRequestType) const;
    struct Pending
    {
        ZantoHttpComplete complete;
        bool inBackground = false;
    };
    void sendRequest(const QString &url, const QString &method, const QVariantMap &params,
                     const QVariantMap &headParams, qint64 netWorkRequestType, bool useCache, Pending pending,
                     bool showErrors);
    void finishReply(QNetworkReply *reply, const QString &fullUrl, qint64 startMs, bool showErrors,
                     const Pending &pending);
    // The completion's call for an answer's bytes: parsed, logged and turned
    // into the success flag and result (any thread).
    static void completeWithAnswer(const QByteArray &bytes, const QByteArray &charset, const QString &fullUrl,
                                   qint64 startMs, bool showErrors, const ZantoHttpComplete &complete);
    static QVariantMap errorDict(const ZantoHttpError &error, bool showErrors, const QString &url);
    // `complete(success, result)` where the request wants it: at once, or
    // on a worker thread.
    static void deliver(const Pending &pending, bool success, const QVariantMap &result);
    void downloadFinished(const QString &targetPath);
    bool claimDownloadTarget(const QString &targetPath);

    std::unique_ptr<QNetworkAccessManager> m_manager;
    std::function<const ZantoParamConfig *()> m_paramConfig;
    std::function<qint64()> m_clock;
    QString m_mapType;
    QString m_sdkVersion;
    std::optional<QString> m_deviceModel;
    std::optional<QString> m_osVersion;
    std::optional<QString> m_deviceId;
    std::optional<int> m_timeoutOverride;
    int m_downloadTimeoutMs = 300000;
    qint64 m_maxAnswerBytes = DefaultMaxAnswerBytes;
    qint64 m_maxDownloadBytes = DefaultMaxDownloadBytes;
    std::function<void(bool)> m_reachabilityBlock;
    QPointer<ZantoPlatform::Reachability> m_reachability;
    QHash<QNetworkReply *, Pending> m_pending;
    QSet<QString> m_downloadTargets;
};
