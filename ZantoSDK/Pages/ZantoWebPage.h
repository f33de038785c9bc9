#pragma once

#include <QtCore/QPointer>
#include <QtWebEngineCore/QWebEnginePage>

#include <functional>

class QWebChannel;

// A page of one of the component's profiles (ZantoWebEngine) whose
// navigation decisions and new windows go to its screen; script console
// lines go to the log.
//
// Script dialogs never wait for the user: the engine (6.4) wants their
// answer before it returns, and waiting would run an event loop inside the
// page's call in which the page's own screen can be closed and destroyed.
// Each is answered at once (alert goes on, confirm is "cancel", prompt is
// refused) and told to the screen, which shows it in its own notice. A
// leaving page's "are you sure" (beforeunload) lets it leave.
class ZantoWebPage : public QWebEnginePage
{
    Q_OBJECT
public:
    enum class ScriptDialog { Alert, Confirm, Prompt };
    Q_ENUM(ScriptDialog)

    using Policy = std::function<bool(const QUrl &url, NavigationType type, bool isMainFrame)>;
    // The page a new window of this one opens in; null refuses the window.
    using WindowOpener = std::function<QWebEnginePage *()>;

    ZantoWebPage(QWebEngineProfile *profile, QObject *parent);
    ~ZantoWebPage() override;
    void setPolicy(Policy policy) { m_policy = std::move(policy); }
    void setWindowOpener(WindowOpener opener) { m_windowOpener = std::move(opener); }
    // Takes every object off the page's script channel for good: the page
    // keeps an empty channel of its own until it goes, never none.
    void clearWebChannel();
    // The context menu's Copy writes the selected text itself: it is the
    // user's, and never goes through the page's copy event.
    void triggerAction(WebAction action, bool checked = false) override;

Q_SIGNALS:
    // A new main-frame document was created; `facts` as its own world told
    // them (ZantoWebTrust::parseFacts).
    void mainDocumentCreated(const QString &facts);
    // A child frame's document was created at `url`, and the top document's
    // scripts can reach it (and it them): the same origin.
    void sameOriginFrameCreated(const QUrl &url);
    // A document of `origin` asked for a script dialog (already answered).
    void scriptDialogAsked(ZantoWebPage::ScriptDialog kind, const QUrl &origin, const QString &message);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType type) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int lineNumber,
                                  const QString &sourceID) override;
    void javaScriptAlert(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptConfirm(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptPrompt(const QUrl &securityOrigin, const QString &msg, const QString &defaultValue,
                          QString *result) override;

private:
    Policy m_policy;
    WindowOpener m_windowOpener;
    QPointer<QWebChannel> m_emptyChannel;
};
