#include "Platform/DataRoot.h"

#include <QtCore/QDir>
#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>
#include <QtCore/QStandardPaths>

namespace ZantoPlatform {

namespace {

QMutex &rootMutex()
{
    static QMutex m;
    return m;
}

QString &explicitRoot()
{
    static QString root;
    return root;
}

QString normalised(const QString &path)
{
    QString clean = QDir::cleanPath(QDir(path).absolutePath());
    while (clean.size() > 1 && clean.endsWith(u'/'))
        clean.chop(1);
    return clean;
}

} // namespace

QString DataRoot::path()
{
    QString root;
    {
        QMutexLocker lock(&rootMutex());
        root = explicitRoot();
    }
    if (root.isEmpty())
        root = qEnvironmentVariable("ZANTO_DATA_ROOT");
    if (root.isEmpty())
        root = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (root.isEmpty())
        root = QDir::homePath() + QStringLiteral("/.zanto");
    root = normalised(root);
    QDir().mkpath(root);
    return root;
}

void DataRoot::setPath(const QString &path)
{
    QMutexLocker lock(&rootMutex());
    explicitRoot() = path.isEmpty() ? QString() : normalised(path);
}

} // namespace ZantoPlatform
