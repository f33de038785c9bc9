#include "Platform/UIKit/internal/NavigationTapGate.h"

#include "Platform/PlatformLog.h"

#include <QtCore/QEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

namespace ZantoPlatform {

NavigationTapGate::NavigationTapGate(QObject *parent, std::function<bool()> active, Covered covered)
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
    m_touchSwallowing = false;
}

bool NavigationTapGate::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    const bool press = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
    const bool follow = type == QEvent::MouseMove || type == QEvent::MouseButtonRelease;
    const bool touchBegin = type == QEvent::TouchBegin;
    const bool touchFollow = type == QEvent::TouchUpdate || type == QEvent::TouchEnd || type == QEvent::TouchCancel;
    if (!press && !follow && !touchBegin && !touchFollow)
        return false;
    // The rest of a swallowed gesture goes with it; the rest of one that
    // began before the gate closed goes where it went.
    if (follow || touchFollow) {
        bool &swallowing = follow ? m_swallowing : m_touchSwallowing;
        if (!swallowing)
            return false;
        if (type == QEvent::MouseButtonRelease || type == QEvent::TouchEnd || type == QEvent::TouchCancel)
            swallowing = false;
        return true;
    }
    (press ? m_swallowing : m_touchSwallowing) = false;
    if (!m_active()) {
        if (!m_touchSwallowing && !m_swallowing)
            disarm();
        return false;
    }
    if (!watched->isWidgetType() || !m_covered(static_cast<QWidget *>(watched), type == QEvent::MouseButtonDblClick))
        return false;
    ZPLOG_DEBUG(QStringLiteral("a tap on a screen below the one just shown; ignored"));
    (press ? m_swallowing : m_touchSwallowing) = true;
    return true;
}

} // namespace ZantoPlatform
