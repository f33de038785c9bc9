/*
 * Shows a placeholder in a label at once. For http or https addresses, it then fetches the picture
 * through one shared network manager.
 */
#include "DemoImageLoader.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtWidgets/QLabel>

DemoImageLoader::DemoImageLoader(QObject *parent)
    : QObject(parent)
    , m_manager(new QNetworkAccessManager(this))
{
    m_manager->setTransferTimeout(30000);
}

DemoImageLoader *DemoImageLoader::shared()
{
    // The loader is parented to the application, so it lives until shutdown. The QPointer lets a
    // later call create a new one if it is ever destroyed.
    static QPointer<DemoImageLoader> instance;
    if (!instance)
        instance = new DemoImageLoader(QCoreApplication::instance());
    return instance;
}

void DemoImageLoader::load(QLabel *target, const QString &url, const QPixmap &placeholder)
{
    if (!target)
        return;
    target->setPixmap(placeholder);
    // The address is stored on the label so the reply handler can tell whether the label has since
    // been given another address. A reply for a replaced address is dropped.
    target->setProperty("logoUrl", url);
    const QUrl address(url);
    if (url.isEmpty() || !address.isValid()
        || (address.scheme() != QLatin1String("http") && address.scheme() != QLatin1String("https")))
        return;
    QNetworkReply *reply = shared()->m_manager->get(QNetworkRequest(address));
    QPointer<QLabel> guard(target);
    connect(reply, &QNetworkReply::finished, target, [reply, guard, url]() {
        reply->deleteLater();
        if (!guard || guard->property("logoUrl").toString() != url || reply->error() != QNetworkReply::NoError)
            return;
        QPixmap picture;
        // At most 8 MiB is read. A payload that does not decode leaves the placeholder in place.
        if (picture.loadFromData(reply->read(8 * 1024 * 1024)))
            guard->setPixmap(picture);
    });
}
