#include "Platform/UIKit/internal/NavigationTapGate.h"

#include "Platform/PlatformLog.h"

#include <QtCore/QEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

namespace ZantoPlatform {

NavigationTapGate::NavigationTapGate(QObject *parent, std::function<bool()> active,
                                     std::function<bool(QWidget *)> covered)
    : QObject(parent)
    , m_active(std::move(active))
    , m_covered(std::move(covered))
{
}

NavigationTapGate::~NavigationTapGate()
{
    disarm();
}

void NavigationTapGate::arm()
{
    // Installed last, asked first: the gestures and scrollers of the screens
    // below must not see what is swallowed here.
    if (qApp) {
        qApp->removeEventFilter(this);
        qApp->installEventFilter(this);
    }
    m_armed = true;
}

void NavigationTapGate::disarm()
{
    if (m_armed && qApp)
        qApp->removeEventFilter(this);
    m_armed = false;
    m_swallowing = false;
}

bool NavigationTapGate::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    const bool press = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
    const bool follow = type == QEvent::MouseMove || type == QEvent::MouseButtonRelease;
    const bool touch = type == QEvent::TouchBegin || type == QEvent::TouchUpdate || type == QEvent::TouchEnd;
    if (!press && !follow && !touch)
        return false;
    if (press)
        m_swallowing = false;
    if (follow && m_swallowing) {
        if (type == QEvent::MouseButtonRelease)
            m_swallowing = false;
        return true;
    }
    if (!m_active()) {
        if (!m_swallowing)
            disarm();
        return false;
    }
    if (!watched->isWidgetType() || !m_covered(static_cast<QWidget *>(watched)))
        return false;
    if (press) {
        ZPLOG_DEBUG(QStringLiteral("a tap on a screen below the one just shown; ignored"));
        m_swallowing = true;
        return true;
    }
    return touch;
}

} // namespace ZantoPlatform
