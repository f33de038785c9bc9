#pragma once

#include <QtCore/QObject>

#include <functional>

class QWidget;

namespace ZantoPlatform {

class FocusFrame;

// Makes a plain view that acts on a tap (a settings row) a Tab stop that
// Return or Space press, with a ring while it has the focus. Lives as the
// view's child.
class PressableView : public QObject
{
    Q_OBJECT
public:
    PressableView(QWidget *view, std::function<void()> press);

    static PressableView *of(const QWidget *view);
    void press();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_view;
    std::function<void()> m_press;
    FocusFrame *m_ring;
};

} // namespace ZantoPlatform
