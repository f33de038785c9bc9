#pragma once

#include "Network/ZantoQiNiuUploadManager.h"
#include "Network/ZantoUploadContent.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QVariantMap>

#include <functional>

// One upload into the cloud store: the upload token from the platform, the
// content resolved (a path must name a file inside the data root), and one
// retry with a refreshed token when the store calls the token invalid or
// expired. Exactly one of the two blocks runs, also when the object goes
// away first (then the failure block, with code -999).
class ZantoQiNiuYun : public QObject
{
    Q_OBJECT

public:
    using SuccessBlock = std::function<void(const QVariantMap &result)>; // {"url": save key, "hash"}
    using FailBlock = std::function<void(const ZantoUploadError &error)>;
    using ProgressBlock = std::function<void(double done)>; // 0 to 1 of the body sent

    explicit ZantoQiNiuYun(QObject *parent = nullptr);
    ~ZantoQiNiuYun() override;

    ZantoQiNiuUploadManager *upManager();
    void uploadFile(const ZantoUploadContent &content, const QString &saveKey);
    void qiNiuUploadfile(const ZantoUploadContent &content, const QString &saveKey, const QString &token, bool isFirst);
    void dealResult(const ZantoUploadContent &content, const QString &saveKey, const QString &token, bool isFirst,
                    const ZantoQiNiuResponseInfo &info, const QString &key, const QVariantMap &resp);

    SuccessBlock successBlocker() const { return m_successBlocker; }
    void setSuccessBlocker(SuccessBlock block) { m_successBlocker = std::move(block); }
    FailBlock failBlocker() const { return m_failBlocker; }
    void setFailBlocker(FailBlock block) { m_failBlocker = std::move(block); }
    void setProgressBlocker(ProgressBlock block) { m_progressBlocker = std::move(block); }

    bool isFinished() const { return m_finished; }

    // The file a path content names, or null when it names none inside the
    // current user's directory.
    static QString resolvePath(const QString &path);

private:
    void succeed(const QVariantMap &result);
    void failWith(const ZantoUploadError &error);

    SuccessBlock m_successBlocker;
    FailBlock m_failBlocker;
    ProgressBlock m_progressBlocker;
    QPointer<ZantoQiNiuUploadManager> m_upManager;
    bool m_finished = false;
};
