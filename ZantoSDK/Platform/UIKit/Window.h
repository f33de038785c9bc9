#pragma once

#include <ZantoSDK/ZantoGlobal.h>

#include <QtWidgets/QWidget>

#include <memory>

namespace ZantoPlatform {

class ViewController;

// A top-level window with a phone-sized logical screen (375 x 667 points
// by default, resizable) that shows a root view controller filling it.
// Presented screens cover it (see ViewController::presentViewController);
// alerts and toasts lie above them. Showing the window makes the root
// appear; hiding it (not minimising) makes it disappear.
class ZANTOSDK_EXPORT Window : public QWidget
{
    Q_OBJECT
public:
    explicit Window(QWidget *parent = nullptr);
    ~Window() override; // destroys the root view controller

    ViewController *rootViewController() const;
    // Adopts `vc`; the previous root is destroyed.
    void setRootViewController(ViewController *vc);

    // Shows the window and makes it the application's key window.
    void makeKeyAndVisible();

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    // Tab and Shift+Tab in reading order within what the user sees in
    // front: an open alert, else an overlay covering the window (a picture
    // viewer), else the front presented screen.
    bool focusNextPrevChild(bool next) override;

private:
    friend class ViewController;
    void releaseRootViewController(ViewController *vc);
    // The widget Tab walks: see focusNextPrevChild.
    QWidget *frontLayer() const;

    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace ZantoPlatform
