#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QRectF>

class QWidget;

namespace ZantoPlatform {

// The keyboard notifications screens rely on to move their input panels.
// A desktop has no on-screen keyboard, so they follow the focus: a text
// input gaining the focus "shows" the keyboard, losing it "hides" it. The
// keyboard's height is 0 unless set (its frame lies on the window's bottom
// edge), so panels stay where they are while their logic still runs. Each
// event is emitted as a signal and posted to the default notification
// centre with userInfo {"frameBegin", "frameEnd" (QRectF, window
// coordinates), "animationDuration" (seconds)}.
class KeyboardObserver : public QObject
{
    Q_OBJECT
public:
    struct Info
    {
        QRectF frameBegin;
        QRectF frameEnd;
        double animationDuration = 0.25;
    };

    static KeyboardObserver *shared();

    static QString willShowNotification();        // "ZantoKeyboardWillShowNotification"
    static QString didShowNotification();         // "ZantoKeyboardDidShowNotification"
    static QString willHideNotification();        // "ZantoKeyboardWillHideNotification"
    static QString didHideNotification();         // "ZantoKeyboardDidHideNotification"
    static QString willChangeFrameNotification(); // "ZantoKeyboardWillChangeFrameNotification"
    static QString didChangeFrameNotification();  // "ZantoKeyboardDidChangeFrameNotification"

    bool isKeyboardShown() const;
    QRectF keyboardFrame() const;
    double keyboardHeight() const;
    void setKeyboardHeight(double height);

    static bool isTextInput(const QWidget *widget);

Q_SIGNALS:
    void keyboardWillShow(const ZantoPlatform::KeyboardObserver::Info &info);
    void keyboardDidShow(const ZantoPlatform::KeyboardObserver::Info &info);
    void keyboardWillHide(const ZantoPlatform::KeyboardObserver::Info &info);
    void keyboardDidHide(const ZantoPlatform::KeyboardObserver::Info &info);
    void keyboardWillChangeFrame(const ZantoPlatform::KeyboardObserver::Info &info);
    void keyboardDidChangeFrame(const ZantoPlatform::KeyboardObserver::Info &info);

private:
    explicit KeyboardObserver(QObject *parent);
    void focusChanged(QWidget *old, QWidget *now);
    void emitEvent(bool show, QWidget *window);

    bool m_shown = false;
    double m_height = 0;
    QRectF m_frame;
    QPointer<QWidget> m_window;
};

} // namespace ZantoPlatform
