#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <optional>

// The trust record of one web screen's page: which origins and addresses are
// trusted, which navigations are under way and who started them, which
// document the main frame holds and whether it is trusted, and so whether a
// bridge message's sender may act. The screen and its request interceptor ask
// it; neither keeps trust state of its own.
//
// Trust is by exact origin (scheme, host, port) for the platform's API and
// page domains and for where the server redirected the host's own load, and
// by exact address for what the host itself asked to load. The upload file
// domain's origin, which serves users' content, is never trusted.
//
// A document's trust is decided once, when it is created, from the
// navigation that made it. What a page reports about its own address (the
// history API) is never a source of trust. Documents made without a response
// (a javascript: URL, about:blank) take the trust of the document they
// replace, never of a navigation in flight.
//
// An exact address is trusted only for a document that the screen's own
// load, reload or history step made and that nothing else can script: a
// page's own reload or history step gets origin trust only, and once the
// page opened a window (which keeps a hold on its opener for good: this
// engine cannot cut it), no later document of the screen gets the exact
// address's trust.
//
// The engine calls the page's navigation policy and then the request
// interceptor, both on the GUI thread, in that order for each main-frame
// request.
class ZantoWebTrust
{
public:
    // What a document's own script world says of it when it is created,
    // before the page's scripts run; the page can neither read nor change it.
    struct DocumentFacts
    {
        QString id;        // random, one per document
        QUrl url;          // where it was created
        QString origin;    // its origin as the engine serialises it ("null" when opaque)
        QString entryKey;  // its session history entry's key (empty when unknown)
        bool fromResponse = true; // made from an answer, not from a javascript: URL or about:blank
        bool byWorker = false;    // a service worker answered for it, not the server
    };
    // The facts as the document's world wrote them (JSON); nullopt when malformed.
    static std::optional<DocumentFacts> parseFacts(const QString &text);

    // "scheme://host:port" with the scheme's default port filled in; empty
    // for what has no web origin (file:, data:, qrc:, an opaque "null").
    static QString originOf(const QUrl &url);
    // The address without its fragment, as trust compares it.
    static QString addressOf(const QUrl &url);

    // --- what is trusted
    void addTrustedOrigin(const QUrl &url);
    void addTrustedAddress(const QUrl &url);
    void setNeverTrustedOrigin(const QUrl &url);
    bool isTrusted(const QUrl &url) const;
    bool isTrustedOrigin(const QUrl &url) const;
    bool isNeverTrusted(const QUrl &url) const;
    // One of the exact addresses the host itself gave.
    bool isHostAddress(const QUrl &url) const;

    // --- what the screen itself starts
    // The screen loads `url`. `hostChoice`: the host's own address, whose
    // server redirects lead to trusted origins. `mayGrant` false: no header
    // sets whatever the address (a new window's first load).
    void expectLoad(const QUrl &url, bool hostChoice, bool mayGrant = true);
    // The screen steps back or forward to the entry now at `url`.
    void expectHistoryStep(const QUrl &url);
    // The screen reloads the current document's own address `url`.
    void expectReload(const QUrl &url);
    // Whether the navigation under way is the host's own load or one of its
    // server redirects.
    bool isInHostChoice() const;
    // Whether the navigation under way is one the screen itself started.
    bool isNavigationScreens() const { return m_chain.active && isScreens(m_chain.starter); }
    // Where the current document was committed: what refresh reloads (the
    // history API moves the address the page shows, not this one).
    QString committedAddress() const { return m_doc.address; }

    // --- what the engine tells
    // The policy let a main-frame navigation (or a redirect) to `url` go.
    void navigationAccepted(const QUrl &url, int policyType);
    // A main-frame request (engine's navigation type and initiator); answers
    // whether it carries the host's header sets.
    bool mainFrameRequest(const QUrl &url, int requestType, const QUrl &initiator);
    // The main frame holds a new document (told by its marker line, or with
    // its first bridge message, whichever comes first).
    void documentCreated(const DocumentFacts &facts);
    // The main frame's load to `url` ended; `succeeded`: with its document.
    void navigationEnded(const QUrl &url, bool succeeded);
    // The main frame shows an error page.
    void errorPageShown();
    // A child frame whose document the top's scripts can reach was created at `url`.
    void sameOriginFrameCreated(const QUrl &url);
    // The page opened a window: it can reach every later document of the
    // screen (as its opener), whatever it shows now or later.
    void windowOpened() { m_windowOpened = true; }
    bool hasOpenedWindow() const { return m_windowOpened; }

    // --- the current document
    QString documentId() const { return m_doc.id; }
    bool isDocumentTrusted() const;
    // A same-origin child frame that is not trusted itself shares the document.
    bool isDocumentShared() const { return m_doc.shared; }
    // The current document came of a navigation the screen itself started.
    bool isDocumentScreens() const { return m_doc.byScreen; }
    // The origins whose pages act as the host's own: the trusted ones and
    // those of the host's exact addresses ("scheme://host:port").
    QStringList hostOrigins() const;
    // The bridge's sender check: messages count only from the document the
    // main frame holds now, told by the sender's own script world.
    bool isCurrentDocument(const QString &id) const { return !id.isEmpty() && id == m_doc.id; }

private:
    enum class Starter {
        Nobody,            // a request no policy decision announced
        ScreenLoad,        // the screen's own load (first, tab, refresh of a moved address)
        ScreenReload,      // the screen's refresh of the current document's address
        ScreenHistoryStep, // the screen's back or forward
        PageHistoryStep,   // the page's own history.back(), location.reload()
        PageNavigation,    // a link, a form, a script, a meta refresh
    };
    // One main-frame navigation and its server redirects, until it commits.
    struct Chain
    {
        bool active = false;
        Starter starter = Starter::Nobody;
        bool hostChoice = false;
        bool headers = false; // its requests carry the header sets
        bool intercepted = false;
        int requestType = -1; // the engine's type of its first request
        QString address;      // where it is now
    };
    struct Document
    {
        QString id;
        QString address;    // where its navigation committed it
        QString origin;     // originOf(address): who may start requests with its header sets
        QString selfOrigin; // its origin as its world told it (inheritance compares this)
        bool trusted = false;
        bool byNavigation = false; // trusted by its own navigation, not inherited
        bool shared = false;
        bool pending = false; // committed by its load's end; its verdict waits for its facts
        bool byScreen = false; // its navigation was the screen's own
    };
    struct Entry
    {
        QString address;
        bool trusted = false;
    };

    void startChain(const QUrl &url, int policyType);
    void leaveChain();
    // The verdict of `chain` for its document `facts`.
    bool verdict(const Chain &chain, const DocumentFacts &facts) const;
    void commit(const Chain &chain, const DocumentFacts &facts);
    void inherit(const DocumentFacts &facts);
    void recordEntry(const QString &key, const Entry &entry);
    static bool isScreens(Starter starter);

    QSet<QString> m_trustedOrigins;
    QSet<QString> m_trustedAddresses;
    QString m_neverTrustedOrigin;
    // What the screen started and the engine has not shown yet.
    QString m_expectedLoad;
    bool m_expectedHostChoice = false;
    bool m_expectedMayGrant = true;
    QString m_expectedHistory;
    Starter m_expectedHistoryStarter = Starter::ScreenHistoryStep;
    bool m_expectedHistoryHeaders = false;
    // Addresses whose documents were trusted by their own navigation (a
    // screen's step back to one carries the header sets).
    QSet<QString> m_trustedByNavigation;
    // Session history entries by their key: where their document was
    // committed and whether it was trusted. Restoring an entry restores its
    // trust only at that same address.
    QHash<QString, Entry> m_entries;
    QStringList m_entryOrder;
    Chain m_chain;
    bool m_policyRedirect = false; // the policy's last decision was a redirect
    // The navigation whose load ended before its document's facts came.
    std::optional<Chain> m_unmarked;
    Document m_unmarkedPrevious; // what that navigation's document replaced
    QStringList m_seenDocuments; // ids already told, newest last
    // Navigations left before their document was told.
    QList<Chain> m_leftChains;
    Document m_doc;
    bool m_windowOpened = false;
};
