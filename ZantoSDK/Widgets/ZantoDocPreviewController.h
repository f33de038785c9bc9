#pragma once

#include "Platform/UIKit/ViewController.h"

#include <QtCore/QPointer>

#include <memory>

class PreviewItem;

// The document previewer screen, pushed by the document preview: pictures,
// text (UTF-8, UTF-16 or GB 18030) and PDF are shown inside; any other kind
// offers to open the file with the desktop's application for it (through
// the application's URL opener, which hosts and tests can replace). Every
// text from the document is shown as plain text.
class ZantoDocPreviewController : public ZantoPlatform::ViewController
{
    Q_OBJECT
public:
    enum class Kind { Image, Text, Pdf, External };
    Q_ENUM(Kind)

    ZantoDocPreviewController();
    ~ZantoDocPreviewController() override;

    // A document type the desktop may open: a known extension whose type
    // agrees with what the content is.
    static bool isKnownDocument(const QString &path);

    std::shared_ptr<PreviewItem> previewItem() const { return m_item; }
    void setPreviewItem(std::shared_ptr<PreviewItem> item) { m_item = std::move(item); }
    // The screen that asked for the preview (its data source).
    ViewController *dataSource() const { return m_dataSource; }
    void setDataSource(ViewController *controller) { m_dataSource = controller; }

    // How a file is shown, by its extension (and contents for text).
    static Kind kindOf(const QString &path);
    Kind kind() const { return m_kind; }
    // The widget showing the document (ZantoPdfPreviewView, QPlainTextEdit,
    // an image view, or the panel with the open button, which also says why
    // a file that cannot be read is not shown). A PDF or picture found
    // unreadable once read gives way to that panel.
    QWidget *contentWidget() const { return m_content; }
    // Hands the file to the desktop (the open button's action).
    bool openExternally();

    void loadView() override;
    void viewDidLoad() override;
    void docBackButtonClick(QObject *sender);
    bool backKeyPressed() override;

private:
    // The file's name and size and the desktop's application for it; with
    // `error`, why it is not shown here.
    QWidget *filePanel(const QString &path, const QString &error, QWidget *parent);
    // A picture decoded on a worker; a file that is none gives way to the
    // panel that says so.
    QWidget *imageContent(const QString &path, QWidget *parent);
    // Puts `content` in the place of the current content.
    void showContent(QWidget *content);

    std::shared_ptr<PreviewItem> m_item;
    QPointer<ViewController> m_dataSource;
    Kind m_kind = Kind::External;
    QWidget *m_content = nullptr;
};
