#pragma once

#include <QtCore/QString>

class QWebEngineProfile;

// The component's web profiles, created with the first web page of each: no
// profile and no renderer process exist before. Each user has two: one for
// the screens of the host's own pages (trusted) and one for peers' links
// (untrusted), so neither reads the other's cookies, storage, cache or
// service workers. All are off the record (nothing of a page is kept on
// disk); a user's pair is dropped at their logout, and a new screen of the
// same user starts empty. No profile runs service workers.
//
// The bridge runs in two script worlds of each main-frame document. The
// page's world gets window.webkit.messageHandlers, which hands each message
// to the document's own world (a world of the component that page scripts
// can neither read nor reach). That world alone holds the channel to the
// screen: it sends each message with its document's facts (id, address,
// origin) as they stood when the document was created, so the screen knows
// which document spoke, and it bounds what a page can send.
class ZantoWebEngine
{
public:
    // The profile of `user`'s trusted or untrusted screens.
    static QWebEngineProfile *profile(const QString &user, bool trusted);
    // Drops `user`'s profiles: each goes with its last page, and what its
    // pages kept goes with it. Called when the user logs out.
    static void clearUser(const QString &user);
    // Pages of a profile: a dropped profile is deleted after its last one.
    static void pageCreated(QWebEngineProfile *profile);
    static void pageDestroyed(QWebEngineProfile *profile);
    static bool isStarted();
    // The engine's environment, before it starts: pages are open to screen
    // readers (QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY, unless the host set
    // it); the engine refuses to start as root with its sandbox on, so as
    // root the sandbox is turned off (one log line says so). Every entry
    // point goes through profile(), which calls this first.
    static void prepareProcess();
    // What a new main-frame document logs first from its own world, followed
    // by its facts (JSON, see ZantoWebTrust::DocumentFacts).
    static QString documentMarker();
    // What a child frame's new document logs, from the same world, when it
    // shares the top document's origin, followed by its address.
    static QString frameMarker();
    // The engine's own user agent, read once before the component changes it.
    static QString defaultUserAgent();
    // The page's world: the message handlers.
    static QString bridgeScriptSource();
    // The document's own world: its facts, the channel client, the bounds.
    static QString documentScriptSource();
    // The page's own world, in every frame: a document whose origin is not
    // one of `hostOrigins` ("scheme://host:port", or "file://") cannot write
    // the system clipboard (execCommand copy and cut, the Clipboard API). The
    // user's own copy (keys, the context menu) is not the page's.
    static QString clipboardGuardSource(const QStringList &hostOrigins);
    // The component's world of the same documents: a copy or cut that the
    // user's keys did not ask for is stopped there, with nothing to write
    // (it also catches a copy function taken from another frame).
    static QString clipboardEventGuardSource(const QStringList &hostOrigins);
    // Both clipboard guards for every document of `profile`, allowing the
    // host origins any of its screens named so far (these only grow). They
    // are the profile's, not each page's: with scripts added and dropped
    // with every page, after some hundreds of pages a new page's document
    // kept the bridge's node in place of its own markup (a blank page). So
    // they change only when a screen names an origin not allowed yet.
    static void guardClipboard(QWebEngineProfile *profile, const QStringList &hostOrigins);
    // The world the channel lives in.
    static quint32 bridgeWorldId();
    // The name the bridge object is published under.
    static QString bridgeObjectName();

    // What one document may send in a second (and at once): messages and
    // body text; beyond it messages are dropped and counted.
    static constexpr int kMessagesPerSecond = 50;
    static constexpr qsizetype kBodyTextPerSecond = 4 * 1024 * 1024;
};
