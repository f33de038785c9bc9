// The picture viewer over a presented screen over the host's form, driven by
// keys as a keyboard user does: Tab stays in the viewer, and nothing of the
// covered screens is in reach of the keys or of a screen reader.
#include "PlatformUI/AccessibleTree.h"
#include "PlatformUI/UiTestSupport.h"
#include "support/TestSupport.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/Window.h"
#include "Widgets/QxPhotoBrowser.h"
#include "Widgets/QxPhotoToolbar.h"
#include "Widgets/QxPhotoView.h"
#include "Widgets/ZantoPhotoAlbum.h"

#include <QtCore/QDir>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::ViewController;

namespace {

// The host's form: a field a stray key would edit.
class FormScreen : public ViewController
{
public:
    // Starts as "qev1001", so any stray key typed into it shows up as a changed text.
    QLineEdit *field = nullptr;

protected:
    void viewDidLoad() override
    {
        // Placed under the front screen, where only keyboard or reader access could reach it.
        field = new QLineEdit(view());
        field->setGeometry(10, 100, 200, 30);
        field->setText(u"qev1001"_s);
        field->setAccessibleName(u"appUserId"_s);
    }
};

// What covers it: a screen with a button, as a conversation does.
class FrontScreen : public ViewController
{
public:
    ZantoPlatform::Button *button = nullptr;

protected:
    void viewDidLoad() override
    {
        // The widget the focus must return to after the viewer closes.
        button = new ZantoPlatform::Button(view());
        button->setGeometry(10, 20, 80, 40);
        button->setTitle(u"返回"_s);
    }
};

class PhotoBrowserKeysTest : public ZantoTestCase
{
protected:
    void TearDown() override
    {
        // The window goes first, and posted deletions are flushed so deleteLater'd widgets are
        // gone before the next test. The album directory is then cleared.
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ZantoPhotoAlbum::setDirectory(QString());
        ZantoTestCase::TearDown();
    }
    // The form, the front screen over it, and the viewer over both, opened
    // while the front screen's button has the focus.
    QPointer<QxPhotoBrowser> openViewerOverAScreen(FrontScreen **frontOut)
    {
        // Returns null at the first failing step; the caller asserts on the result.
        ZantoPhotoAlbum::setDirectory(dataRoot() + u"/album"_s);
        window = std::make_unique<ZantoPlatform::Window>();
        window->resize(375, 667);
        auto *form = ViewController::make<FormScreen>().release();
        window->setRootViewController(new ZantoPlatform::NavigationController(form));
        window->makeKeyAndVisible();
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window.get()))
            return nullptr;
        auto *front = ViewController::make<FrontScreen>().release();
        form->presentViewController(front, false);
        if (!waitUntil([front] { return front->isVisible(); }))
            return nullptr;
        // Set before the viewer opens, so the test can check that closing gives the focus back
        // here.
        front->button->setFocus(Qt::TabFocusReason);
        *frontOut = front;
        // The picture is written under u1/chat, and both url and smallPicUrl point at it.
        QDir().mkpath(dataRoot() + u"/u1/chat"_s);
        const QString path = dataRoot() + u"/u1/chat/p.png"_s;
        QImage image(300, 200, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        if (!image.save(path))
            return nullptr;
        auto photo = std::make_shared<QxPhoto>();
        photo->url = QUrl(path);
        photo->info = {{u"smallPicUrl"_s, path}};
        auto browser = ViewController::make<QxPhotoBrowser>();
        browser->setPhotos({photo});
        browser->setCurrentPhotoIndex(0);
        // Taken before release(). The guard turns null when the viewer is destroyed, which is how
        // closing is detected.
        const QPointer<QxPhotoBrowser> viewer = browser.get();
        // The browser is shown by itself rather than presented by a screen. It covers the window's
        // screens from its own top-level layer.
        browser.release()->show();
        return viewer;
    }

    std::unique_ptr<ZantoPlatform::Window> window;
};

} // namespace

// The viewer covers the screen it was opened from: a reader's review does
// not read that screen while the viewer is up; Esc closes the viewer, from
// the picture or from its save button, and the screen is read again with the
// focus back on its button.
TEST_F(PhotoBrowserKeysTest, AReaderReadsOnlyTheViewerWhileItIsUpAndEscGivesTheFocusBack)
{
    // Two passes: Esc from the picture, and Esc after tabbing to the save button. Each pass opens
    // its own window.
    for (const bool fromSave : {false, true}) {
        SCOPED_TRACE(fromSave ? "Esc on 保存图片" : "Esc on the picture");
        FrontScreen *front = nullptr;
        const QPointer<QxPhotoBrowser> viewer = openViewerOverAScreen(&front);
        ASSERT_TRUE(viewer);
        QWidget *layer = viewer->window();
        // The focus must have moved into the viewer's layer before any check.
        ASSERT_TRUE(waitUntil([layer] { return layer->isAncestorOf(QApplication::focusWidget())
                                               || QApplication::focusWidget() == layer; }));
        // True when the window's accessible tree holds an entry for w.
        const auto readable = [this](QWidget *w) {
            for (QAccessibleInterface *i : AccessibleTree::all(window.get())) {
                if (i->object() == w)
                    return true;
            }
            return false;
        };
        EXPECT_TRUE(readable(layer));
        EXPECT_FALSE(readable(front->button)) << "the covered screen's 返回 is read under the viewer";
        // Every accessible entry must be the window, the layer or inside the layer. Entries that
        // are not widgets are not checked.
        for (QAccessibleInterface *i : AccessibleTree::all(window.get())) {
            auto *w = qobject_cast<QWidget *>(i->object());
            EXPECT_TRUE(!w || w == window.get() || w == layer || layer->isAncestorOf(w))
                << AccessibleTree::describe(i).toStdString() << " shows under the viewer";
        }
        if (fromSave) {
            const auto focusedName = [] {
                QAccessibleInterface *i = QAccessible::queryAccessibleInterface(QApplication::focusWidget());
                return i ? i->text(QAccessible::Name) : QString();
            };
            // At most four Tabs to reach the save button. The assertion fails if it is not
            // reached.
            for (int i = 0; i < 4 && focusedName() != u"保存图片"_s; ++i)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            ASSERT_EQ(focusedName(), u"保存图片"_s);
        }

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        // The viewer's guard turning null means Esc closed and destroyed it.
        ASSERT_TRUE(waitUntil([&] { return !viewer; }, 5000));
        EXPECT_TRUE(readable(front->button));
        EXPECT_EQ(QApplication::focusWidget(), front->button);
        // Torn down here because the next pass builds a new window.
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Same setup as openViewerOverAScreen, but the focus is not placed on the front screen's button
// first.
TEST_F(PhotoBrowserKeysTest, TabInTheViewerNeverReachesACoveredScreen)
{
    ZantoPhotoAlbum::setDirectory(dataRoot() + u"/album"_s);
    window = std::make_unique<ZantoPlatform::Window>();
    window->resize(375, 667);
    auto *form = ViewController::make<FormScreen>().release();
    window->setRootViewController(new ZantoPlatform::NavigationController(form));
    window->makeKeyAndVisible();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    auto *front = ViewController::make<FrontScreen>().release();
    form->presentViewController(front, false);
    ASSERT_TRUE(waitUntil([front] { return front->isVisible(); }));

    QDir().mkpath(dataRoot() + u"/u1/chat"_s);
    const QString path = dataRoot() + u"/u1/chat/p.png"_s;
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(path));
    auto photo = std::make_shared<QxPhoto>();
    photo->url = QUrl(path);
    photo->info = {{u"smallPicUrl"_s, path}};
    auto browser = ViewController::make<QxPhotoBrowser>();
    browser->setPhotos({photo});
    browser->setCurrentPhotoIndex(0);
    const QPointer<QxPhotoBrowser> viewer = browser.get();
    browser.release()->show();
    ASSERT_TRUE(viewer);
    QWidget *layer = viewer->window();
    ASSERT_TRUE(waitUntil([layer] { return layer->isAncestorOf(QApplication::focusWidget())
                                           || QApplication::focusWidget() == layer; }));

    // A null widget is never inside, so losing the focus fails the check.
    const auto inside = [](QWidget *scope, QWidget *w) { return w && (w == scope || scope->isAncestorOf(w)); };
    for (int i = 0; i < 6; ++i) {
        QWidget *focus = QApplication::focusWidget();
        ASSERT_TRUE(focus);
        // Every third press is Backtab, giving Tab, Tab, Backtab, Tab, Tab, Backtab, so the focus
        // moves both ways.
        QTest::keyClick(focus, i % 3 == 2 ? Qt::Key_Backtab : Qt::Key_Tab);
        QWidget *now = QApplication::focusWidget();
        EXPECT_TRUE(inside(layer, now)) << "Tab " << i << " reached "
                                        << (now ? now->metaObject()->className() : "nothing");
    }
    // A typed key must stay in the viewer. The form's field still reading "qev1001" shows it was
    // not edited.
    QTest::keyClicks(QApplication::focusWidget(), u"Z"_s);
    EXPECT_EQ(form->field->text(), u"qev1001"_s) << "a key typed in the viewer edited the hidden form";
    // A reader's review finds nothing of the form.
    for (QAccessibleInterface *i : AccessibleTree::all(window.get())) {
        auto *w = qobject_cast<QWidget *>(i->object());
        // Checks that no accessible entry lies inside the form's view.
        EXPECT_FALSE(w && inside(form->view(), w)) << AccessibleTree::describe(i).toStdString() << " shows";
    }
}
