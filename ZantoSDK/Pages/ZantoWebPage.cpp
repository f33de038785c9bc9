#include "Pages/ZantoWebPage.h"

#include "Core/ZantoLog.h"
#include "Pages/ZantoWebEngine.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWebChannel/QWebChannel>

using namespace Qt::Literals::StringLiterals;

ZantoWebPage::ZantoWebPage(QWebEngineProfile *profile, QObject *parent)
    : QWebEnginePage(profile, parent)
{
    ZantoWebEngine::pageCreated(profile);
}

ZantoWebPage::~ZantoWebPage()
{
    ZantoWebEngine::pageDestroyed(profile());
}

bool ZantoWebPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    return m_policy ? m_policy(url, type, isMainFrame) : true;
}

// The engine (6.4) hands a document's request for the script channel to the
// page's channel transport without looking whether there still is one: a
// page without a channel has none, and a request from a document still on its
// way (the page's own navigation, after the screen closed) then crashes the
// process. An empty channel keeps the transport while nothing on it answers.
void ZantoWebPage::clearWebChannel()
{
    if (!m_emptyChannel)
        m_emptyChannel = new QWebChannel(this); // outlives the engine's transport: a child of the page
    setWebChannel(m_emptyChannel);
}

void ZantoWebPage::triggerAction(WebAction action, bool checked)
{
    if (action == Copy && hasSelection()) {
        QGuiApplication::clipboard()->setText(selectedText());
        return;
    }
    QWebEnginePage::triggerAction(action, checked);
}

QWebEnginePage *ZantoWebPage::createWindow(WebWindowType)
{
    return m_windowOpener ? m_windowOpener() : nullptr;
}

void ZantoWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &message, int lineNumber,
                                            const QString &sourceID)
{
    if (message.startsWith(ZantoWebEngine::documentMarker())) {
        Q_EMIT mainDocumentCreated(message.mid(ZantoWebEngine::documentMarker().size()));
        return;
    }
    if (message.startsWith(ZantoWebEngine::frameMarker())) {
        Q_EMIT sameOriginFrameCreated(QUrl(message.mid(ZantoWebEngine::frameMarker().size())));
        return;
    }
    ZLOG_DEBUG(u"网页控制台:%1[%2] %3"_s.arg(sourceID).arg(lineNumber).arg(message.left(1024)));
}

void ZantoWebPage::javaScriptAlert(const QUrl &securityOrigin, const QString &msg)
{
    Q_EMIT scriptDialogAsked(ScriptDialog::Alert, securityOrigin, msg);
}

bool ZantoWebPage::javaScriptConfirm(const QUrl &securityOrigin, const QString &msg)
{
    // The engine asks a leaving page's beforeunload through here, in its own
    // words: the user or the page chose to leave, and leaving never waits.
    static const QString leaving = QCoreApplication::translate(
        "QWebEnginePage", "Are you sure you want to leave this page? Changes that you made may not be saved.");
    if (msg == leaving)
        return true;
    Q_EMIT scriptDialogAsked(ScriptDialog::Confirm, securityOrigin, msg);
    return false;
}

bool ZantoWebPage::javaScriptPrompt(const QUrl &securityOrigin, const QString &msg, const QString &, QString *)
{
    // Refused: nothing the user types here ever reaches the page.
    Q_EMIT scriptDialogAsked(ScriptDialog::Prompt, securityOrigin, msg);
    return false;
}
