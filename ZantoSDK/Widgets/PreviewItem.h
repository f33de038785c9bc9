#pragma once

#include <QtCore/QString>
#include <QtCore/QUrl>

// A document handed to the document preview: its title and a file URL of
// its local path.
class PreviewItem
{
public:
    PreviewItem(const QString &title, const QString &localPath);

    QString previewItemTitle() const;
    QUrl previewItemURL() const;

private:
    QString m_title;
    QUrl m_url;
};
