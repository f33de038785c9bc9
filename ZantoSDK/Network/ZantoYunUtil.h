#pragma once

#include "Network/ZantoQiNiuYun.h"
#include "Network/ZantoUploadContent.h"

#include <QtCore/QObject>
#include <QtCore/QString>

// The storage provider switch of one upload run. Only the Qiniu store
// ("1") exists; any other mode uploads nothing and runs no block.
class ZantoYunUtil : public QObject
{
    Q_OBJECT

public:
    explicit ZantoYunUtil(QObject *parent = nullptr);
    ~ZantoYunUtil() override;

    QString yunMode() const { return m_yunMode; }
    void setYunMode(const QString &mode) { m_yunMode = mode; }

    // A new store uploader, owned by this switch.
    ZantoQiNiuYun *getQiNiuYun();
    void uploadFile(const ZantoUploadContent &content, const QString &saveKey);

    ZantoQiNiuYun::SuccessBlock yunUpLoadSuccessBlocker() const { return m_success; }
    void setYunUpLoadSuccessBlocker(ZantoQiNiuYun::SuccessBlock block) { m_success = std::move(block); }
    ZantoQiNiuYun::FailBlock yunUpLoadFailBlocker() const { return m_fail; }
    void setYunUpLoadFailBlocker(ZantoQiNiuYun::FailBlock block) { m_fail = std::move(block); }
    void setYunUpLoadProgressBlocker(ZantoQiNiuYun::ProgressBlock block) { m_progress = std::move(block); }

private:
    QString m_yunMode;
    ZantoQiNiuYun::SuccessBlock m_success;
    ZantoQiNiuYun::FailBlock m_fail;
    ZantoQiNiuYun::ProgressBlock m_progress;
};
