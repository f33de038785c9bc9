/*
 * Exercises the file and picture choosers that MediaPicker opens as a QFileDialog. It checks which
 * folder each opens in and remembers, that the dialog stays inside its parent window, that its
 * Open button is translated, and how it adapts to narrow and wide windows. The fixture points HOME
 * and XDG_CONFIG_HOME at a temporary home with Pictures and Documents folders, and restores both
 * afterwards. Tests find the dialog as the active modal widget, drive it with real key and mouse
 * events, then wait for it to close or hide.
 */
#include "support/TestSupport.h"

#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/FileChooser.h"
#include "Platform/UIKit/MediaPicker.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QPushButton>

using namespace ZantoPlatform;
using namespace Qt::Literals::StringLiterals;

namespace {

// A home of the test's own with the usual pictures and documents folders.
class FileChooserTest : public ZantoTestCase
{
protected:
    void SetUp() override
    {
        ZantoTestCase::SetUp();
        Application::shared(); // the component's application: Qt's texts in Chinese
        // The previous values are saved so TearDown can restore them once the temporary home is in
        // use.
        m_savedHome = qgetenv("HOME");
        m_savedConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", m_home.filePath(u".config"_s).toUtf8());
        // The kinds' folders must exist in the temporary home, because the dialogs are expected to
        // open in them.
        ASSERT_TRUE(QDir(m_home.path()).mkpath(u"Pictures"_s));
        ASSERT_TRUE(QDir(m_home.path()).mkpath(u"Documents"_s));
    }
    void TearDown() override
    {
        qputenv("HOME", m_savedHome);
        // An XDG_CONFIG_HOME that was empty before is unset rather than set back.
        if (m_savedConfig.isEmpty())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", m_savedConfig);
        ZantoTestCase::TearDown();
    }

    // canonicalPath resolves symlinks in the temporary path, so it compares equal to the dialog's
    // canonical directory. It returns an empty string for a folder that does not exist.
    QString home(const QString &name) const { return QDir(m_home.filePath(name)).canonicalPath(); }

    // Waits up to 5000 ms for a modal QFileDialog. The result of the wait is ignored, so the
    // function returns null if none appeared.
    static QFileDialog *openDialog()
    {
        waitUntil([] { return qobject_cast<QFileDialog *>(QApplication::activeModalWidget()); }, 5000);
        return qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
    }

private:
    // QTemporaryDir removes the temporary home and everything in it when the fixture is destroyed.
    QTemporaryDir m_home;
    QByteArray m_savedHome;
    QByteArray m_savedConfig;
};

} // namespace

TEST_F(FileChooserTest, OpensInItsKindsFolderWithinTheWindowInChineseAndRemembersTheFolderUsed)
{
    // The chosen files live outside the temporary home, so choosing one moves the remembered
    // picture folder away from Pictures.
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString picture = elsewhere.filePath(u"cat.png"_s);
    QImage pixel(4, 4, QImage::Format_RGB32);
    pixel.fill(Qt::red);
    ASSERT_TRUE(pixel.save(picture));
    const QString document = elsewhere.filePath(u"notes.txt"_s);
    {
        QFile f(document);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("notes\n");
    }

    struct Case
    {
        FileChooser::Kind kind;
        int width;
        QString folder;
        QString file;
    };
    const QList<Case> cases{
        {FileChooser::Kind::Files, 320, u"Documents"_s, document},
        {FileChooser::Kind::Pictures, 375, u"Pictures"_s, picture},
        {FileChooser::Kind::Pictures, 1000, u"Pictures"_s, picture},
    };
    QObject context;
    QStringList chosen;
    // Pictures go through pickImages (with 9 as its count argument) and documents through
    // pickDocument. The callbacks append to chosen, and context is passed with each call.
    const auto open = [&](FileChooser::Kind kind, QWidget *window) {
        MediaPicker *picker = MediaPicker::instance();
        if (kind == FileChooser::Kind::Pictures)
            picker->pickImages(window, 9, &context, [&](const QList<QImage> &images) {
                chosen.append(u"%1 picture(s)"_s.arg(images.size()));
            });
        else
            picker->pickDocument(window, &context, [&](const QUrl &url) { chosen.append(url.toLocalFile()); });
        return openDialog();
    };
    bool remembered = false;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        QWidget window;
        window.resize(c.width, 667);
        window.show();
        QPointer<QFileDialog> dialog = open(c.kind, &window);
        ASSERT_TRUE(dialog);
        // The first picture dialog opens in the pictures folder, later ones
        // where the last picture was chosen; documents keep their own.
        const QString expected = c.kind == FileChooser::Kind::Pictures && remembered
                                     ? QDir(elsewhere.path()).canonicalPath()
                                     : home(c.folder);
        EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), expected);
        // The dialog's frame, decorations included, must fit inside the parent window at every
        // width.
        EXPECT_TRUE(window.geometry().contains(dialog->frameGeometry()))
            << dialog->frameGeometry().width() << "x" << dialog->frameGeometry().height();
        auto *buttons = dialog->findChild<QDialogButtonBox *>();
        ASSERT_TRUE(buttons && buttons->button(QDialogButtonBox::Open));
        // The Open button's text must contain the Chinese for "open", showing Qt's dialog texts
        // are translated.
        EXPECT_TRUE(buttons->button(QDialogButtonBox::Open)->text().contains(u"打开"_s))
            << qPrintable(buttons->button(QDialogButtonBox::Open)->text());

        // The dialog is the active window, as a window manager makes it; the
        // user types the file's path and presses Enter.
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
        QWidget *typing = QApplication::focusWidget();
        ASSERT_TRUE(typing && dialog->isAncestorOf(typing));
        // The full path is typed into the focused widget inside the dialog, and Return accepts it
        // without any need to browse.
        QTest::keyClicks(typing, c.file);
        QTest::keyClick(typing, Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return dialog.isNull() || !dialog->isVisible(); }));
        ASSERT_FALSE(chosen.isEmpty());
        // A picture arrives as one decoded image, and a document as its local file path.
        EXPECT_EQ(chosen.takeLast(), c.kind == FileChooser::Kind::Pictures ? u"1 picture(s)"_s : document);
        if (c.kind == FileChooser::Kind::Pictures)
            remembered = true;
    }
}

namespace {

// Whether the folder box shows the folder's own name whole (the box cuts a
// long path in its middle).
bool folderNameShown(QFileDialog *dialog)
{
    // Mirrors how the folder box draws its text: it takes the style's edit-field rectangle, elides
    // the native path in the middle to that width, and is true when the result still ends with "/"
    // and the folder's own name. A hidden or missing box counts as not shown.
    auto *combo = dialog->findChild<QComboBox *>(u"lookInCombo"_s);
    if (!combo || !combo->isVisible())
        return false;
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    const QString path = QDir::toNativeSeparators(dialog->directory().absolutePath());
    const QString shown = QFontMetrics(combo->font()).elidedText(path, Qt::ElideMiddle, field.width());
    return shown.endsWith(u'/' + dialog->directory().dirName());
}

} // namespace

// A phone-wide window gets the narrow dialog (no places list) whose folder
// box reads the folder whole; a dialog opened in a wide window follows the
// window when it narrows and widens again, never overhanging it.
TEST_F(FileChooserTest, NarrowAtAPhonesWidthAndFollowsItsWindowWhileOpen)
{
    struct Case
    {
        int openWidth;
        QList<int> resizes;
    };
    // The 320 and 375 dialogs stay at their opening width. The 1000 dialog is then narrowed to 375
    // and 320 and widened back to 1000 while it is open.
    const Case cases[] = {{320, {}}, {375, {}}, {1000, {375, 320, 1000}}};
    QObject context;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.openWidth);
        QWidget window;
        window.resize(c.openWidth, 667);
        window.show();
        MediaPicker::instance()->pickDocument(&window, &context, [](const QUrl &) {});
        QPointer<QFileDialog> dialog = openDialog();
        ASSERT_TRUE(dialog);
        QList<int> widths{c.openWidth};
        widths << c.resizes;
        for (int w : std::as_const(widths)) {
            SCOPED_TRACE(w);
            window.resize(w, 667);
            // The resize is delivered before the checks, so the dialog has had the chance to
            // follow the window.
            QCoreApplication::processEvents();
            EXPECT_TRUE(window.geometry().contains(dialog->frameGeometry()))
                << dialog->frameGeometry().x() << "," << dialog->frameGeometry().y() << " "
                << dialog->frameGeometry().width() << "x" << dialog->frameGeometry().height();
            auto *sidebar = dialog->findChild<QWidget *>(u"sidebar"_s);
            ASSERT_TRUE(sidebar);
            // The places sidebar shows only at 640 px and wider.
            EXPECT_EQ(sidebar->isVisible(), w >= 640);
            // Narrow shows names in a list; wide again, the view it had.
            if (w >= 640 && w == c.openWidth) {
                auto *details = dialog->findChild<QWidget *>(u"detailModeButton"_s);
                ASSERT_TRUE(details);
                QTest::mouseClick(details, Qt::LeftButton);
            }
            EXPECT_EQ(dialog->viewMode(), w >= 640 ? QFileDialog::Detail : QFileDialog::List);
            // The folder box may update after the layout change, so its text is polled for up to
            // 3000 ms.
            EXPECT_TRUE(waitUntil([&] { return folderNameShown(dialog); }, 3000))
                << dialog->directory().absolutePath().toStdString();
        }
        // The dialog is rejected so the next case finds a fresh modal dialog.
        dialog->reject();
        ASSERT_TRUE(waitUntil([&] { return dialog.isNull() || !dialog->isVisible(); }));
    }
}
