#include "Pages/ZantoWebGesture.h"

#include "Core/ZantoDateUtil.h"

#include <QtGui/QKeyEvent>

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
    const bool recent = m_lastMs >= 0 && ZantoDateUtil::monotonicMs() - m_lastMs <= kWindowMs;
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
        m_lastMs = ZantoDateUtil::monotonicMs();
        break;
    case QEvent::KeyPress: {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (!key->isAutoRepeat()
            && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space))
            m_lastMs = ZantoDateUtil::monotonicMs();
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
