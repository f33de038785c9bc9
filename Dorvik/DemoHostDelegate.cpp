/*
 * Passes each host callback from the component, with its arguments unchanged, to the main screen's
 * method of the same name. The screen is held through a QPointer, so once the screen is destroyed
 * every callback does nothing instead of calling into a deleted object.
 */
#include "DemoHostDelegate.h"

#include "ViewController.h"

DemoHostDelegate::DemoHostDelegate(ViewController *screen)
    : m_screen(screen)
{
}

void DemoHostDelegate::initSDKSuccess()
{
    // This check runs on every call because the QPointer reads null after the screen is deleted,
    // and this delegate may outlive the screen.
    if (m_screen)
        m_screen->initSDKSuccess();
}

void DemoHostDelegate::initSDKError(const QString &message)
{
    if (m_screen)
        m_screen->initSDKError(message);
}

void DemoHostDelegate::exitSDKSuccess()
{
    if (m_screen)
        m_screen->exitSDKSuccess();
}

void DemoHostDelegate::socketServerConnected(bool success, const QString &message)
{
    if (m_screen)
        m_screen->socketServerConnected(success, message);
}

// kickedOut is passed on as given. Telling a forced disconnect from an ordinary one is left to the
// screen.
void DemoHostDelegate::socketServerDisconnected(bool kickedOut, const QString &message)
{
    if (m_screen)
        m_screen->socketServerDisconnected(kickedOut, message);
}

void DemoHostDelegate::pushServerBind(bool success, const QString &message)
{
    if (m_screen)
        m_screen->pushServerBind(success, message);
}

void DemoHostDelegate::pushServerUnbind(bool success, const QString &message)
{
    if (m_screen)
        m_screen->pushServerUnbind(success, message);
}

void DemoHostDelegate::messageNumChangeCallback(const QString &sessionTypeId, qint64 newMsgNum,
                                                const QString &lastMsg, const QDateTime &lastMsgTime)
{
    if (m_screen)
        m_screen->messageNumChangeCallback(sessionTypeId, newMsgNum, lastMsg, lastMsgTime);
}

void DemoHostDelegate::messageContentChangeCallback(const QString &sessionType)
{
    if (m_screen)
        m_screen->messageContentChangeCallback(sessionType);
}

void DemoHostDelegate::messageContentClickCallback(const QString &outParam)
{
    if (m_screen)
        m_screen->messageContentClickCallback(outParam);
}

void DemoHostDelegate::innerActionClick(qint64 actionType, const QVariantMap &actionPrama)
{
    if (m_screen)
        m_screen->innerActionClick(actionType, actionPrama);
}
