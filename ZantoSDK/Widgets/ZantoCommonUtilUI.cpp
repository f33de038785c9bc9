/*
 * Screen-side helpers. Permission checks read the shared permission provider and answer a refusal
 * with a one-button alert. The image-picker launcher is gated by those checks. Navigation-stack
 * edits decide which screen objects survive and destroy the rest, and QR text is read from
 * pictures. backToChatPage uses ZantoChatScreenIdentity, found through dynamic_cast, to tell
 * whether a stacked screen shows the target's conversation.
 */
#include "Widgets/ZantoCommonUtilUI.h"

#include "Core/ZantoLog.h"
#include "Platform/UIKit/AlertController.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/ViewController.h"
#include "Widgets/ZantoChatScreenIdentity.h"
#include "Widgets/ZantoCompatibilityUtil.h"
#include "Widgets/ZantoImagePickerController.h"
#include "Widgets/ZantoPermissions.h"
#include "Widgets/ZantoPhotoAlbum.h"
#include "Widgets/ZantoToast.h"
#include "Widgets/internal/ZantoQrCodeReader.h"
#include "Widgets/internal/ZantoWidgetSupport.h"

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::ViewController;

namespace {

bool isDenied(ZantoPermissionStatus status)
{
    return status == ZantoPermissionStatus::Denied;
}

// Whether `screen` shows the conversation `target` asks for: the same group
// when the target names one, otherwise the same one-to-one peer.
bool sameConversation(const ViewController *screen, const ViewController *target)
{
    const auto *wanted = dynamic_cast<const ZantoChatScreenIdentity *>(target);
    const auto *shown = dynamic_cast<const ZantoChatScreenIdentity *>(screen);
    // If either side lacks the identity interface there is no match, so the target replaces that
    // screen.
    if (!wanted || !shown)
        return false;
    const QString groupId = wanted->groupId();
    // A matching group id decides first; otherwise the peer ids are compared. Empty ids never
    // match, so two screens without ids count as different conversations.
    if (!groupId.isEmpty() && shown->groupId() == groupId)
        return true;
    const QString peer = wanted->toQevUserId();
    return !peer.isEmpty() && shown->toQevUserId() == peer;
}

} // namespace

void ZantoCommonUtilUI::showAlert(const QString &message)
{
    auto *alert = new ZantoPlatform::AlertController(nullptr, QString(), message); // deletes itself when answered
    alert->addAction(u"知道了"_s, ZantoPlatform::AlertAction::Style::Cancel);
    alert->present();
}

void ZantoCommonUtilUI::openImagePicker(ViewController *controller, QObject *delegate, qint64 sourceType)
{
    // The camera (1) gets the full camera check with its own alerts; other sources only ask the
    // provider whether the source type exists.
    if (sourceType == 1) {
        if (!checkCameraDevice(false))
            return;
    } else if (!ZantoPermissions::provider().isSourceTypeAvailable(int(sourceType))) {
        ZantoToast::makeText(u"该设备不支持"_s);
        return;
    }
    if (!controller) {
        ZLOG_WARN(u"no screen to present the image picker from"_s);
        return;
    }
    auto picker = ViewController::make<ZantoImagePickerController>();
    ZantoCompatibilityUtil::setImagePickerStyle(picker.get());
    picker->setBackIndicatorImage(zantoWidgetBundleImage(u"icon_head_back"_s));
    picker->setSourceType(int(sourceType));
    picker->setDelegate(delegate);
    picker->setAllowsEditing(false);
    // release() hands the picker to presentViewController, which takes it over.
    controller->presentViewController(picker.release(), true);
}

bool ZantoCommonUtilUI::checkCameraDevice(bool hasMicrophone)
{
    return checkCameraDevice(hasMicrophone, false);
}

bool ZantoCommonUtilUI::checkCameraDevice(bool hasMicrophone, bool onlyAudio)
{
    const ZantoPermissionProvider &permissions = ZantoPermissions::provider();
    // onlyAudio skips the camera-availability test, so an audio-only caller on a device without a
    // camera still reaches the microphone check.
    if (!permissions.isCameraAvailable() && !onlyAudio) {
        showAlert(u"当前摄像头不可用"_s);
        return false;
    }
    // Only a denied permission refuses; one not asked for yet passes.
    if (!hasMicrophone) {
        if (isDenied(permissions.cameraStatus())) {
            showAlert(u"请在iPhone的“设置-隐私”选项中，允许本应用访问你的手机摄像头。"_s);
            return false;
        }
        return true;
    }
    // With onlyAudio a denied camera is ignored and only the microphone decides.
    const bool cameraRefused = isDenied(permissions.cameraStatus()) && !onlyAudio;
    const bool microphoneDenied = isDenied(permissions.microphoneStatus());
    if (!cameraRefused && !microphoneDenied)
        return true;
    // The alert names what was refused: both, the camera alone, or the microphone alone. Example:
    // camera denied and microphone allowed gives "摄像头".
    const QString what = cameraRefused && microphoneDenied ? u"麦克风和摄像头"_s
                         : cameraRefused                   ? u"摄像头"_s
                                                           : u"麦克风"_s;
    showAlert(u"请在iPhone的“设置-隐私”选项中，允许本应用访问你的手机%1。"_s.arg(what));
    return false;
}

bool ZantoCommonUtilUI::checkPhotoImage()
{
    if (isDenied(ZantoPermissions::provider().photoLibraryStatus())) {
        showAlert(u"请在iPhone的“设置-隐私-照片”选项中，允许本应用访问你的手机相册。"_s);
        return false;
    }
    // The album is a folder here: without one, say that, not a permission.
    if (!ZantoPhotoAlbum::makeDirectory()) {
        // The log carries the folder path; the user only sees the alert.
        ZLOG_WARN(u"no pictures folder for the album: %1"_s.arg(ZantoPhotoAlbum::directory()));
        showAlert(u"未找到可用的图片文件夹"_s);
        return false;
    }
    return true;
}

bool ZantoCommonUtilUI::backToChatPage(ViewController *controller, ViewController *target, bool animated)
{
    // A null target means there is nothing to open; true comes back without touching the stack.
    if (!target)
        return true;
    ZantoPlatform::NavigationController *nav = controller ? controller->navigationController() : nullptr;
    if (!nav) {
        ZLOG_WARN(u"no navigation controller to open the conversation in"_s);
        // Without a stack the target cannot be adopted, so it is destroyed here.
        ViewController::destroy(target);
        return true;
    }
    // Walk from the bottom to the first screen of the target's class: it
    // stays when it shows the same conversation, else the target takes its
    // place; what lay above it goes.
    QList<ViewController *> stack;
    bool met = false;
    const QList<ViewController *> current = nav->viewControllers();
    for (ViewController *screen : current) {
        // inherits matches the target's class or any subclass. Example: with the stack [Home,
        // Chat(A), Info] and target Chat(B), the result is [Home, B]; with target Chat(A), it is
        // [Home, existing A]. Info goes in both cases.
        if (screen->metaObject()->inherits(target->metaObject())) {
            stack.append(sameConversation(screen, target) ? screen : target);
            met = true;
            break;
        }
        stack.append(screen);
    }
    // With no screen of that class, the target goes on top of the unchanged stack.
    if (!met)
        stack.append(target);
    nav->setViewControllers(stack, animated);
    // This is checked after setViewControllers, so destroy runs only when the new stack did not
    // take the target.
    if (!stack.contains(target))
        ViewController::destroy(target); // the existing screen was kept
    return true;
}

bool ZantoCommonUtilUI::backToClass(ViewController *controller, const QMetaObject &cls, bool animated)
{
    ZantoPlatform::NavigationController *nav = controller ? controller->navigationController() : nullptr;
    if (!nav)
        return false;
    const QList<ViewController *> stack = nav->viewControllers();
    // Searching from the top picks the nearest match, so the pop never goes past a closer screen
    // of the class.
    for (auto it = stack.crbegin(); it != stack.crend(); ++it) {
        if ((*it)->metaObject()->inherits(&cls)) {
            nav->popToViewController(*it, animated);
            return true;
        }
    }
    return false;
}

void ZantoCommonUtilUI::jumpToController(ViewController *controller, ViewController *target,
                                         ZantoPlatform::NavigationController *nav, bool animated)
{
    if (!controller) {
        ZLOG_WARN(u"no screen to show the target from"_s);
        // With no screen to show from, the object that would have been adopted is destroyed: nav
        // when given, else target.
        if (nav)
            ViewController::destroy(nav);
        else
            ViewController::destroy(target);
        return;
    }
    if (nav) {
        ZLOG_DEBUG(u"jumpToController start from=%1,to=%2"_s.arg(
            controller->description(), target ? target->description() : u"(null)"_s));
        // When nav is given, target is only logged; nav is what gets presented.
        controller->presentViewController(nav, animated, [] { ZLOG_DEBUG(u"jumpToController end"_s); });
        return;
    }
    ZantoPlatform::NavigationController *own = controller->navigationController();
    if (!own) {
        ZLOG_WARN(u"no navigation controller to push onto"_s);
        ViewController::destroy(target);
        return;
    }
    own->pushViewController(target, animated);
}

QString ZantoCommonUtilUI::getQrcodeWithImageByOriginal(const QImage &image)
{
    return zantoReadQrCode(image);
}

void ZantoCommonUtilUI::controller(ViewController *controller, const QString &scanValue, qint64 qrcodeSourceType)
{
    // Forwards its arguments unchanged to dealScanResult.
    dealScanResult(controller, scanValue, qrcodeSourceType);
}

void ZantoCommonUtilUI::dealScanResult(ViewController *, const QString &scanValue, qint64)
{
    // A null scan value is logged as unrecognised; the screen and source type are not used.
    ZLOG_DEBUG(u"识别二维码图片结果:%1"_s.arg(scanValue.isNull() ? u"无法识别"_s : scanValue));
}
