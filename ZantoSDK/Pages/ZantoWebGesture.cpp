#include "Pages/ZantoWebGesture.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QKeyEvent>

namespace {

qint64 monotonicMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

} // namespace

ZantoWebGesture::ZantoWebGesture(QObject *parent)
    : QObject(parent)
{
}

void ZantoWebGesture::watch(QObject *widget)
{
    widget->installEventFilter(this);
    for (QObject *child : widget->children())
        if (child->isWidgetType())
            watch(child);
}

bool ZantoWebGesture::take()
{
    const bool recent = m_lastMs >= 0 && monotonicMs() - m_lastMs <= kWindowMs;
    m_lastMs = -1;
    return recent;
}

bool ZantoWebGesture::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ChildAdded:
        if (QObject *child = static_cast<QChildEvent *>(event)->child(); child && child->isWidgetType())
            watch(child);
        break;
    case QEvent::MouseButtonRelease:
    case QEvent::TouchEnd:
        m_lastMs = monotonicMs();
        break;
    case QEvent::KeyPress: {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (!key->isAutoRepeat()
            && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space))
            m_lastMs = monotonicMs();
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
