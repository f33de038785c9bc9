/*
 * Exercises ZantoCommonUtilUI's navigation, permission, image-picker and QR-code helpers in a
 * window whose navigation stack starts with one ListScreen. SetUp installs a fake permission
 * provider whose public fields the tests flip, points the photo album at the test data folder and
 * shows the window. TearDown dismisses leftover alerts, removes the provider and the album folder,
 * drops the window and flushes deferred deletes. Alerts are checked and answered through
 * takeAlert, and logged steps are found by searching the buffered log.
 */
#include "Core/ZantoLog.h"
#include "Platform/UIKit/AlertController.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/ViewController.h"
#include "Platform/UIKit/Window.h"
#include "Widgets/ZantoChatScreenIdentity.h"
#include "Widgets/ZantoCommonUtilUI.h"
#include "Widgets/ZantoImagePickerController.h"
#include "Widgets/ZantoPermissions.h"
#include "Widgets/ZantoPhotoAlbum.h"
#include "Widgets/ZantoProgressHUD.h"
#include "support/TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtGui/QPainter>

#include <ZXing/BitMatrix.h>
#include <ZXing/CharacterSet.h>
#include <ZXing/MultiFormatWriter.h>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::ViewController;

namespace {

class ListScreen : public ViewController
{
    Q_OBJECT
};

class SettingsScreen : public ViewController
{
    Q_OBJECT
};

// A chat screen identified by group and peer; the conversation-stack test expects backToChatPage
// to treat an open chat as the target when these match.
class ChatScreen : public ViewController, public ZantoChatScreenIdentity
{
    Q_OBJECT
public:
    ChatScreen(const QString &group, const QString &peer)
        : m_group(group)
        , m_peer(peer)
    {
    }
    QString groupId() const override { return m_group; }
    QString toQevUserId() const override { return m_peer; }

private:
    QString m_group;
    QString m_peer;
};

// Derived from ChatScreen only so a test can show that a screen of a subclass counts as the
// target's class.
class SpecialChatScreen : public ChatScreen
{
    Q_OBJECT
public:
    using ChatScreen::ChatScreen;
};

// Fake permission provider; every field starts as available or authorized, so each test changes
// only what it checks.
class Permissions : public ZantoPermissionProvider
{
public:
    bool camera = true;
    bool photoSource = true;
    ZantoPermissionStatus cameraState = ZantoPermissionStatus::Authorized;
    ZantoPermissionStatus microphoneState = ZantoPermissionStatus::Authorized;
    ZantoPermissionStatus photoState = ZantoPermissionStatus::Authorized;

    bool isSourceTypeAvailable(int sourceType) const override
    {
        // Source type 1 reads the camera flag and every other type reads the photoSource flag, so
        // openImagePicker with 1 tests the camera and with 2 the photo source.
        return sourceType == 1 ? camera : photoSource;
    }
    bool isCameraAvailable() const override { return camera; }
    ZantoPermissionStatus cameraStatus() const override { return cameraState; }
    ZantoPermissionStatus microphoneStatus() const override { return microphoneState; }
    ZantoPermissionStatus photoLibraryStatus() const override { return photoState; }
};

// Stores the picked info or a cancel flag and dismisses the picker itself; the picker test waits
// for the presented controller to clear after a pick.
class PickerDelegate : public QObject, public ZantoImagePickerDelegate
{
    Q_OBJECT
public:
    void imagePickerControllerDidFinishPicking(ZantoImagePickerController *picker, const QVariantMap &info) override
    {
        picked = info;
        picker->dismissViewController(false);
    }
    void imagePickerControllerDidCancel(ZantoImagePickerController *picker) override
    {
        cancelled = true;
        picker->dismissViewController(false);
    }
    QVariantMap picked;
    bool cancelled = false;
};

// The one open alert's message (null when none), answered.
QString takeAlert()
{
    const QList<ZantoPlatform::AlertController *> alerts = ZantoPlatform::AlertController::visibleAlerts();
    if (alerts.isEmpty())
        return QString();
    ZantoPlatform::AlertController *alert = alerts.first();
    // Exactly one alert is expected, with no title and a single button, the one tapped below.
    EXPECT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alert->title().isEmpty());
    EXPECT_EQ(alert->buttonTitles(), QStringList{u"知道了"_s});
    const QString message = alert->message();
    // Answering closes the alert, so the next table row or check starts with none open.
    alert->tapButton(0);
    return message;
}

// SetUp clears the log buffer, so a match can only come from the current test.
bool logged(const QString &text)
{
    for (const QString &entry : ZantoLogTesting::allBufferedEntries()) {
        if (entry.contains(text))
            return true;
    }
    return false;
}

} // namespace

class CommonUtilUITest : public ZantoTestCase
{
protected:
    void SetUp() override
    {
        ZantoTestCase::SetUp();
        ZantoLogTesting::clearBuffer();
        permissions = std::make_shared<Permissions>();
        ZantoPermissions::setProvider(permissions);
        // The album's folder is made on a check: never in the user's home.
        ZantoPhotoAlbum::setDirectory(dataRoot() + u"/album"_s);
        window = std::make_unique<ZantoPlatform::Window>();
        // The navigation controller starts with one ListScreen, which every test reads back as
        // stack().first().
        nav = new ZantoPlatform::NavigationController(new ListScreen);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
    }
    void TearDown() override
    {
        // The list is queried afresh on each pass because dismissing removes an alert from it.
        while (!ZantoPlatform::AlertController::visibleAlerts().isEmpty())
            ZantoPlatform::AlertController::visibleAlerts().first()->dismiss();
        ZantoPermissions::setProvider(nullptr);
        ZantoPhotoAlbum::setDirectory(QString());
        window.reset();
        // Destroys objects queued for deferred deletion, such as screens taken off the stack, so
        // they do not outlive the test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ZantoTestCase::TearDown();
    }

    QList<ViewController *> stack() const { return nav->viewControllers(); }

    std::shared_ptr<Permissions> permissions;
    std::unique_ptr<ZantoPlatform::Window> window;
    ZantoPlatform::NavigationController *nav = nullptr;
};

TEST_F(CommonUtilUITest, ConversationStackTable)
{
    ViewController *list = stack().first();

    // [list, chat G, settings] + chat G: back to the existing chat.
    auto *chatG = new ChatScreen(u"G"_s, QString());
    auto *settings = new SettingsScreen;
    nav->setViewControllers({list, chatG, settings}, false);
    // A QPointer lets the test see the target deleted once the open chat of the same group is
    // reused instead; that deletion is deferred, hence the sendPostedEvents before the check.
    QPointer<ViewController> sameTarget = new ChatScreen(u"G"_s, QString());
    EXPECT_TRUE(ZantoCommonUtilUI::backToChatPage(settings, sameTarget, false));
    EXPECT_EQ(stack(), (QList<ViewController *>{list, chatG}));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(sameTarget.isNull());

    // Another group: the target replaces the open chat.
    nav->setViewControllers({list, chatG, new SettingsScreen}, false);
    auto *chatH = new ChatScreen(u"H"_s, QString());
    // A chat of another group is replaced: the stack becomes list then the target, dropping both
    // the old chat and the settings screen.
    ZantoCommonUtilUI::backToChatPage(stack().last(), chatH, false);
    EXPECT_EQ(stack(), (QList<ViewController *>{list, chatH}));

    // A one-to-one chat with the same peer stays.
    auto *peer = new ChatScreen(QString(), u"u1"_s);
    nav->setViewControllers({list, peer}, false);
    QPointer<ViewController> peerTarget = new ChatScreen(QString(), u"u1"_s);
    // Same peer in a one-to-one chat: the open chat stays and the target is not pushed.
    ZantoCommonUtilUI::backToChatPage(peer, peerTarget, false);
    EXPECT_EQ(stack(), (QList<ViewController *>{list, peer}));

    // A screen of a subclass counts as the target's class.
    auto *special = new SpecialChatScreen(u"S"_s, QString());
    nav->setViewControllers({list, special}, false);
    QPointer<ViewController> plainTarget = new ChatScreen(u"S"_s, QString());
    ZantoCommonUtilUI::backToChatPage(special, plainTarget, false);
    EXPECT_EQ(stack(), (QList<ViewController *>{list, special}));

    // [list] + any: appended.
    nav->setViewControllers({list}, false);
    auto *fresh = new ChatScreen(u"Z"_s, QString());
    // With no chat in the stack, the target is simply appended.
    ZantoCommonUtilUI::backToChatPage(list, fresh, false);
    EXPECT_EQ(stack(), (QList<ViewController *>{list, fresh}));
}

TEST_F(CommonUtilUITest, BackToClassPopsToTheUpperMatch)
{
    ViewController *list = stack().first();
    auto *lower = new ChatScreen(u"A"_s, QString());
    auto *upper = new ChatScreen(u"B"_s, QString());
    auto *settings = new SettingsScreen;
    nav->setViewControllers({list, lower, upper, settings}, false);
    // The pop stops at the topmost ChatScreen, upper rather than lower, and reports true.
    EXPECT_TRUE(ZantoCommonUtilUI::backToClass(settings, ChatScreen::staticMetaObject, false));
    EXPECT_EQ(stack(), (QList<ViewController *>{list, lower, upper}));
    // The current screen counts.
    EXPECT_TRUE(ZantoCommonUtilUI::backToClass(upper, ChatScreen::staticMetaObject, false));
    EXPECT_EQ(stack().size(), 3);
    // No SettingsScreen remains at or below upper, so the call returns false and changes nothing.
    EXPECT_FALSE(ZantoCommonUtilUI::backToClass(upper, SettingsScreen::staticMetaObject, false));
    EXPECT_EQ(stack().size(), 3);
}

TEST_F(CommonUtilUITest, JumpToControllerPushesOrPresents)
{
    ViewController *list = stack().first();
    auto *pushed = new SettingsScreen;
    // With no navigation controller given, the target is pushed onto the caller's stack.
    ZantoCommonUtilUI::jumpToController(list, pushed, nullptr, false);
    EXPECT_EQ(stack().last(), pushed);

    auto *root = new ChatScreen(u"P"_s, QString());
    auto *presented = new ZantoPlatform::NavigationController(root);
    // With one given, it is presented instead; the end of the presentation is logged later, so the
    // test waits for that line.
    ZantoCommonUtilUI::jumpToController(pushed, root, presented, false);
    EXPECT_TRUE(logged(u"jumpToController start from="_s));
    EXPECT_TRUE(waitUntil([&] { return logged(u"jumpToController end"_s); }));
    EXPECT_EQ(nav->presentedViewController(), presented);
}

TEST_F(CommonUtilUITest, PermissionTable)
{
    using S = ZantoPermissionStatus;
    // One case: the device state, the arguments of checkCameraDevice, its expected result and the
    // expected alert message, null for none.
    struct Row
    {
        bool camera;
        S cameraState;
        S micState;
        bool withMic;
        bool onlyAudio;
        bool expected;
        QString alert;
    };
    const QString prefix = u"请在iPhone的“设置-隐私”选项中，允许本应用访问你的手机"_s;
    // The rows show that NotDetermined and Restricted pass without an alert, that with onlyAudio
    // only the microphone is judged and an unavailable or denied camera is ignored, and that two
    // denials give one message naming both devices.
    const QList<Row> rows{
        {false, S::Authorized, S::Authorized, false, false, false, u"当前摄像头不可用"_s},
        {false, S::Authorized, S::Authorized, true, true, true, QString()},
        {true, S::Denied, S::Authorized, false, false, false, prefix + u"摄像头。"_s},
        {true, S::NotDetermined, S::Authorized, false, false, true, QString()},
        {true, S::Restricted, S::Restricted, true, false, true, QString()},
        {true, S::Denied, S::Denied, true, false, false, prefix + u"麦克风和摄像头。"_s},
        {true, S::Denied, S::Authorized, true, false, false, prefix + u"摄像头。"_s},
        {true, S::Authorized, S::Denied, true, false, false, prefix + u"麦克风。"_s},
        {true, S::Denied, S::Authorized, true, true, true, QString()},
        {true, S::Denied, S::Denied, true, true, false, prefix + u"麦克风。"_s},
    };
    for (int i = 0; i < rows.size(); ++i) {
        const Row &row = rows[i];
        permissions->camera = row.camera;
        permissions->cameraState = row.cameraState;
        permissions->microphoneState = row.micState;
        // The row index is streamed so that a failure names its row.
        EXPECT_EQ(ZantoCommonUtilUI::checkCameraDevice(row.withMic, row.onlyAudio), row.expected) << i;
        EXPECT_EQ(takeAlert(), row.alert) << i;
    }

    // Photo-library checks: Denied fails with its own settings message, while NotDetermined passes
    // silently.
    permissions->photoState = S::Denied;
    EXPECT_FALSE(ZantoCommonUtilUI::checkPhotoImage());
    EXPECT_EQ(takeAlert(), u"请在iPhone的“设置-隐私-照片”选项中，允许本应用访问你的手机相册。"_s);
    permissions->photoState = S::NotDetermined;
    EXPECT_TRUE(ZantoCommonUtilUI::checkPhotoImage());
    EXPECT_TRUE(takeAlert().isNull());
}

TEST_F(CommonUtilUITest, ImagePickerChecksOnlyTheCamera)
{
    ViewController *list = stack().first();
    PickerDelegate delegate;

    permissions->camera = false;
    // Camera source unavailable: an alert and no picker.
    ZantoCommonUtilUI::openImagePicker(list, &delegate, 1);
    EXPECT_EQ(takeAlert(), u"当前摄像头不可用"_s);
    EXPECT_EQ(nav->presentedViewController(), nullptr);

    permissions->photoSource = false;
    // An unsupported photo source gives a toast on the window, not an alert.
    ZantoCommonUtilUI::openImagePicker(list, &delegate, 2);
    EXPECT_EQ(nav->presentedViewController(), nullptr);
    const QList<ZantoProgressHUD *> toasts = ZantoProgressHUD::allHUDsForView(window.get());
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts.first()->detailsLabelText(), u"该设备不支持"_s);

    // The photo permission is not the picker's business.
    permissions->photoSource = true;
    permissions->photoState = ZantoPermissionStatus::Denied;
    // Photo permission Denied still presents the picker, with the source type passed through and
    // editing off.
    ZantoCommonUtilUI::openImagePicker(list, &delegate, 0);
    auto *picker = qobject_cast<ZantoImagePickerController *>(nav->presentedViewController());
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->sourceType(), 0);
    EXPECT_FALSE(picker->allowsEditing());
    EXPECT_TRUE(takeAlert().isNull());

    // Choosing a picture reaches the delegate, which closes the picker.
    const QString path = dataRoot() + u"/photo.png"_s;
    QImage photo(6, 4, QImage::Format_RGB32);
    photo.fill(Qt::cyan);
    ASSERT_TRUE(photo.save(path));
    picker->view();
    // A file that does not exist reaches no delegate callback.
    picker->pickFile(dataRoot() + u"/missing.png"_s);
    EXPECT_TRUE(delegate.picked.isEmpty());
    picker->pickFile(path);
    // The delegate gets the decoded image under originalImage and the chosen path under filePath.
    EXPECT_EQ(delegate.picked.value(u"originalImage"_s).value<QImage>().size(), QSize(6, 4));
    EXPECT_EQ(delegate.picked.value(u"filePath"_s).toString(), path);
    // The test waits for the dismissal the delegate started to finish.
    EXPECT_TRUE(waitUntil([&] { return nav->presentedViewController() == nullptr; }));
}

TEST_F(CommonUtilUITest, QrCodeReading)
{
    // The text holds a non-ASCII character, so reading it back checks that the UTF-8 encoding
    // survives.
    const QString text = u"https://example.com/qr?码=1"_s;
    const ZXing::BitMatrix matrix = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode)
                                        .setEncoding(ZXing::CharacterSet::UTF8)
                                        .setMargin(4)
                                        .encode(text.toStdWString(), 200, 200);
    // Each set module becomes a black pixel and each clear one a white pixel.
    QImage code(matrix.width(), matrix.height(), QImage::Format_RGB32);
    for (int y = 0; y < matrix.height(); ++y)
        for (int x = 0; x < matrix.width(); ++x)
            code.setPixel(x, y, matrix.get(x, y) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    // Inside a larger picture, with transparency around it.
    QImage picture(400, 300, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        // The code sits away from the origin in a transparent 400 by 300 picture, so the reader
        // has to find it and cope with transparent pixels.
        painter.drawImage(100, 50, code);
    }
    EXPECT_EQ(ZantoCommonUtilUI::getQrcodeWithImageByOriginal(picture), text);

    QImage plain(120, 80, QImage::Format_RGB32);
    plain.fill(Qt::gray);
    // A picture with no code and a null image both give a null string.
    EXPECT_TRUE(ZantoCommonUtilUI::getQrcodeWithImageByOriginal(plain).isNull());
    EXPECT_TRUE(ZantoCommonUtilUI::getQrcodeWithImageByOriginal(QImage()).isNull());

    // controller logs the result; an empty text is logged as unrecognized, and any other text
    // verbatim.
    ZantoCommonUtilUI::controller(nullptr, QString(), 1);
    EXPECT_TRUE(logged(u"识别二维码图片结果:无法识别"_s));
    ZantoCommonUtilUI::controller(nullptr, u"abc"_s, 1);
    EXPECT_TRUE(logged(u"识别二维码图片结果:abc"_s));
}

#include "ZantoCommonUtilUI_test.moc"
