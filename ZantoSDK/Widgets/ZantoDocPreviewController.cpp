/*
 * A preview screen for one file. loadView picks a renderer by extension: a scaled picture,
 * read-only text, a PDF view, or a panel with name and size. The chosen renderer is installed as
 * m_content inside a white root. Picture decoding runs on the global thread pool and reports back
 * through a queued call guarded by QPointers. showContent swaps m_content for an error panel when
 * a picture or PDF proves unreadable. Handing the file to the desktop needs a path under the data
 * root that passes the extension-and-content check; a null m_item gives an empty path and name.
 */
#include "Widgets/ZantoDocPreviewController.h"

#include "Core/ZantoFileUtil.h"
#include "Core/ZantoLog.h"
#include "Platform/DataRoot.h"
#include "Platform/UIKit/Accessibility.h"
#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/Font.h"
#include "Platform/UIKit/ImageView.h"
#include "Platform/UIKit/Label.h"
#include "Platform/UIKit/NavigationController.h"
#include "Widgets/PreviewItem.h"
#include "Widgets/ZantoPdfPreviewView.h"
#include "Widgets/ZantoSizeText.h"
#include "Widgets/ZantoStyleUtil.h"
#include "Widgets/ZantoToast.h"
#include "Widgets/internal/ZantoDocTextFeeder.h"
#include "Widgets/internal/ZantoPictureDecoding.h"
#include "Widgets/internal/ZantoWidgetSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeDatabase>
#include <QtCore/QThreadPool>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

// Shown in the error panel when a picture or PDF cannot be read.
const QString kUnreadable = u"无法预览此文件，文件可能已损坏"_s;

QString extensionOf(const QString &path)
{
    // Lower-cased so that "Photo.JPG" matches "jpg"; a name without a dot gives an empty extension
    // and falls to External.
    return QFileInfo(path).suffix().toLower();
}

// A document's picture is decoded on a worker, no larger than the screen
// shows it (twice, for a sharp picture on a larger window).
QSize pictureTarget()
{
    const QSizeF screen = zantoWidgetMainScreenSize();
    const double scale = ZantoPlatform::Application::shared()->scale();
    // A scale of 0 or less counts as 1. Example: 390 x 844 at scale 3 gives a target of 2340 x
    // 5064 pixels.
    const double factor = 2 * (scale > 0 ? scale : 1.0);
    return QSize(std::max(1, int(std::ceil(screen.width() * factor))),
                 std::max(1, int(std::ceil(screen.height() * factor))));
}

QWidget *textContent(const QString &path, QWidget *parent)
{
    auto *edit = new QPlainTextEdit(parent);
    edit->setReadOnly(true);
    edit->setFrameShape(QFrame::NoFrame);
    // A caret the keys move: a reader walks the text line by line.
    edit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    ZantoDocTextFeeder::start(path, edit);
    return edit;
}

// Documents the desktop may open: office and text formats, nothing that runs.
const QStringList &knownDocumentExtensions()
{
    static const QStringList known{u"doc"_s, u"docx"_s, u"xls"_s, u"xlsx"_s, u"ppt"_s, u"pptx"_s, u"odt"_s,
                                   u"ods"_s, u"odp"_s,  u"rtf"_s, u"pdf"_s,  u"txt"_s, u"csv"_s,  u"wps"_s};
    return known;
}

} // namespace

bool ZantoDocPreviewController::isKnownDocument(const QString &path)
{
    const QString extension = extensionOf(path);
    // The fixed list is checked first, so an unlisted type is refused before any MIME lookup.
    if (!knownDocumentExtensions().contains(extension))
        return false;
    // The type the extension claims and the type the content shows agree
    // (an office file is a zip inside): a renamed program is no document.
    const QMimeDatabase db;
    const QMimeType byName = db.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    const QMimeType byContent = db.mimeTypeForFile(path, QMimeDatabase::MatchContent);
    // The default type means the database did not recognise the extension, which is refused.
    if (!byName.isValid() || byName.isDefault() || !byContent.isValid())
        return false;
    // Inheritance in either direction lets related types agree, such as a content match on a
    // parent type of the one the extension names.
    return byName == byContent || byName.inherits(byContent.name()) || byContent.inherits(byName.name());
}

ZantoDocPreviewController::ZantoDocPreviewController() = default;

ZantoDocPreviewController::~ZantoDocPreviewController() = default;

ZantoDocPreviewController::Kind ZantoDocPreviewController::kindOf(const QString &path)
{
    // Matching is by extension only; the content of image and text files is not checked here.
    static const QStringList images{u"png"_s, u"jpg"_s, u"jpeg"_s, u"gif"_s, u"bmp"_s, u"webp"_s};
    // Markup is shown as its source text: nothing in a received document runs.
    static const QStringList texts{u"txt"_s, u"text"_s, u"log"_s, u"md"_s, u"csv"_s, u"json"_s,
                                   u"xml"_s, u"html"_s, u"htm"_s, u"ini"_s, u"conf"_s};
    const QString extension = extensionOf(path);
    if (images.contains(extension))
        return Kind::Image;
    if (texts.contains(extension))
        return Kind::Text;
    if (extension == u"pdf"_s)
        return Kind::Pdf;
    // Anything unlisted, office formats included, gets the file panel.
    return Kind::External;
}

void ZantoDocPreviewController::loadView()
{
    auto *view = new QWidget; // adopted by setView
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, Qt::white);
    view->setPalette(palette);
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);

    // toLocalFile gives an empty path for a URL that is not a file, and kindOf then picks
    // External.
    const QString path = m_item ? m_item->previewItemURL().toLocalFile() : QString();
    const QString name = m_item ? m_item->previewItemTitle() : QString();
    // A screen reader meets the preview by the file's name.
    ZantoPlatform::Accessibility::install();
    ZantoPlatform::Accessibility::setRole(view, QAccessible::Grouping);
    view->setAccessibleName(name);
    m_kind = kindOf(path);
    switch (m_kind) {
    case Kind::Image:
        m_content = imageContent(path, view);
        break;
    case Kind::Text:
        m_content = textContent(path, view);
        break;
    case Kind::Pdf: {
        auto *pdf = new ZantoPdfPreviewView(path, view);
        m_content = pdf;
        // A file that turns out to be no PDF says so in its place, not with
        // an empty page.
        connect(pdf, &ZantoPdfPreviewView::failed, this, [this, path] {
            showContent(filePanel(path, kUnreadable, nullptr));
        });
        break;
    }
    case Kind::External:
        // No renderer here: name, size and the desktop's application.
        m_content = filePanel(path, QString(), view);
        // This panel is parented to the root at once; error panels get their parent later in
        // showContent.
        break;
    }
    // Any renderer without a name of its own falls back to the file's name.
    if (m_content->accessibleName().isEmpty())
        m_content->setAccessibleName(name);
    layout->addWidget(m_content);
    // setView adopts the root and, with it, every child.
    setView(view);
}

void ZantoDocPreviewController::showContent(QWidget *content)
{
    QWidget *root = viewIfLoaded();
    // Before the view loads there is no layout to swap into, and the content is not taken.
    if (!root || !content)
        return;
    QWidget *before = m_content;
    // Focus is carried over so that a keyboard or screen-reader user stays in the preview when an
    // error panel replaces the renderer.
    const bool hadFocus = before && before->hasFocus();
    content->setParent(root);
    if (content->accessibleName().isEmpty())
        content->setAccessibleName(m_item ? m_item->previewItemTitle() : QString());
    // replaceWidget keeps the layout slot; the old widget is deleted later rather than at once,
    // since this can run from its own failed signal.
    root->layout()->replaceWidget(before, content);
    m_content = content;
    content->show();
    if (hadFocus)
        content->setFocus(Qt::OtherFocusReason);
    if (before)
        before->deleteLater();
}

QWidget *ZantoDocPreviewController::imageContent(const QString &path, QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *image = new ZantoPlatform::ImageView(scroll);
    image->setContentMode(ZantoPlatform::ImageView::ContentMode::ScaleAspectFit);
    ZantoPlatform::Accessibility::setRole(image, QAccessible::Graphic);
    image->setAccessibleName(m_item ? m_item->previewItemTitle() : QString());
    scroll->setWidget(image);
    // The queued callback checks these QPointers, because the picture view and the controller may
    // both be destroyed before decoding ends.
    QPointer<ZantoPlatform::ImageView> target(image);
    QPointer<ZantoDocPreviewController> self(this);
    const QSize pixels = pictureTarget();
    // The worker gets only copied values and touches no widget.
    QThreadPool::globalInstance()->start([path, pixels, target, self] {
        QString error;
        const QImage picture =
            ZantoPictureDecoding::decodeFile(path, pixels, ZantoPictureDecoding::Fit::Inside, &error);
        if (picture.isNull())
            ZLOG_WARN(u"picture not readable (%1): "_s.arg(error) + path);
        // Queued onto the application object, so the result is applied on the GUI thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [picture, path, target, self] {
                // If either pointer is gone the screen has closed, and the picture is dropped.
                if (!self || !target)
                    return;
                // A file that is no picture says so in its place.
                if (picture.isNull())
                    self->showContent(self->filePanel(path, kUnreadable, nullptr));
                else
                    target->setImage(picture);
            },
            Qt::QueuedConnection);
    });
    return scroll;
}

QWidget *ZantoDocPreviewController::filePanel(const QString &path, const QString &error, QWidget *parent)
{
    auto *panel = new QWidget(parent);
    auto *column = new QVBoxLayout(panel);
    column->addStretch();
    auto *name = new ZantoPlatform::Label(m_item ? m_item->previewItemTitle() : QString(), panel);
    name->setAlignment(Qt::AlignCenter);
    name->setNumberOfLines(0);
    name->setFont(ZantoPlatform::systemFont(17));
    column->addWidget(name);
    // The size is read and formatted once, when the panel is built.
    auto *size = new ZantoPlatform::Label(ZantoSizeText::fromBytes(ZantoFileUtil::getFileSizeByte(path)), panel);
    size->setAlignment(Qt::AlignCenter);
    size->setFont(ZantoPlatform::systemFont(14));
    size->setTextColor(zantoWidgetColorWithString(u"#999999"_s));
    column->addWidget(size);
    if (!error.isEmpty()) {
        auto *why = new ZantoPlatform::Label(error, panel);
        why->setObjectName(u"previewError"_s);
        why->setAlignment(Qt::AlignCenter);
        why->setNumberOfLines(0);
        why->setFont(ZantoPlatform::systemFont(14));
        why->setTextColor(zantoWidgetColorWithString(u"#e64340"_s));
        column->addWidget(why);
    }
    // The desktop may still read a document this previewer cannot.
    if (error.isEmpty() || isKnownDocument(path)) {
        auto *open = new ZantoPlatform::Button(panel);
        open->setObjectName(u"openExternally"_s);
        open->setTitle(u"用其他应用打开"_s);
        open->setTitleColor(zantoWidgetColorWithString(u"#007aff"_s));
        open->setFixedHeight(44);
        // The click ignores the result; openExternally reports a refusal itself through the log
        // and, for the type check, a toast.
        connect(open, &ZantoPlatform::Button::touchUpInside, this, [this] { openExternally(); });
        column->addWidget(open);
    }
    column->addStretch();
    return panel;
}

void ZantoDocPreviewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    setTitle(m_item ? m_item->previewItemTitle() : QString());
    QPointer<ZantoDocPreviewController> self(this);
    // The handler holds a QPointer, so a click after the controller is destroyed does nothing.
    ZantoStyleUtil::addBackButton(this, [self](QObject *sender) {
        if (self)
            self->docBackButtonClick(sender);
    });
}

void ZantoDocPreviewController::docBackButtonClick(QObject *)
{
    // Without a navigation stack, going back does nothing.
    if (ZantoPlatform::NavigationController *nav = navigationController())
        nav->popViewController(true);
}

bool ZantoDocPreviewController::backKeyPressed()
{
    docBackButtonClick(nullptr);
    // Returns true so that the key counts as handled even when nothing was popped.
    return true;
}

bool ZantoDocPreviewController::openExternally()
{
    const QString path = m_item ? m_item->previewItemURL().toLocalFile() : QString();
    // Only the component's own files leave through the desktop.
    if (path.isEmpty() || !ZantoPlatform::DataRoot::contains(path) || !QFileInfo::exists(path)) {
        ZLOG_WARN(u"not handed to the desktop: "_s + path);
        return false;
    }
    // The panel shows the button for any file without an error, so the type check happens here,
    // and a failing file gets a toast.
    if (!isKnownDocument(path)) {
        ZLOG_WARN(u"not a known document type, not handed to the desktop: "_s + path);
        ZantoToast::makeText(u"不支持用其他应用打开此类文件"_s);
        return false;
    }
    // The file goes to the desktop as a local-file URL; true means the request was made.
    ZantoPlatform::Application::shared()->openURL(QUrl::fromLocalFile(path));
    return true;
}
