/*
 * Simulates keyboard show and hide events from focus changes. Each time the focus moves between an
 * editable text input and anything else, emitEvent computes begin and end frames along the
 * window's bottom edge, updates the stored state, and announces the change through signals and the
 * default notification centre.
 */
#include "Platform/UIKit/KeyboardObserver.h"

#include "Platform/NotificationCenter.h"

#include <QtWidgets/QAbstractSpinBox>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTextEdit>

namespace ZantoPlatform {

KeyboardObserver::KeyboardObserver(QObject *parent)
    : QObject(parent)
{
    connect(qApp, &QApplication::focusChanged, this, &KeyboardObserver::focusChanged);
}

KeyboardObserver *KeyboardObserver::shared()
{
    static QPointer<KeyboardObserver> instance;
    // The guarded pointer becomes null if the application object deletes the observer, and a new
    // one is then created here.
    if (!instance)
        instance = new KeyboardObserver(qApp);
    return instance;
}

QString KeyboardObserver::willShowNotification() { return QStringLiteral("ZantoKeyboardWillShowNotification"); }
QString KeyboardObserver::didShowNotification() { return QStringLiteral("ZantoKeyboardDidShowNotification"); }
QString KeyboardObserver::willHideNotification() { return QStringLiteral("ZantoKeyboardWillHideNotification"); }
QString KeyboardObserver::didHideNotification() { return QStringLiteral("ZantoKeyboardDidHideNotification"); }
QString KeyboardObserver::willChangeFrameNotification()
{
    return QStringLiteral("ZantoKeyboardWillChangeFrameNotification");
}
QString KeyboardObserver::didChangeFrameNotification()
{
    return QStringLiteral("ZantoKeyboardDidChangeFrameNotification");
}

bool KeyboardObserver::isKeyboardShown() const { return m_shown; }
QRectF KeyboardObserver::keyboardFrame() const { return m_frame; }
double KeyboardObserver::keyboardHeight() const { return m_height; }
void KeyboardObserver::setKeyboardHeight(double height) { m_height = std::max(0.0, height); }

bool KeyboardObserver::isTextInput(const QWidget *w)
{
    // Read-only editors and every other widget type count as not taking text input.
    if (!w)
        return false;
    if (auto *le = qobject_cast<const QLineEdit *>(w))
        return !le->isReadOnly();
    if (auto *te = qobject_cast<const QTextEdit *>(w))
        return !te->isReadOnly();
    if (auto *pe = qobject_cast<const QPlainTextEdit *>(w))
        return !pe->isReadOnly();
    if (auto *sb = qobject_cast<const QAbstractSpinBox *>(w))
        return !sb->isReadOnly();
    return false;
}

void KeyboardObserver::focusChanged(QWidget *, QWidget *now)
{
    const bool wantShown = isTextInput(now);
    // Only a change of state emits, so focus passing between two editable fields, or between two
    // other widgets, sends nothing.
    if (wantShown == m_shown)
        return;
    // Hiding uses the window remembered from the last show, because the newly focused widget may
    // be null or in another window.
    emitEvent(wantShown, wantShown ? now->window() : m_window.data());
}

void KeyboardObserver::emitEvent(bool show, QWidget *window)
{
    // Without a window the frames assume a 375×667 size. For a 400×800 window and a height of 300,
    // hidden is (0, 800, 400, 300) and shown is (0, 500, 400, 300); with the default height of 0
    // both lie flat on the bottom edge.
    const QSizeF size = window ? QSizeF(window->size()) : QSizeF(375, 667);
    const QRectF hidden(0, size.height(), size.width(), m_height);
    const QRectF shown(0, size.height() - m_height, size.width(), m_height);
    Info info;
    info.frameBegin = show ? hidden : m_frame;
    info.frameEnd = show ? shown : hidden;
    // State is stored before anything is emitted, so receivers that query isKeyboardShown or
    // keyboardFrame see the new values.
    m_shown = show;
    m_frame = show ? shown : QRectF();
    m_window = window;
    const QVariantMap userInfo{{QStringLiteral("frameBegin"), info.frameBegin},
                               {QStringLiteral("frameEnd"), info.frameEnd},
                               {QStringLiteral("animationDuration"), info.animationDuration}};
    NotificationCenter &center = NotificationCenter::defaultCenter();
    // Each step emits its signal and then posts the matching notification, in the order
    // willChangeFrame, willShow or willHide, didShow or didHide, and didChangeFrame.
    if (show) {
        Q_EMIT keyboardWillChangeFrame(info);
        center.post(willChangeFrameNotification(), QVariant(), userInfo);
        Q_EMIT keyboardWillShow(info);
        center.post(willShowNotification(), QVariant(), userInfo);
        Q_EMIT keyboardDidShow(info);
        center.post(didShowNotification(), QVariant(), userInfo);
    } else {
        Q_EMIT keyboardWillChangeFrame(info);
        center.post(willChangeFrameNotification(), QVariant(), userInfo);
        Q_EMIT keyboardWillHide(info);
        center.post(willHideNotification(), QVariant(), userInfo);
        Q_EMIT keyboardDidHide(info);
        center.post(didHideNotification(), QVariant(), userInfo);
    }
    Q_EMIT keyboardDidChangeFrame(info);
    center.post(didChangeFrameNotification(), QVariant(), userInfo);
}

} // namespace ZantoPlatform
