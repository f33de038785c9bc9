#pragma once

#include <QtCore/QPointer>
#include <QtCore/QString>

#include <memory>

class PreviewItem;

namespace ZantoPlatform {
class ViewController;
}

// Opens the document of a file message: a server document is downloaded
// (under a progress dialog the user can cancel) into the current user's
// "docs" directory, where it stays for later openings; a local document is
// opened where it is, when it lies inside the component's data root. Plain
// text in GB 18030 is re-encoded to UTF-16 inside "docs" (elsewhere it is
// only decoded for display). The previewer is pushed on the asking
// screen's navigation stack.
//
// Use: std::make_shared<ZantoPreviewDocument>()->preview(...); the opener
// keeps itself alive while its download runs.
class ZantoPreviewDocument : public std::enable_shared_from_this<ZantoPreviewDocument>
{
public:
    ZantoPreviewDocument();
    ~ZantoPreviewDocument();

    // fileName: the name to store a download under (null: the MD5 of the
    // URL); docName: the title; url: a web address, or a local path
    // (absolute or relative to the data root).
    void preview(const QString &fileName, const QString &docName, const QString &url,
                 ZantoPlatform::ViewController *controller);
    // "<docs>/<name>.<extension>"; null when there is no user directory.
    QString getDownloadFilePath(const QString &fileName, const QString &url) const;
    void previewLocalDocName(const QString &docName, const QString &docPath, ZantoPlatform::ViewController *controller);
    void previewDocName(const QString &docName, const QString &filePath, const QString &url,
                        ZantoPlatform::ViewController *controller);
    void preview();
    // Re-encodes a GB 18030 text file to UTF-16 in place (only inside the
    // "docs" directory, only up to 8 MB); false when nothing was written.
    static bool convertTextFile(const QString &path);

    ZantoPlatform::ViewController *previewController() const { return m_previewController; }
    std::shared_ptr<PreviewItem> item() const { return m_item; }

private:
    void convertThenPreview(const QString &path);
    void remember(const QString &docName, const QString &path, ZantoPlatform::ViewController *controller);

    QPointer<ZantoPlatform::ViewController> m_previewController;
    std::shared_ptr<PreviewItem> m_item;
};
