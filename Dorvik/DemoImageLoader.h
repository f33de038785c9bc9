#pragma once

#include <QtCore/QObject>
#include <QtGui/QPixmap>

class QLabel;
class QNetworkAccessManager;

// Loads a logo from its address into a label, showing the placeholder until
// (and unless) the picture arrives.
class DemoImageLoader : public QObject
{
    Q_OBJECT
public:
    static void load(QLabel *target, const QString &url, const QPixmap &placeholder);

private:
    explicit DemoImageLoader(QObject *parent);
    static DemoImageLoader *shared();
    QNetworkAccessManager *m_manager;
};
