/*
 * Records when the user last made a left click, a touch end, or a non-repeating Enter, Return or
 * Space key in a watched view, through an event filter that also follows widgets added later.
 * take() and takeInDocument() answer once whether such a gesture lies within kWindowMs, then clear
 * both the view's and the document's times. takeInDocument() also needs the top document's own
 * report, from seenByDocument(), within the window. forget() marks a change of document: for
 * take(), a view gesture at or before that moment no longer counts.
 */
#include "Pages/ZantoWebGesture.h"

#include "Core/ZantoDateUtil.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>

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

namespace {

bool isRecent(qint64 ms)
{
    // A negative time means unset. Example: a gesture at 10000 ms, checked at 14000, counts (4000
    // ≤ 5000); checked at 15001, it does not.
    return ms >= 0 && ZantoDateUtil::monotonicMs() - ms <= ZantoWebGesture::kWindowMs;
}

} // namespace

void ZantoWebGesture::seenByDocument()
{
    m_documentMs = ZantoDateUtil::monotonicMs();
}

void ZantoWebGesture::forget()
{
    m_forgottenMs = ZantoDateUtil::monotonicMs();
    m_documentMs = -1;
}

bool ZantoWebGesture::take()
{
    // The gesture must come strictly after the last forget(), so a click in the same millisecond
    // as a document change belongs to the old document.
    const bool recent = isRecent(m_lastMs) && m_lastMs > m_forgottenMs;
    m_lastMs = -1;
    m_documentMs = -1;
    return recent;
}

bool ZantoWebGesture::takeInDocument()
{
    // There is no forget() check here, because forget() already cleared m_documentMs; a report
    // from the new document is needed.
    const bool recent = isRecent(m_lastMs) && isRecent(m_documentMs);
    m_lastMs = -1;
    m_documentMs = -1;
    return recent;
}

bool ZantoWebGesture::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ChildAdded:
        // Watching on ChildAdded reaches widgets created later, and watch() also walks their
        // existing children.
        if (QObject *child = static_cast<QChildEvent *>(event)->child(); child && child->isWidgetType())
            watch(child);
        break;
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            m_lastMs = ZantoDateUtil::monotonicMs();
            ++m_inputs;
        }
        break;
    case QEvent::TouchEnd:
        m_lastMs = ZantoDateUtil::monotonicMs();
        ++m_inputs;
        break;
    case QEvent::KeyPress: {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (!key->isAutoRepeat()
            && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space)) {
            m_lastMs = ZantoDateUtil::monotonicMs();
            ++m_inputs;
        }
        break;
    }
    default:
        break;
    }
    // The filter only observes: every event is passed on.
    return QObject::eventFilter(watched, event);
}
