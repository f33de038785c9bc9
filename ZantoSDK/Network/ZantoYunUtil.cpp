#include "Network/ZantoYunUtil.h"

#include "Core/ZantoValueCoerce.h"

#include <QtCore/QPointer>

using namespace Qt::Literals::StringLiterals;

ZantoYunUtil::ZantoYunUtil(QObject *parent)
    : QObject(parent)
    , m_yunMode(u"1"_s)
{
}

ZantoYunUtil::~ZantoYunUtil()
{
    // Uploaders still running report their failure now, while the blocks
    // they call are still here.
    const QList<ZantoQiNiuYun *> running = findChildren<ZantoQiNiuYun *>(Qt::FindDirectChildrenOnly);
    for (ZantoQiNiuYun *yun : running)
        delete yun;
}

ZantoQiNiuYun *ZantoYunUtil::getQiNiuYun()
{
    return new ZantoQiNiuYun(this);
}

void ZantoYunUtil::uploadFile(const ZantoUploadContent &content, const QString &saveKey)
{
    if (ZantoValueCoerce::textIntegerValue(m_yunMode) != 1)
        return;
    ZantoQiNiuYun *yun = getQiNiuYun();
    QPointer<ZantoYunUtil> self(this);
    QPointer<ZantoQiNiuYun> uploader(yun);
    // The uploader goes once its block has run; the blocks may start the
    // next upload on this switch.
    yun->setSuccessBlocker([self, uploader](const QVariantMap &result) {
        if (uploader)
            uploader->deleteLater();
        if (self && self->m_success)
            self->m_success(result);
    });
    yun->setFailBlocker([self, uploader](const ZantoUploadError &error) {
        if (uploader)
            uploader->deleteLater();
        if (self && self->m_fail)
            self->m_fail(error);
    });
    yun->setProgressBlocker([self](double done) {
        if (self && self->m_progress)
            self->m_progress(done);
    });
    yun->uploadFile(content, saveKey);
}
