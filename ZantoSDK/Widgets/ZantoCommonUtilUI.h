#pragma once

#include <QtCore/QMetaObject>
#include <QtCore/QString>
#include <QtGui/QImage>

namespace ZantoPlatform {
class NavigationController;
class ViewController;
}

// The screen-side helpers of ZantoCommonUtil (whose notification, delay,
// network-check and keychain helpers live in the core): the image picker
// behind the device and permission checks, the permission checks with the
// component's own alert texts, navigation-stack helpers and QR reading.
// GUI thread only, except getQrcodeWithImageByOriginal.
class ZantoCommonUtilUI
{
public:
    // sourceType: 0 photo library, 1 camera, 2 saved photos album. The
    // delegate is a QObject implementing ZantoImagePickerDelegate.
    static void openImagePicker(ZantoPlatform::ViewController *controller, QObject *delegate, qint64 sourceType);
    static bool checkCameraDevice(bool hasMicrophone);
    static bool checkCameraDevice(bool hasMicrophone, bool onlyAudio);
    // Saving to the album: not refused, and its folder is there (made when
    // missing); otherwise an alert says which.
    static bool checkPhotoImage();

    // Replaces the current screen's stack so that `target`'s conversation
    // is not stacked twice (see the .cpp). Adopts `target`; when an existing
    // screen is kept instead, `target` is destroyed. Always true.
    static bool backToChatPage(ZantoPlatform::ViewController *controller, ZantoPlatform::ViewController *target,
                               bool animated);
    // Pops to the nearest screen (from the top, the current one included)
    // of the class or a subclass; false when there is none.
    static bool backToClass(ZantoPlatform::ViewController *controller, const QMetaObject &cls, bool animated);
    // Presents `nav` from the current screen when given, else pushes
    // `target` onto the current screen's stack. Adopts what it shows.
    static void jumpToController(ZantoPlatform::ViewController *controller, ZantoPlatform::ViewController *target,
                                 ZantoPlatform::NavigationController *nav, bool animated);

    // The text of the first QR code in the picture, null when none.
    static QString getQrcodeWithImageByOriginal(const QImage &image);
    static void controller(ZantoPlatform::ViewController *controller, const QString &scanValue,
                           qint64 qrcodeSourceType);
    static void dealScanResult(ZantoPlatform::ViewController *controller, const QString &scanValue,
                               qint64 qrcodeSourceType);

    // The one-button alert of the permission checks ("知道了").
    static void showAlert(const QString &message);
};
