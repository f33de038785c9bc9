/*
 * Holds a title and turns the local path into a file URL once, at construction.
 */
#include "Widgets/PreviewItem.h"

PreviewItem::PreviewItem(const QString &title, const QString &localPath)
    : m_title(title)
    , m_url(QUrl::fromLocalFile(localPath))
{
}

QString PreviewItem::previewItemTitle() const
{
    return m_title;
}

QUrl PreviewItem::previewItemURL() const
{
    return m_url;
}
