/*
 * Drives ZantoPreviewDocument end to end against a local HTTP platform that is started once per
 * suite. Each test opens an address or a local path from a root screen inside a navigation
 * controller and waits for a ZantoDocPreviewController to be pushed. It then checks the preview's
 * kind, title, local file name, shown content, toasts and files on disk. Several tests rebuild a
 * download's local name from the docs folder, the MD5 of the full URL and the URL path's suffix.
 * shownText and openedPdf wait for text feeding and PDF opening to finish, and backToScreen pops
 * and flushes deletions so each loop iteration starts from the root screen alone.
 */
#include "Core/ZantoRuntimeState.h"
#include "Core/ZantoSecurityUtil.h"
#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/internal/ApplicationTesting.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/Label.h"
#include "Platform/UIKit/Window.h"
#include "Widgets/PreviewItem.h"
#include "Widgets/ZantoBaseNavigationController.h"
#include "Widgets/ZantoBaseViewController.h"
#include "Widgets/ZantoDocPreviewController.h"
#include "Widgets/ZantoPdfPreviewView.h"
#include "Widgets/ZantoPreviewDocument.h"
#include "Widgets/ZantoProgressHUD.h"
#include "Widgets/ZantoToast.h"
#include "Widgets/internal/ZantoDocTextFeeder.h"
#include "Widgets/internal/ZantoPdfPageSource.h"
#include "Widgets/internal/ZantoTextDecoding.h"
#include "PlatformUI/AccessibleTree.h"
#include "WidgetTestHttp.h"
#include "support/PdfWriter.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QStringEncoder>
#include <QtCore/QSemaphore>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtGui/QTextBlock>
#include <QtTest/QTest>
#include <QtWidgets/QPlainTextEdit>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::ViewController;
using Kind = ZantoDocPreviewController::Kind;

namespace {

// The text every sample text file must decode to, whatever its encoding. It mixes Chinese, ASCII
// and full-width punctuation, so a wrong encoding guess changes the comparison, and its final
// newline must survive display.
const QString kText = u"本地平台的示例文本。\nZantoSDK sample text: 你好，世界！\n第三行：中文与 English 混排。\n"_s;

// Gives an empty array when the file cannot be opened, so a missing file compares unequal to any
// non-empty expectation.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the parent folders first, and returns true only when the open succeeds and every byte is
// written.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The text a preview shows once it is all in (empty when it is no text).
QString shownText(ZantoDocPreviewController *previewer)
{
    // A failed cast means the content is not a text view (image, PDF or external), which yields an
    // empty string.
    auto *edit = qobject_cast<QPlainTextEdit *>(previewer->contentWidget());
    if (!edit)
        return QString();
    // Text arrives through a feeder child in steps, so waiting on isFinished compares the whole
    // document rather than its first steps. On timeout the result is empty, so a partial text
    // fails the check. Without a feeder, the text is read at once.
    auto *feeder = edit->findChild<ZantoDocTextFeeder *>();
    if (feeder && !waitUntil([feeder] { return feeder->isFinished(); }, kGenerousWaitMs))
        return QString();
    return edit->toPlainText();
}

ZantoPdfPreviewView *openedPdf(ZantoDocPreviewController *previewer)
{
    auto *pdf = qobject_cast<ZantoPdfPreviewView *>(previewer->contentWidget());
    // A non-PDF content gives null from the cast. A view still Loading when the wait ends also
    // gives null, so callers can assert on one pointer.
    if (pdf && !waitUntil([pdf] { return pdf->state() != ZantoPdfPreviewView::State::Loading; }, kGenerousWaitMs))
        return nullptr;
    return pdf;
}

} // namespace

// Each test gets a fresh window, root screen and navigation controller, with user u1 and
// networking on. The HTTP platform is shared by every test in the suite.
class PreviewDocumentTest : public ZantoTestCase
{
protected:
    static void SetUpTestSuite()
    {
        // A start failure aborts suite setup, so no test runs without the server.
        platform = new LocalPlatform;
        ASSERT_TRUE(platform->start());
    }
    static void TearDownTestSuite()
    {
        delete platform;
        platform = nullptr;
    }
    void SetUp() override
    {
        ZantoTestCase::SetUp();
        // The docs path built below hard-codes the same u1 segment, so the two must change
        // together.
        ZantoRuntimeState::setQevUserId(u"u1"_s);
        ZantoRuntimeState::setNetworkEnabled(true);
        // Clears recorded requests so that request counts within a test start from zero.
        WidgetTestHttp::clearRequests(*platform);
        window = std::make_unique<ZantoPlatform::Window>();
        // A fixed 375 x 667 window gives layout-dependent checks the same geometry on every run.
        window->resize(375, 667);
        screen = new ZantoBaseViewController;
        nav = new ZantoBaseNavigationController(screen);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        docs = dataRoot() + u"/u1/docs"_s;
    }
    void TearDown() override
    {
        // Hides a download toast left behind by a failing or cancelled test. It also resets the
        // URL opener, because a test's opener lambda captures a local list by reference that dies
        // with that test.
        ZantoToast::hideDownloading();
        ZantoPlatform::ApplicationTesting::setUrlOpener({});
        window.reset();
        // Destroying the window can queue deferred deletions; flushing them here runs them before
        // the base teardown.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ZantoTestCase::TearDown();
    }

    QString url(const QString &path) const { return platform->httpBase() + path; }

    void open(const QString &address, const QString &name = u"文档"_s)
    {
        // Each call makes a new document object with an empty first argument, and the test keeps
        // no reference to it.
        std::make_shared<ZantoPreviewDocument>()->preview(QString(), name, address, screen);
    }

    // The previewer once pushed, or null after `ms`.
    ZantoDocPreviewController *previewer(int ms = kGenerousWaitMs)
    {
        // The result of waitUntil is ignored: on timeout the cast below simply yields null.
        waitUntil([this] { return qobject_cast<ZantoDocPreviewController *>(nav->topViewController()) != nullptr; },
                  ms);
        auto *top = qobject_cast<ZantoDocPreviewController *>(nav->topViewController());
        if (top)
            top->view();
        return top;
    }

    void backToScreen()
    {
        // Pops without animation so the stack is back to the root at once. The flush then destroys
        // the popped previewer, so the next previewer() call cannot find it.
        nav->popToRootViewController(false);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QStringList toasts() const
    {
        QStringList texts;
        // Collects the detail text of each HUD on the window; an empty list means no toast is
        // showing.
        for (ZantoProgressHUD *hud : ZantoProgressHUD::allHUDsForView(window.get()))
            texts.append(hud->detailsLabelText());
        return texts;
    }

    static LocalPlatform *platform;
    std::unique_ptr<ZantoPlatform::Window> window;
    ZantoBaseViewController *screen = nullptr;
    ZantoBaseNavigationController *nav = nullptr;
    QString docs;
};

LocalPlatform *PreviewDocumentTest::platform = nullptr;

TEST_F(PreviewDocumentTest, EachKindOfTheLocalPlatformsFiles)
{
    struct Row
    {
        QString path;
        Kind kind;
    };
    // The three text rows hold the same text in three encodings, and each must decode to kText.
    // The image row checks kind and file naming only, and the PDF row also checks its page count.
    const QList<Row> rows{{u"/static/sample.png"_s, Kind::Image},
                          {u"/static/sample-utf8.txt"_s, Kind::Text},
                          {u"/static/sample-gb18030.txt"_s, Kind::Text},
                          {u"/static/sample-utf16.txt"_s, Kind::Text},
                          {u"/static/sample.pdf"_s, Kind::Pdf}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path.toStdString());
        open(url(row.path), u"样例"_s);
        ZantoDocPreviewController *shown = previewer();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->kind(), row.kind);
        EXPECT_EQ(shown->title(), u"样例"_s);
        // The screen holds the same preview item that it handed to the previewer.
        EXPECT_EQ(screen->previewItem(), shown->previewItem());
        const QString local = shown->previewItem()->previewItemURL().toLocalFile();
        // Local name is docs, a slash, the MD5 of the whole URL, a dot and the path's suffix; for
        // example /static/sample.pdf gives <md5 of URL>.pdf.
        EXPECT_EQ(local, docs + u'/' + ZantoSecurityUtil::md5(url(row.path)) + u'.' + QFileInfo(row.path).suffix());
        if (row.kind == Kind::Text)
            EXPECT_EQ(shownText(shown), kText);
        if (row.kind == Kind::Pdf) {
            ZantoPdfPreviewView *pdf = openedPdf(shown);
            ASSERT_NE(pdf, nullptr);
            EXPECT_EQ(pdf->state(), ZantoPdfPreviewView::State::Ready);
            EXPECT_EQ(pdf->pageCount(), 1);
        }
        // Returning to the root before the next row keeps previewer() from finding this row's
        // controller.
        backToScreen();
    }
    // The GB 18030 file was re-encoded after its download; UTF-8 was not.
    const QByteArray gb = readAll(docs + u'/' + ZantoSecurityUtil::md5(url(u"/static/sample-gb18030.txt"_s)) + u".txt"_s);
    // The GB 18030 download was rewritten on disk: it now starts with this two-byte mark and still
    // decodes to kText.
    EXPECT_TRUE(gb.startsWith("\xFF\xFE"));
    EXPECT_EQ(ZantoTextDecoding::decode(gb), kText);
    // The UTF-8 download stays byte for byte as served.
    EXPECT_EQ(readAll(docs + u'/' + ZantoSecurityUtil::md5(url(u"/static/sample-utf8.txt"_s)) + u".txt"_s),
              kText.toUtf8());
}

TEST_F(PreviewDocumentTest, OtherKindsGoToTheDesktopOnRequest)
{
    // A known document type whose content agrees (an office file is a zip).
    const QByteArray zip = QByteArray("PK\x03\x04", 4) + QByteArray(60, '\0');
    // The generic content type gives no hint, leaving the .docx name and the zip bytes as the only
    // signs of the kind.
    WidgetTestHttp::setReply(*platform, QJsonObject{{u"path"_s, u"/files/report.docx"_s},
                                                    {u"bodyBase64"_s, QString::fromLatin1(zip.toBase64())},
                                                    {u"contentType"_s, u"application/octet-stream"_s}});
    QList<QUrl> opened;
    // The opener records URLs instead of launching anything, and it returns success.
    ZantoPlatform::ApplicationTesting::setUrlOpener([&opened](const QUrl &u) {
        opened.append(u);
        return true;
    });
    // The name carries markup so that the label check below can prove it is shown as plain text.
    open(url(u"/files/report.docx"_s), u"<b>周报</b>"_s);
    ZantoDocPreviewController *shown = previewer();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->kind(), Kind::External);
    EXPECT_TRUE(opened.isEmpty()); // never by itself
    bool plainName = false;
    // Only a label whose text equals the raw name sets plainName. If none matches, it stays false
    // and the expectation fails.
    for (QLabel *label : shown->contentWidget()->findChildren<QLabel *>()) {
        if (label->text() == u"<b>周报</b>"_s)
            plainName = label->textFormat() == Qt::PlainText;
    }
    EXPECT_TRUE(plainName);
    auto *button = shown->contentWidget()->findChild<ZantoPlatform::Button *>(u"openExternally"_s);
    ASSERT_NE(button, nullptr);
    // A click at the button's centre must hand the downloaded local file inside docs to the opener
    // exactly once.
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened.first().isLocalFile());
    EXPECT_TRUE(opened.first().toLocalFile().startsWith(docs));
    backToScreen();

    // A program under a document's title, or a document whose content is
    // something else: shown, never handed to the desktop.
    struct Case
    {
        const char *path;
        QByteArray body;
    };
    // The rows are a launcher entry, a zip under a program extension, and a script body and a
    // binary body under office extensions.
    const QList<Case> refused{
        {"/files/x1.desktop", "[Desktop Entry]\nType=Application\nExec=sh -c 'id'\n"},
        {"/files/x2.jar", zip},
        {"/files/x3.docx", "#!/bin/sh\nid\n"},
        {"/files/x4.xlsx", QByteArray("\x7f" "ELF\x02\x01\x01", 7) + QByteArray(64, '\0')},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.path);
        WidgetTestHttp::setReply(*platform, QJsonObject{{u"path"_s, QString::fromLatin1(c.path)},
                                                        {u"bodyBase64"_s, QString::fromLatin1(c.body.toBase64())},
                                                        {u"contentType"_s, u"application/octet-stream"_s}});
        // Every row is titled report.pdf, so the title alone never decides the outcome.
        open(url(QString::fromLatin1(c.path)), u"report.pdf"_s);
        shown = previewer();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->kind(), Kind::External);
        button = shown->contentWidget()->findChild<ZantoPlatform::Button *>(u"openExternally"_s);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        // Still one: the earlier docx is the only URL that reached the opener, so this click
        // opened nothing.
        EXPECT_EQ(opened.size(), 1);
        // A refusal shows as a toast instead; the wait covers the HUD appearing after the click.
        EXPECT_TRUE(waitUntil([this] { return toasts().contains(u"不支持用其他应用打开此类文件"_s); }));
        backToScreen();
    }
}

TEST_F(PreviewDocumentTest, ADownloadedDocumentOpensAgainWithoutDownload)
{
    // The first opening downloads the PDF and pushes it, then the test returns to the root.
    open(url(u"/static/sample.pdf"_s));
    ASSERT_NE(previewer(), nullptr);
    backToScreen();
    open(url(u"/static/sample.pdf"_s));
    // At once: no dialog, no request.
    EXPECT_EQ(ZantoToast::downloadDialog(), nullptr);
    EXPECT_NE(qobject_cast<ZantoDocPreviewController *>(nav->topViewController()), nullptr);
    // One request in total: the second opening reused the file already saved under the same MD5
    // name.
    EXPECT_EQ(WidgetTestHttp::requestCount(*platform, u"/static/sample.pdf"_s), 1);
}

TEST_F(PreviewDocumentTest, FileNamesFromTheURL)
{
    // Same name, other URL: other MD5 names; the title is the document's.
    open(url(u"/static/sample.png?v=1"_s), u"同名.png"_s);
    ASSERT_NE(previewer(), nullptr);
    backToScreen();
    // An empty name falls back to the default title checked below.
    open(url(u"/static/sample.png?v=2"_s), QString());
    ZantoDocPreviewController *second = previewer();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->title(), u"未知文件"_s);
    backToScreen();
    // The v=1 and v=2 URLs hash to different names, so both files exist side by side with the same
    // .png suffix.
    EXPECT_TRUE(QFileInfo::exists(docs + u'/' + ZantoSecurityUtil::md5(url(u"/static/sample.png?v=1"_s)) + u".png"_s));
    EXPECT_TRUE(QFileInfo::exists(docs + u'/' + ZantoSecurityUtil::md5(url(u"/static/sample.png?v=2"_s)) + u".png"_s));

    // A signed URL: the query is not part of the extension.
    open(url(u"/static/sample.pdf?e=1&token=x.y"_s));
    ZantoDocPreviewController *signedPdf = previewer();
    ASSERT_NE(signedPdf, nullptr);
    // A Pdf kind shows that the suffix was taken from the path before the '?', not from the token
    // value.
    EXPECT_EQ(signedPdf->kind(), Kind::Pdf);
    backToScreen();

    // No extension: the name ends in a dot.
    const QString bare = url(u"/test/download?chunks=1&size=16"_s);
    open(bare);
    ASSERT_NE(previewer(), nullptr);
    // The URL path has no suffix, so the name is the MD5 followed by a lone dot.
    EXPECT_TRUE(QFileInfo::exists(docs + u'/' + ZantoSecurityUtil::md5(bare) + u'.'));
}

TEST_F(PreviewDocumentTest, FailuresShowTheToastAndPushNothing)
{
    // This path is served a JSON failure body with a JSON content type instead of a PDF.
    WidgetTestHttp::setReply(*platform, QJsonObject{{u"path"_s, u"/files/err.pdf"_s},
                                                    {u"body"_s, u"{\"success\":\"0\",\"message\":\"gone\"}"_s},
                                                    {u"contentType"_s, u"application/json"_s}});
    // The addresses are a server failure, a missing static file, null and empty strings, an ftp
    // URL, a file URL and an absolute path that does not exist. Each must end in the same single
    // toast.
    const QStringList addresses{url(u"/files/err.pdf"_s), url(u"/static/none.pdf"_s), QString(), u""_s,
                                u"ftp://127.0.0.1/a.pdf"_s, u"file://localhost/etc/hosts"_s,
                                u"/definitely/not/here.txt"_s};
    for (const QString &address : addresses) {
        SCOPED_TRACE(address.toStdString());
        open(address);
        // The comparison needs exactly one toast, and the ASSERT stops the loop at the first
        // address that fails.
        ASSERT_TRUE(waitUntil([this] { return toasts() == QStringList{u"文件已删除"_s}; }, kGenerousWaitMs));
        // Only the root screen remains, so nothing was pushed.
        EXPECT_EQ(nav->viewControllers().size(), 1);
        EXPECT_EQ(ZantoToast::downloadDialog(), nullptr);
        // Hiding the toast lets the next address's check see only its own toast.
        ZantoProgressHUD::hideAllHUDsForView(window.get(), false);
    }
    // The failure body was not kept as a document file.
    EXPECT_FALSE(QFileInfo::exists(docs + u'/' + ZantoSecurityUtil::md5(url(u"/files/err.pdf"_s)) + u".pdf"_s));
}

TEST_F(PreviewDocumentTest, CancelLeavesNoFileAndTheNextOpeningDownloadsAgain)
{
    // Twenty chunks of 4096 bytes make a download slow enough to cancel, and 20 * 4096 = 81920
    // bytes is the size checked at the end.
    const QString slow = url(u"/test/download?chunks=20&size=4096"_s);
    open(slow);
    ASSERT_TRUE(waitUntil([] { return ZantoToast::downloadDialog() != nullptr; }));
    // The first button found in the dialog is taken as its cancel control.
    auto *cancel = ZantoToast::downloadDialog()->findChild<ZantoPlatform::Button *>();
    ASSERT_NE(cancel, nullptr);
    // The pause lets the transfer begin before it is cancelled.
    QTest::qWait(400);
    // Emitting the signal directly avoids depending on where the dialog places the button.
    Q_EMIT cancel->touchUpInside();
    EXPECT_EQ(ZantoToast::downloadDialog(), nullptr);
    // Waits past any late reply, so a push or toast arriving after the cancel would be caught
    // here.
    QTest::qWait(600);
    EXPECT_EQ(nav->viewControllers().size(), 1);
    EXPECT_TRUE(toasts().isEmpty());
    const QString target = docs + u'/' + ZantoSecurityUtil::md5(slow) + u'.';
    EXPECT_FALSE(QFileInfo::exists(target));
    // Neither the final file nor its .tmp partial is left behind.
    EXPECT_FALSE(QFileInfo::exists(target + u".tmp"_s));

    // Nothing was kept: the next opening downloads again, to the end.
    open(slow);
    ASSERT_TRUE(waitUntil([] { return ZantoToast::downloadDialog() != nullptr; }));
    // Up to ten seconds are allowed for the full slow download, which must end at the exact size
    // and with no .tmp left.
    ASSERT_NE(previewer(10000), nullptr);
    EXPECT_EQ(QFileInfo(target).size(), 20 * 4096);
    EXPECT_FALSE(QFileInfo::exists(target + u".tmp"_s));
}

TEST_F(PreviewDocumentTest, LocalDocuments)
{
    QDir().mkpath(dataRoot() + u"/u1/chat"_s);
    QDir().mkpath(docs);
    // The same text in GB 18030, so any rewrite to another encoding shows in the bytes.
    QStringEncoder gbEncoder("GB18030");
    const QByteArray gb = gbEncoder.encode(kText);

    // Inside "docs", upper-case TXT: re-encoded on opening.
    const QString inDocs = docs + u"/NOTE.TXT"_s;
    {
        QFile f(inDocs);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(gb);
    }
    open(inDocs, u"笔记"_s);
    ZantoDocPreviewController *shown = previewer();
    ASSERT_NE(shown, nullptr);
    // The file in docs now starts with the mark, so it was rewritten in place and still shows
    // kText.
    EXPECT_TRUE(readAll(inDocs).startsWith("\xFF\xFE"));
    EXPECT_EQ(shownText(shown), kText);
    backToScreen();

    // Elsewhere in the data root (a path with a space): shown, never rewritten.
    const QString inChat = dataRoot() + u"/u1/chat/my note.txt"_s;
    {
        QFile f(inChat);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(gb);
    }
    open(inChat);
    shown = previewer();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shownText(shown), kText);
    // The bytes are unchanged even though they decode to the same kText; only the file in docs was
    // rewritten.
    EXPECT_EQ(readAll(inChat), gb);
    backToScreen();

    // Relative to the data root.
    open(u"/u1/chat/my note.txt"_s);
    ASSERT_NE(previewer(), nullptr);
    backToScreen();

    // Outside the data root: refused, untouched.
    QTemporaryDir outside;
    const QString foreign = outside.path() + u"/secret.txt"_s;
    {
        QFile f(foreign);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(gb);
    }
    open(foreign);
    // The same toast appears as for a missing file, and nothing is pushed.
    ASSERT_TRUE(waitUntil([this] { return toasts() == QStringList{u"文件已删除"_s}; }));
    EXPECT_EQ(nav->viewControllers().size(), 1);
    EXPECT_EQ(readAll(foreign), gb);
    // Called directly, convertTextFile also returns false for the outside path, and the bytes
    // above show it left the file alone.
    EXPECT_FALSE(ZantoPreviewDocument::convertTextFile(foreign));
}

// Re-encoding reads a bounded amount: a huge text document stays as it is.
TEST_F(PreviewDocumentTest, HugeTextIsNotReencoded)
{
    ASSERT_TRUE(QDir().mkpath(docs));
    const QString path = docs + u"/huge.txt"_s;
    const QByteArray gb = QByteArray("\xC4\xE3\xBA\xC3", 4).repeated(9 * 256 * 1024); // 9 MB of "你好"
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(gb);
    }
    // false: the 9 MB file is not converted, and its size and first bytes show it was left as
    // written.
    EXPECT_FALSE(ZantoPreviewDocument::convertTextFile(path));
    EXPECT_EQ(QFileInfo(path).size(), gb.size());
    EXPECT_TRUE(readAll(path).startsWith("\xC4\xE3"));
}

// A file that cannot be read as what its name says (a cut-off PDF, a
// picture of garbage, an empty one) opens a preview that says so, with its
// name, instead of an empty grey page.
TEST_F(PreviewDocumentTest, ACorruptFileShowsWhyNothingIsShown)
{
    QDir().mkpath(dataRoot() + u"/u1/chat"_s);
    struct Case
    {
        const char *what;
        QString name;
        QByteArray bytes;
    };
    // The cases are a truncated PDF header, 300 bytes of noise named .pdf, a JPEG-looking header
    // followed by text, and an empty PNG.
    const Case cases[] = {
        {"cut-off pdf", u"报告.pdf"_s, QByteArray("%PDF-1.4\n1 0 obj << /Type /Catalog")},
        {"garbage pdf", u"garbage.pdf"_s, QByteArray(300, '\x7f')},
        {"garbage picture", u"photo.jpg"_s, QByteArray("\xff\xd8\xff\xe0 not really a picture")},
        {"empty picture", u"empty.png"_s, QByteArray()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dataRoot() + u"/u1/chat/"_s + c.name;
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.bytes);
        }
        open(path, c.name);
        ZantoDocPreviewController *shown = previewer();
        ASSERT_NE(shown, nullptr);
        // Waits until the view is on screen before looking for the error label.
        ASSERT_TRUE(waitUntil([shown] { return shown->view()->isVisible(); }));
        // A PDF is found broken once read.
        ZantoPlatform::Label *error = nullptr;
        // Each poll assigns error. For a PDF the label appears only after the document is read, so
        // its absence is retried until the wait ends.
        waitUntil([&] { return (error = shown->view()->findChild<ZantoPlatform::Label *>(u"previewError"_s)); });
        ASSERT_TRUE(error) << "no error text";
        EXPECT_TRUE(error->isVisible());
        EXPECT_EQ(error->text(), u"无法预览此文件，文件可能已损坏"_s);
        // Besides the error text, some visible label must show the file's name.
        bool named = false;
        for (const ZantoPlatform::Label *label : shown->view()->findChildren<ZantoPlatform::Label *>())
            named = named || (label->isVisible() && label->text() == c.name);
        EXPECT_TRUE(named);
        backToScreen();
    }
}

namespace {

// One line of `length` characters: words, Chinese, and emoji (surrogate
// pairs) that a cut must not split.
QString oneLongLine(int length)
{
    const QString pattern = u"word 中文字符混排😀 long-token-without-any-space-in-it "_s;
    QString line;
    line.reserve(length + pattern.size());
    // Repeats the pattern until it reaches the length, then truncates it to exactly that many
    // UTF-16 units.
    while (line.size() < length)
        line += pattern;
    line.truncate(length);
    // A cut right after the high half of the emoji would leave a lone surrogate. Dropping it makes
    // the line one unit shorter than asked.
    if (line.back().isHighSurrogate())
        line.chop(1);
    return line;
}

} // namespace

// A text document of one long line, of every kind shown as text: it goes
// into the view a bounded step per turn of the event loop, the beginning
// first, cut into paragraphs the layout handles in linear time, and all of
// it arrives. Closing the preview half way leaves nothing running.
TEST_F(PreviewDocumentTest, ALongLineIsShownInBoundedStepsAndWhole)
{
    // 96 * 1024 = 98304 UTF-16 units on a single line with no newline.
    const QString line = oneLongLine(96 * 1024);
    // Every one of these extensions must open as Text and go through the same stepwise feeding.
    for (const char *extension : {"txt", "log", "md", "csv", "json", "xml", "html", "ini", "conf"}) {
        SCOPED_TRACE(extension);
        const QString path = dataRoot() + u"/u1/chat/line."_s + QString::fromLatin1(extension);
        ASSERT_TRUE(writeFile(path, line.toUtf8()));
        // Each turn of the event loop: how much text came since the last.
        qsizetype seen = 0;
        qsizetype largestTurn = 0;
        int turns = 0;
        QPointer<QPlainTextEdit> edit;
        // A zero-interval timer fires about once per event-loop turn and samples how many
        // characters the edit holds.
        QTimer probe;
        probe.setInterval(0);
        QObject::connect(&probe, &QTimer::timeout, &probe, [&] {
            // edit stays null until the previewer is found, so early samples are skipped.
            if (!edit)
                return;
            // characterCount includes the document's final paragraph separator, hence minus one.
            const qsizetype now = edit->document()->characterCount() - 1;
            // Only turns in which the text grew are counted, while the largest single growth is
            // tracked separately.
            if (now > seen)
                ++turns;
            largestTurn = std::max(largestTurn, now - seen);
            seen = now;
        });
        probe.start();
        open(path, u"line"_s);
        ZantoDocPreviewController *shown = previewer();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->kind(), Kind::Text);
        edit = qobject_cast<QPlainTextEdit *>(shown->contentWidget());
        ASSERT_NE(edit, nullptr);
        const QString text = shownText(shown);
        // One more turn lets the probe record the last step before it stops.
        QCoreApplication::processEvents();
        probe.stop();

        // A step and the breaks of its cuts, never the whole at once.
        const int bound = ZantoDocTextFeeder::kStepChars + ZantoDocTextFeeder::kStepChars / 500 + 2;
        EXPECT_LE(largestTurn, bound);
        // The line needs at least this many growing turns, so it could not have arrived in a few
        // large pieces.
        EXPECT_GE(turns, line.size() / bound);
        // Each paragraph stays within kPieceChars, and none starts with a low surrogate, which
        // would mean a cut fell inside the emoji.
        for (QTextBlock block = edit->document()->begin(); block.isValid(); block = block.next()) {
            EXPECT_LE(block.length() - 1, ZantoDocTextFeeder::kPieceChars);
            ASSERT_FALSE(!block.text().isEmpty() && block.text().front().isLowSurrogate()) << "a pair cut in two";
        }
        // The line has no newline of its own, so removing the inserted breaks must give back
        // exactly the original text.
        QString joined = text;
        joined.remove(u'\n');
        EXPECT_EQ(joined, line);
        backToScreen();
    }

    // Closed right after it opened: the view and its feeding go.
    const QString big = dataRoot() + u"/u1/chat/big.log"_s;
    // A line of two million units, large enough that feeding is still under way when Escape closes
    // the preview.
    ASSERT_TRUE(writeFile(big, oneLongLine(2 * 1024 * 1024).toUtf8()));
    open(big);
    ZantoDocPreviewController *shown = previewer();
    ASSERT_NE(shown, nullptr);
    QPointer<QWidget> content = shown->contentWidget();
    QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    // Each poll flushes deferred deletions, and the QPointer turns null once the content widget is
    // destroyed.
    EXPECT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return content.isNull();
    }));
    EXPECT_EQ(nav->viewControllers().size(), 1);
}

// A PDF of many pages opens on the PDF thread while the preview is already
// up and answering, and only the pages that come into view are measured
// and drawn; the keys page through it.
TEST_F(PreviewDocumentTest, AManyPagePdfOpensOffTheGuiThreadAndLaysOutOnlyWhatIsSeen)
{
    const int pages = 20000;
    const QString path = dataRoot() + u"/u1/chat/pages.pdf"_s;
    QDir().mkpath(QFileInfo(path).path());
    // The extra argument names index pages - 1, the page checked at the end as laid out half as
    // high as wide.
    ASSERT_TRUE(PdfWriter::write(path, pages, {pages - 1}));

    QSemaphore entered;
    QSemaphore release;
    std::atomic<QThread *> openedOn{nullptr};
    // The hook runs where the PDF is opened: it records that thread, signals entry, then blocks
    // until released or until the wait ends.
    ZantoPdfPageSource::setOpenHookForTesting([&] {
        openedOn = QThread::currentThread();
        entered.release();
        release.tryAcquire(1, kGenerousWaitMs);
    });
    // The page counters are global, so the test measures the difference from this baseline.
    const int askedBefore = ZantoPdfPageSource::pagesAsked();
    open(path, u"pages.pdf"_s);
    ZantoDocPreviewController *shown = previewer();
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(shown->kind(), Kind::Pdf);
    auto *pdf = qobject_cast<ZantoPdfPreviewView *>(shown->contentWidget());
    ASSERT_NE(pdf, nullptr);
    // The opening waits at its start; meanwhile the GUI thread turns.
    ASSERT_TRUE(entered.tryAcquire(1, kGenerousWaitMs));
    bool turned = false;
    QTimer::singleShot(0, pdf, [&] { turned = true; });
    EXPECT_TRUE(waitUntil([&] { return turned; }));
    EXPECT_EQ(pdf->state(), ZantoPdfPreviewView::State::Loading);
    // Releases the opening, then clears the hook so that later openings are not held.
    release.release();
    ZantoPdfPageSource::setOpenHookForTesting({});
    ASSERT_EQ(openedPdf(shown), pdf);
    // The opening ran on a thread other than the GUI thread, and the hook did run.
    EXPECT_NE(openedOn.load(), QThread::currentThread());
    EXPECT_NE(openedOn.load(), nullptr);
    EXPECT_EQ(pdf->pageCount(), pages);

    ASSERT_TRUE(waitUntil([pdf] { return pdf->isPageRendered(0) && pdf->currentPageText() == u"Page 1"_s; }));
    // The pages in view and one on each side, not twenty thousand.
    EXPECT_LE(ZantoPdfPageSource::pagesAsked() - askedBefore, 6);

    pdf->setFocus();
    // The view needs focus before the keys sent to the window reach it.
    ASSERT_TRUE(waitUntil([pdf] { return pdf->hasFocus(); }));
    QTest::keyClick(window->windowHandle(), Qt::Key_PageDown);
    QTest::keyClick(window->windowHandle(), Qt::Key_PageDown);
    // currentPage is 0-based and the page text is 1-based: after two Page Downs, index 2 must read
    // Page 3 once rendered.
    ASSERT_TRUE(waitUntil([pdf] {
        return pdf->currentPage() >= 1 && pdf->isPageRendered(pdf->currentPage())
               && pdf->currentPageText() == u"Page %1"_s.arg(pdf->currentPage() + 1);
    }));
    // The last page is landscape: once seen, it is laid out as it is.
    QTest::keyClick(window->windowHandle(), Qt::Key_End);
    ASSERT_TRUE(waitUntil([&] { return pdf->currentPage() == pages - 1 && pdf->isPageRendered(pages - 1); }));
    EXPECT_TRUE(waitUntil([pdf] { return pdf->currentPageText() == u"Page 20000"_s; }));
    // The landscape last page has height / width = 0.5, while the first keeps 792 / 612 ≈ 1.294.
    const QRectF last = pdf->pageRect(pages - 1);
    EXPECT_NEAR(last.height() / last.width(), 0.5, 0.01);
    EXPECT_NEAR(pdf->pageRect(0).height() / pdf->pageRect(0).width(), 792.0 / 612.0, 0.01);
    // Even after jumping to the end, at most 20 of the 20000 pages were asked for.
    EXPECT_LE(ZantoPdfPageSource::pagesAsked() - askedBefore, 20);
}

// Closing a PDF preview while the document is still opening stops the
// opening (its file reads fail from then on) and leaves no work behind; a
// preview opened right after works.
TEST_F(PreviewDocumentTest, ClosingAPdfWhileItOpensStopsTheWork)
{
    const QString path = dataRoot() + u"/u1/chat/pages.pdf"_s;
    QDir().mkpath(QFileInfo(path).path());
    // Without the extra argument, every page is the same size.
    ASSERT_TRUE(PdfWriter::write(path, 20000));

    QSemaphore entered;
    QSemaphore release;
    ZantoPdfPageSource::setOpenHookForTesting([&] {
        entered.release();
        release.tryAcquire(1, kGenerousWaitMs);
    });
    const int askedBefore = ZantoPdfPageSource::pagesAsked();
    // Bytes read are a global counter too, compared against this value after the close.
    const qint64 readBefore = ZantoPdfPageSource::bytesRead();
    open(path);
    ZantoDocPreviewController *shown = previewer();
    ASSERT_NE(shown, nullptr);
    QPointer<QWidget> content = shown->contentWidget();
    ASSERT_TRUE(entered.tryAcquire(1, kGenerousWaitMs));
    // Escape closes the preview while the opening is still held in the hook.
    QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return content.isNull();
    }));
    // The release comes only after the view is gone, so the resumed opening finds itself stopped.
    release.release();
    ZantoPdfPageSource::setOpenHookForTesting({});
    // Waits until the page source reports no pending work before reading the counters.
    EXPECT_TRUE(waitUntil([] { return ZantoPdfPageSource::pendingTasks() == 0; }, kGenerousWaitMs));
    // The opening gave up at its first read: nothing of the file was read,
    // no page measured.
    EXPECT_EQ(ZantoPdfPageSource::bytesRead(), readBefore);
    EXPECT_EQ(ZantoPdfPageSource::pagesAsked(), askedBefore);

    // With the hook cleared, a fresh opening of the same file must reach Ready with all 20000
    // pages.
    open(path);
    shown = previewer();
    ASSERT_NE(shown, nullptr);
    ZantoPdfPreviewView *pdf = openedPdf(shown);
    ASSERT_NE(pdf, nullptr);
    EXPECT_EQ(pdf->state(), ZantoPdfPreviewView::State::Ready);
    EXPECT_EQ(pdf->pageCount(), 20000);
}

// What a screen reader finds in the shown window: the preview named by its
// file, a text document's text, and a PDF's current page.
TEST_F(PreviewDocumentTest, AReaderFindsThePreviewByItsNameAndReadsTheText)
{
    const QString textPath = dataRoot() + u"/u1/chat/notes.txt"_s;
    ASSERT_TRUE(writeFile(textPath, kText.toUtf8()));
    open(textPath, u"会议记录.txt"_s);
    ZantoDocPreviewController *shown = previewer();
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(shownText(shown), kText);
    ASSERT_TRUE(waitUntil([shown] { return shown->contentWidget()->isVisible(); }));
    // The preview shows up as a grouping named by the file's title.
    EXPECT_FALSE(AccessibleTree::find(window.get(), QAccessible::Grouping, u"会议记录.txt"_s).isEmpty());
    // Exactly one editable text carries the title. It is read-only but focusable, and its full
    // text is kText.
    QList<QAccessibleInterface *> texts = AccessibleTree::find(window.get(), QAccessible::EditableText, u"会议记录.txt"_s);
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts.first()->state().readOnly);
    EXPECT_TRUE(texts.first()->state().focusable);
    ASSERT_NE(texts.first()->textInterface(), nullptr);
    EXPECT_EQ(texts.first()->textInterface()->text(0, texts.first()->textInterface()->characterCount()), kText);
    backToScreen();

    const QString pdfPath = dataRoot() + u"/u1/chat/three.pdf"_s;
    ASSERT_TRUE(PdfWriter::write(pdfPath, 3));
    open(pdfPath, u"报告.pdf"_s);
    shown = previewer();
    ASSERT_NE(shown, nullptr);
    ZantoPdfPreviewView *pdf = openedPdf(shown);
    ASSERT_NE(pdf, nullptr);
    ASSERT_TRUE(waitUntil([pdf] { return pdf->isVisible() && pdf->currentPageText() == u"Page 1"_s; }));
    QList<QAccessibleInterface *> documents = AccessibleTree::find(window.get(), QAccessible::Document, u"报告.pdf"_s);
    ASSERT_EQ(documents.size(), 1);
    QAccessibleInterface *document = documents.first();
    // The description states the current page and the total, here page 1 of 3.
    EXPECT_EQ(document->text(QAccessible::Description), u"第 1 页，共 3 页"_s);
    EXPECT_TRUE(document->state().focusable);
    ASSERT_NE(document->textInterface(), nullptr);
    EXPECT_EQ(document->textInterface()->text(0, document->textInterface()->characterCount()), u"Page 1"_s);
    // The keys move on; the reader reads the page now in the middle. The
    // focus shows as a frame.
    const QColor frame = pdf->palette().color(QPalette::Highlight);
    // The pixel at x = 1, half way down, is not the highlight colour before focus and is after it,
    // which shows the focus frame.
    EXPECT_NE(pdf->grab().toImage().pixelColor(1, pdf->height() / 2), frame);
    pdf->setFocus();
    ASSERT_TRUE(waitUntil([pdf] { return pdf->hasFocus(); }));
    EXPECT_EQ(pdf->grab().toImage().pixelColor(1, pdf->height() / 2), frame);
    // End moves to the last page; the same accessible object then reports page 3 in both its
    // description and its text.
    QTest::keyClick(window->windowHandle(), Qt::Key_End);
    ASSERT_TRUE(waitUntil([pdf] { return pdf->currentPageText() == u"Page 3"_s; }));
    EXPECT_EQ(document->text(QAccessible::Description), u"第 3 页，共 3 页"_s);
    EXPECT_EQ(document->textInterface()->text(0, -1), u"Page 3"_s);
    // No control in the window may lack an accessible name, and the failure message lists those
    // that do.
    EXPECT_TRUE(AccessibleTree::namelessControls(window.get()).isEmpty())
        << AccessibleTree::namelessControls(window.get()).join(u"; "_s).toStdString();
}
