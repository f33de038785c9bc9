#include "Widgets/ZantoPreviewDocument.h"

#include "Core/ZantoFileUtil.h"
#include "Core/ZantoLog.h"
#include "Core/ZantoSecurityUtil.h"
#include "Core/ZantoValidators.h"
#include "Network/ZantoDownloadOperation.h"
#include "Network/ZantoHttpLogRedactor.h"
#include "Platform/DataRoot.h"
#include "Platform/UIKit/NavigationController.h"
#include "Widgets/PreviewItem.h"
#include "Widgets/ZantoBaseViewController.h"
#include "Widgets/ZantoDocPreviewController.h"
#include "Widgets/ZantoToast.h"
#include "Widgets/internal/ZantoTextDecoding.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QCoreApplication>
#include <QtCore/QSaveFile>
#include <QtCore/QThreadPool>
#include <QtCore/QUrl>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::ViewController;

namespace {

const QString kDeleted = u"文件已删除"_s;

// Larger text documents are shown as they are, never re-encoded.
constexpr qint64 kMaxConvertBytes = 8 * 1024 * 1024;

// The file IO of a re-encoding, safe off the GUI thread.
bool reencodeInPlace(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    if (file.size() > kMaxConvertBytes) {
        ZLOG_WARN(u"text file too large to re-encode, left as it is: "_s + path);
        return false;
    }
    const std::optional<QByteArray> converted = ZantoTextDecoding::reencodeGb18030ToUtf16(file.read(kMaxConvertBytes));
    file.close();
    if (!converted)
        return false;
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || !out.setPermissions(ZantoPlatform::DataRoot::PrivateFile)
        || out.write(*converted) != converted->size() || !out.commit()) {
        ZLOG_WARN(u"re-encoding failed: "_s + path);
        return false;
    }
    return true;
}

bool isTextExtension(const QString &path)
{
    return QFileInfo(path).suffix().toLower() == u"txt"_s;
}

bool isInsideDocs(const QString &path)
{
    const QString docs = ZantoFileUtil::getAbsoluteDir(u"docs"_s);
    return !docs.isEmpty() && ZantoPlatform::DataRoot::isInside(path, docs);
}

} // namespace

ZantoPreviewDocument::ZantoPreviewDocument() = default;

ZantoPreviewDocument::~ZantoPreviewDocument() = default;

void ZantoPreviewDocument::preview(const QString &fileName, const QString &docName, const QString &url,
                                   ViewController *controller)
{
    if (ZantoValidators::isEmpty(url)) {
        ZantoToast::makeText(kDeleted);
        return;
    }
    const QString name = ZantoValidators::isEmpty(docName) ? u"未知文件"_s : docName;
    const QUrl parsed(url);
    if (!parsed.scheme().isEmpty() && !parsed.host().isEmpty()) {
        // Only web addresses are downloaded: file:, ftp: and the like are
        // not documents of a server.
        const QString scheme = parsed.scheme().toLower();
        if (scheme != u"http"_s && scheme != u"https"_s) {
            ZLOG_WARN(u"document address refused (only http and https): "_s + ZantoHttpLogRedactor::redactText(url));
            ZantoToast::makeText(kDeleted);
            return;
        }
        const QString f = fileName.isNull() ? ZantoSecurityUtil::md5(url) : fileName;
        const QString path = getDownloadFilePath(f, url);
        if (path.isEmpty()) {
            ZantoToast::makeText(kDeleted);
            return;
        }
        previewDocName(name, path, url, controller);
        return;
    }
    // A local document: a path as it is (a path with a space is no URL),
    // or the path of a file URL.
    const QString path = parsed.isLocalFile() ? parsed.toLocalFile() : url;
    previewLocalDocName(name, path, controller);
}

QString ZantoPreviewDocument::getDownloadFilePath(const QString &fileName, const QString &url) const
{
    const QString docs = ZantoFileUtil::getAbsoluteDir(u"docs"_s);
    if (docs.isEmpty())
        return QString();
    return docs + u'/' + ZantoFileUtil::downloadFileName(fileName, url);
}

void ZantoPreviewDocument::remember(const QString &docName, const QString &path, ViewController *controller)
{
    m_item = std::make_shared<PreviewItem>(docName, path);
    m_previewController = controller;
    if (auto *base = qobject_cast<ZantoBaseViewController *>(controller))
        base->setPreviewItem(m_item);
}

void ZantoPreviewDocument::previewLocalDocName(const QString &docName, const QString &docPath,
                                               ViewController *controller)
{
    QString path = docPath;
    // A relative path is taken under the data root, never the working
    // directory.
    if (QDir::isRelativePath(path) || !QFileInfo(path).isFile())
        path = ZantoFileUtil::getAbsolutePath(path);
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        ZantoToast::makeText(kDeleted);
        return;
    }
    // Paths from message data may name any file: only the component's own
    // files are opened.
    if (!ZantoPlatform::DataRoot::contains(path)) {
        ZLOG_WARN(u"document outside the data root not opened: "_s + path);
        ZantoToast::makeText(kDeleted);
        return;
    }
    remember(docName, path, controller);
    if (isTextExtension(path) && isInsideDocs(path)) {
        convertThenPreview(path);
        return;
    }
    preview();
}

void ZantoPreviewDocument::convertThenPreview(const QString &path)
{
    // Reading and re-encoding a document stays off the GUI thread.
    std::shared_ptr<ZantoPreviewDocument> self = shared_from_this();
    QThreadPool::globalInstance()->start([self, path] {
        reencodeInPlace(path);
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self] { self->preview(); }, Qt::QueuedConnection);
    });
}

void ZantoPreviewDocument::previewDocName(const QString &docName, const QString &filePath, const QString &url,
                                          ViewController *controller)
{
    // Where the download lands (the same path unless its name was unsafe).
    const QString target = ZantoDownloadOperation::sanitizedTarget(url, filePath);
    remember(docName, target, controller);
    if (QFileInfo(target).isFile()) {
        preview();
        return;
    }
    std::shared_ptr<ZantoPreviewDocument> self = shared_from_this();
    ZantoToast::download(u"正在打开文件，请稍候..."_s, url, target, [self, target](bool success) {
        // An error reply (HTML, JSON) is reported as success without a file.
        if (!success || !QFileInfo(target).isFile()) {
            ZantoToast::makeText(kDeleted);
            return;
        }
        if (isTextExtension(target) && isInsideDocs(target)) {
            self->convertThenPreview(target);
            return;
        }
        self->preview();
    });
}

void ZantoPreviewDocument::preview()
{
    ViewController *controller = m_previewController;
    ZantoPlatform::NavigationController *nav = controller ? controller->navigationController() : nullptr;
    if (!nav) {
        ZLOG_WARN(u"no navigation controller to show the document in"_s);
        return;
    }
    auto previewer = ViewController::make<ZantoDocPreviewController>();
    previewer->setDataSource(controller);
    // A screen that is no base screen cannot serve the item: it goes along.
    previewer->setPreviewItem(m_item);
    nav->pushViewController(previewer.release(), true);
}

bool ZantoPreviewDocument::convertTextFile(const QString &path)
{
    if (!isInsideDocs(path)) {
        ZLOG_WARN(u"text file outside \"docs\" left as it is: "_s + path);
        return false;
    }
    return reencodeInPlace(path);
}
