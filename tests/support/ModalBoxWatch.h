#pragma once

// Application-modal boxes (a QMessageBox, a QDialog::exec) that show while
// a watch lives: each is counted and answered (rejected) from its own event
// loop, so that a test that should see none fails instead of hanging.
// `inside` runs once, inside the first box's loop: what a user or a host
// does while such a box is up; the box is answered only after what that
// posted (a screen's destruction, say) ran in the box's loop too.

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QDialog>
#include <QtWidgets/QWidget>

#include <functional>
#include <utility>

class ModalBoxWatch : public QObject
{
public:
    explicit ModalBoxWatch(std::function<void()> inside = {})
        : m_inside(std::move(inside))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~ModalBoxWatch() override { QCoreApplication::instance()->removeEventFilter(this); }

    int shown() const { return m_shown; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        if (!widget->isWindow() || widget->windowModality() != Qt::ApplicationModal)
            return false;
        ++m_shown;
        QPointer<QWidget> box(widget);
        QTimer::singleShot(0, this, [this, box] {
            if (m_inside)
                std::exchange(m_inside, {})();
            QTimer::singleShot(0, this, [box] {
                if (auto *dialog = qobject_cast<QDialog *>(box.data()))
                    dialog->reject();
                else if (box)
                    box->close();
            });
        });
        return false;
    }

private:
    std::function<void()> m_inside;
    int m_shown = 0;
};
