#include "Pages/ZantoWebEngine.h"

#include "Core/ZantoCommonUtil.h"
#include "Core/ZantoLog.h"
#include "Engine/ZantoEngineNotifications.h"
#include "Pages/ZantoBridgeBody.h"
#include "Pages/ZantoWebBridgeDispatcher.h"
#include "Pages/ZantoWebRequestInterceptor.h"
#include "Platform/NotificationCenter.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QRandomGenerator>
#include <QtCore/QSet>
#include <QtWebEngineCore/QWebEngineCookieStore>
#include <QtWebEngineCore/QWebEngineProfile>
#include <QtWebEngineCore/QWebEngineScript>
#include <QtWebEngineCore/QWebEngineScriptCollection>
#include <QtWebEngineCore/QWebEngineSettings>

#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Profiles by kind and user; dropped ones until their last page goes.
QHash<QString, QWebEngineProfile *> g_profiles;
QHash<QWebEngineProfile *, int> g_pages;
QSet<QWebEngineProfile *> g_dropped;
bool g_started = false;
QString g_defaultUserAgent;

// The page's world: the handlers hand each message to the document's own
// world through the node that world left in the new document (taken out
// before the page's markup is read, so only this script holds it).
const char *const kShim = R"JS(
(function () {
    if (window.top !== window || window.__zantoBridgeInstalled)
        return;
    function ours(node) {
        return node && String(node.nodeName).toLowerCase() === "@BOX@" ? node : null;
    }
    @UTF8SIZE@
    var box = ours(document.lastChild) || ours(document.documentElement && document.documentElement.lastChild);
    if (!box)
        return;
    box.parentNode.removeChild(box);
    window.__zantoBridgeInstalled = true;
    var names = @NAMES@;
    var LocalObject = Object;
    var stringify = JSON.stringify;
    var setAttribute = Element.prototype.setAttribute;
    var dispatch = EventTarget.prototype.dispatchEvent;
    var LocalEvent = Event;
    // An object built by another frame's script has that frame's prototypes.
    function foreign(body) {
        return body !== null && typeof body === "object" && !(body instanceof LocalObject);
    }
    function send(name, body) {
        var text;
        try { text = stringify(body === undefined ? null : body); } catch (e) { text = "null"; }
        if (typeof text !== "string")
            text = "null";
        var size = utf8Size(text);
        if (size > @LIMIT@)
            text = "";
        setAttribute.call(box, "data-m", stringify([name, text, foreign(body), size]));
        dispatch.call(box, new LocalEvent("zanto-message"));
    }
    // The screen's quick button: the document's own world asks for the
    // function its document named, only while that document is current.
    var getAttribute = Element.prototype.getAttribute;
    EventTarget.prototype.addEventListener.call(box, "zanto-call", function () {
        var path = String(getAttribute.call(box, "data-c") || "").split("."), owner = null, target = window;
        for (var i = 0; i < path.length && target !== null && target !== undefined; ++i) {
            owner = target;
            target = target[path[i]];
        }
        if (typeof target === "function")
            target.call(owner);
    });
    var handlers = {};
    names.forEach(function (name) {
        handlers[name] = Object.freeze({ postMessage: function (body) { send(name, body); } });
    });
    Object.defineProperty(window, "webkit", {
        value: Object.freeze({ messageHandlers: Object.freeze(handlers) }),
        writable: false, configurable: false
    });
})();
)JS";

// The document's own world, at its creation: its facts, told at once and
// sent with each message; the node for the page's world; the channel.
// "net": made from an answer (a javascript: URL's document and about:blank
// have no fetch), "key": its session history entry, "worker": a service
// worker answered for it.
const char *const kDocument = R"JS(
(function () {
    if (window.top !== window)
        return;
    var a = new Uint32Array(2);
    crypto.getRandomValues(a);
    var timing = null, entry = null;
    try { timing = performance.getEntriesByType("navigation")[0]; } catch (e) {}
    try { entry = window.navigation ? window.navigation.currentEntry : null; } catch (e) {}
    var facts = JSON.stringify({
        id: ("0000000" + a[0].toString(16)).slice(-8) + ("0000000" + a[1].toString(16)).slice(-8),
        url: String(location.href), origin: String(self.origin),
        key: entry && entry.key ? String(entry.key) : "",
        net: !!timing && (timing.fetchStart > 0 || timing.requestStart > 0 || timing.responseStart > 0),
        worker: !!(timing && timing.workerStart > 0) || !!(navigator.serviceWorker && navigator.serviceWorker.controller)
    });
    window.__zantoDocument = facts;
    console.debug("@MARKER@" + facts);
    // A new document has no element yet: the node is its only one until the
    // page's world takes it away, before the page's markup is read (a
    // document written whole, a javascript: URL's, has its elements already).
    var box = document.createElement("@BOX@");
    (document.documentElement || document).appendChild(box);
    var documentId = JSON.parse(facts).id;
    window.__zantoCall = function (id, name) {
        if (id !== documentId)
            return false;
        box.setAttribute("data-c", name);
        box.dispatchEvent(new Event("zanto-call"));
        return true;
    };
    @UTF8SIZE@
    var bridge = null, queue = [];
    var rate = @RATE@, budget = @BYTES@, tokens = rate, bytes = budget, last = Date.now();
    var dropped = 0, droppedName = "", notice = 0;
    // Same-origin child frames: those that said so, and those reachable now.
    function frames() {
        var out = (window.__zantoFrames || []).slice(0, 64);
        function scan(w) {
            for (var i = 0; i < w.frames.length && out.length < 64; ++i) {
                var f = w.frames[i];
                try { out.push(String(f.location.href)); } catch (e) {}
                scan(f);
            }
        }
        try { scan(window); } catch (e) {}
        return out.join("\n");
    }
    function forward(name, text, foreign, refused) {
        var item = [facts, name, text, foreign, frames(), refused];
        if (bridge)
            bridge.post.apply(bridge, item);
        else if (queue.length < 64)
            queue.push(item);
    }
    box.addEventListener("zanto-message", function () {
        var raw = box.getAttribute("data-m");
        box.removeAttribute("data-m");
        if (typeof raw !== "string" || raw.length > @LIMIT@ + 4096)
            return;
        var m;
        try { m = JSON.parse(raw); } catch (e) { return; }
        if (!Array.isArray(m) || typeof m[0] !== "string" || typeof m[1] !== "string")
            return;
        var name = m[0].slice(0, 64), text = m[1], size = Number(m[3]) || 0;
        var now = Date.now(), elapsed = Math.max(0, now - last);
        last = now;
        tokens = Math.min(rate, tokens + elapsed * rate / 1000);
        bytes = Math.min(budget, bytes + elapsed * budget / 1000);
        if (tokens < 1 || bytes < text.length) {
            // Over this document's share: dropped, and said once a second.
            ++dropped;
            droppedName = name;
            if (!notice) {
                notice = setTimeout(function () {
                    forward(droppedName, String(dropped), false, 2);
                    dropped = 0;
                    notice = 0;
                }, 1000);
            }
            return;
        }
        tokens -= 1;
        bytes -= text.length;
        if (size > @LIMIT@ || utf8Size(text) > @LIMIT@)
            forward(name, String(size), m[2] === true, 1); // too long: said, not sent
        else
            forward(name, text, m[2] === true, 0);
    });
    // The user's own primary click or Enter or Space key in this document
    // (a child frame's reach it not), told before the page's handlers run.
    function gesture(e) {
        if (!e.isTrusted || (e.type === "click" && e.button !== 0)
            || (e.type === "keydown" && (e.repeat || (e.key !== "Enter" && e.key !== " "))))
            return;
        forward("", "", false, @GESTURE@);
    }
    window.addEventListener("click", gesture, true);
    window.addEventListener("keydown", gesture, true);
    function connect() {
        if (!(window.qt && window.qt.webChannelTransport)) {
            setTimeout(connect, 10);
            return;
        }
        new QWebChannel(window.qt.webChannelTransport, function (channel) {
            bridge = channel.objects["@BRIDGE@"];
            var pending = queue;
            queue = [];
            pending.forEach(function (item) { bridge.post.apply(bridge, item); });
        });
    }
    connect();
})();
)JS";

// Every new document, a child frame's or a window's: it tells each top
// document it can script (its top, its opener, their openers) that it is
// there, in that document's own world, before its scripts run. A child
// frame of the top's origin also logs its creation.
const char *const kReach = R"JS(
(function () {
    var here = String(location.href), seen = [], queue = [];
    try { queue.push(window.top); } catch (e) {}
    try { queue.push(window.opener); } catch (e) {}
    try { queue.push(window.top.opener); } catch (e) {}
    for (var i = 0; i < queue.length && i < 16; ++i) {
        var w = queue[i];
        if (!w || seen.indexOf(w) >= 0)
            continue;
        seen.push(w);
        try { queue.push(w.opener); } catch (e) {}
        var reachable = false;
        try { reachable = w !== window && w.top === w && !!w.document; } catch (e) {}
        if (!reachable)
            continue;
        try { (w.__zantoFrames = w.__zantoFrames || []).push(here); } catch (e) {}
        if (w === window.top)
            console.debug("@FRAME@" + here);
    }
})();
)JS";

// Whether the document is of one of the host's origins: then the script
// that holds this does nothing.
const char *const kHostPage = R"JS(var allowed = @ORIGINS@;
    function norm(o) {
        var m = /^(https?):\/\/(.+?)(?::(\d+))?$/i.exec(String(o));
        if (!m)
            return String(o);
        var scheme = m[1].toLowerCase();
        return scheme + "://" + m[2].toLowerCase() + ":" + (m[3] || (scheme === "https" ? "443" : "80"));
    }
    var here = "null";
    try { here = norm(self.origin); } catch (e) {}
    if (allowed.indexOf(here) >= 0)
        return;)JS";

// Every document in every frame, in the page's own world before its
// scripts: the system clipboard is the user's, not a page's, unless the
// document is of one of the host's origins. A frame's own Document and
// Clipboard are guarded by this same script in its frame (in a frame made
// just now, a moment later: the world's guard below covers that moment).
const char *const kClipboardGuard = R"JS(
(function () {
    @HOSTPAGE@
    var define = Object.defineProperty;
    try {
        var exec = Document.prototype.execCommand;
        define(Document.prototype, "execCommand", {
            configurable: false, writable: false, enumerable: true,
            value: function execCommand(command) {
                var name = String(command).toLowerCase();
                if (name === "copy" || name === "cut")
                    return false;
                return exec.apply(this, arguments);
            }
        });
    } catch (e) {}
    try {
        if (typeof Clipboard === "function") {
            ["write", "writeText"].forEach(function (name) {
                define(Clipboard.prototype, name, {
                    configurable: false, writable: false, enumerable: true,
                    value: function () {
                        return Promise.reject(new DOMException("The page may not write the clipboard.", "NotAllowedError"));
                    }
                });
            });
        }
    } catch (e) {}
})();
)JS";

// The same documents in the component's world: a copy or cut the user did
// not ask for with their keys is stopped before the page's handlers see it,
// with nothing selected, so that nothing is written (a page can take a copy
// function its own guard never saw from a frame it has just made, and use it
// on a document of its own). The context menu's copy writes the selection
// itself (ZantoWebPage::triggerAction) and never reaches the page.
const char *const kClipboardEvents = R"JS(
(function () {
    @HOSTPAGE@
    var keyed = false;
    addEventListener("keydown", function (e) {
        if (!e.isTrusted)
            return;
        var key = String(e.key).toLowerCase(), ctrl = e.ctrlKey || e.metaKey;
        keyed = (ctrl && (key === "c" || key === "x")) || (e.ctrlKey && key === "insert") || (e.shiftKey && key === "delete");
        if (keyed)
            setTimeout(function () { keyed = false; }, 0);
    }, true);
    function refuse(e) {
        if (keyed)
            return;
        e.stopImmediatePropagation();
        try { getSelection().removeAllRanges(); } catch (x) {}
        var field = document.activeElement;
        try {
            if (field && typeof field.selectionEnd === "number")
                field.setSelectionRange(field.selectionEnd, field.selectionEnd);
        } catch (x) {}
    }
    addEventListener("copy", refuse, true);
    addEventListener("cut", refuse, true);
})();
)JS";

// A text's length in UTF-8 bytes, as the bound on a body counts it (a
// text longer in units is too long uncounted).
const char *const kUtf8Size = R"JS(function utf8Size(t) {
        if (t.length > @LIMIT@)
            return t.length;
        var n = t.length;
        for (var i = 0; i < t.length; ++i) {
            var c = t.charCodeAt(i);
            if (c < 0x80)
                continue;
            n += c < 0x800 ? 1 : 2;
            if (c >= 0xD800 && c < 0xDC00 && i + 1 < t.length && (t.charCodeAt(i + 1) & 0xFC00) === 0xDC00)
                ++i;
        }
        return n;
    })JS";

const char *const kBoxName = "zanto-bridge";

QString filled(const char *source)
{
    return QString::fromUtf8(source)
        .replace(u"@UTF8SIZE@"_s, QString::fromUtf8(kUtf8Size))
        .replace(u"@BOX@"_s, QString::fromLatin1(kBoxName))
        .replace(u"@LIMIT@"_s, QString::number(ZantoBridgeBody::kMaxBodyBytes))
        .replace(u"@NAMES@"_s, QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(
                                                      ZantoWebBridgeDispatcher::names())).toJson(QJsonDocument::Compact)))
        .replace(u"@GESTURE@"_s, QString::number(ZantoWebBridge::Message::kGestureNote))
        .replace(u"@RATE@"_s, QString::number(ZantoWebEngine::kMessagesPerSecond))
        .replace(u"@BYTES@"_s, QString::number(ZantoWebEngine::kBodyTextPerSecond))
        .replace(u"@BRIDGE@"_s, ZantoWebEngine::bridgeObjectName())
        .replace(u"@MARKER@"_s, ZantoWebEngine::documentMarker())
        .replace(u"@FRAME@"_s, ZantoWebEngine::frameMarker());
}

} // namespace

QString ZantoWebEngine::documentMarker()
{
    // Random per process: the line comes from a world of its own, which page
    // scripts can neither read nor imitate.
    static const QString marker = [] {
        QByteArray nonce(16, Qt::Uninitialized);
        QRandomGenerator::system()->generate(nonce.begin(), nonce.end());
        return u"zanto:document-created:%1:"_s.arg(QString::fromLatin1(nonce.toHex()));
    }();
    return marker;
}

QString ZantoWebEngine::frameMarker()
{
    static const QString marker = documentMarker().replace(u"document-created"_s, u"frame-created"_s);
    return marker;
}

void ZantoWebEngine::prepareProcess()
{
    static bool prepared = false;
    if (prepared)
        return;
    prepared = true;
    // On Linux the engine shows a screen reader nothing of a page (not its
    // headings, text or buttons) unless asked to; a host's own choice stands.
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY"))
        qputenv("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY", "1");
    if (::geteuid() != 0 || qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        return;
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    ZLOG_WARN(u"running as root: the web engine starts without its sandbox"_s);
}

namespace {

QString forOtherPages(const char *source, const QStringList &hostOrigins)
{
    return QString::fromUtf8(source)
        .replace(u"@HOSTPAGE@"_s, QString::fromUtf8(kHostPage))
        .replace(u"@ORIGINS@"_s,
                 QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(hostOrigins)).toJson(QJsonDocument::Compact)));
}

} // namespace

QString ZantoWebEngine::clipboardGuardSource(const QStringList &hostOrigins)
{
    return forOtherPages(kClipboardGuard, hostOrigins);
}

QString ZantoWebEngine::clipboardEventGuardSource(const QStringList &hostOrigins)
{
    return forOtherPages(kClipboardEvents, hostOrigins);
}

void ZantoWebEngine::guardClipboard(QWebEngineProfile *profile, const QStringList &hostOrigins)
{
    if (!profile)
        return;
    static const char *const kAllowed = "zantoClipboardOrigins";
    static const QString kGuard = u"zantoClipboard"_s;
    static const QString kEvents = u"zantoClipboardEvents"_s;
    QStringList allowed = profile->property(kAllowed).toStringList();
    const qsizetype known = allowed.size();
    for (const QString &origin : hostOrigins)
        if (!allowed.contains(origin))
            allowed.append(origin);
    QWebEngineScriptCollection *scripts = profile->scripts();
    if (allowed.size() == known && !scripts->find(kGuard).isEmpty())
        return;
    profile->setProperty(kAllowed, allowed);
    for (const QString &name : {kGuard, kEvents})
        for (const QWebEngineScript &old : scripts->find(name))
            scripts->remove(old);
    QWebEngineScript guard;
    guard.setName(kGuard);
    guard.setInjectionPoint(QWebEngineScript::DocumentCreation);
    guard.setRunsOnSubFrames(true);
    guard.setWorldId(QWebEngineScript::MainWorld);
    guard.setSourceCode(clipboardGuardSource(allowed));
    scripts->insert(guard);
    QWebEngineScript events;
    events.setName(kEvents);
    events.setInjectionPoint(QWebEngineScript::DocumentCreation);
    events.setRunsOnSubFrames(true);
    events.setWorldId(bridgeWorldId());
    events.setSourceCode(clipboardEventGuardSource(allowed));
    scripts->insert(events);
}

QString ZantoWebEngine::bridgeObjectName()
{
    return u"zantoBridge"_s;
}

quint32 ZantoWebEngine::bridgeWorldId()
{
    return QWebEngineScript::ApplicationWorld;
}

QString ZantoWebEngine::bridgeScriptSource()
{
    static const QString source = filled(kShim);
    return source;
}

QString ZantoWebEngine::documentScriptSource()
{
    static const QString source = [] {
        QFile file(u":/qtwebchannel/qwebchannel.js"_s);
        QString text;
        if (file.open(QIODevice::ReadOnly))
            text = QString::fromUtf8(file.readAll());
        else
            ZLOG_ERROR(u"the web channel script is missing: pages get no bridge"_s);
        return text + u"\n"_s + filled(kDocument);
    }();
    return source;
}

bool ZantoWebEngine::isStarted()
{
    return g_started;
}

QString ZantoWebEngine::defaultUserAgent()
{
    if (g_defaultUserAgent.isEmpty())
        profile(QString(), false);
    return g_defaultUserAgent;
}

namespace {

// The scripts and settings every profile's pages run with.
void setUp(QWebEngineProfile *profile)
{
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    // Service workers answer their scope's navigations without the server:
    // one registered by any page of an origin would answer, and so stand
    // in for, the host's own address. No worker script is ever fetched.
    profile->setUrlRequestInterceptor(new ZantoWebRequestInterceptor(nullptr, profile));
    QWebEngineSettings *settings = profile->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    settings->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    // Unknown schemes reach the screens' navigation policy, which opens the
    // few allowed ones itself and cancels the rest: the engine opens none.
    settings->setUnknownUrlSchemePolicy(QWebEngineSettings::AllowAllUnknownUrlSchemes);
    // The document's own world first: it leaves the node the page's world
    // takes for its messages. Both run before any script of the page.
    QWebEngineScript document;
    document.setName(u"zantoDocument"_s);
    document.setInjectionPoint(QWebEngineScript::DocumentCreation);
    document.setWorldId(ZantoWebEngine::bridgeWorldId());
    document.setRunsOnSubFrames(false);
    document.setSourceCode(ZantoWebEngine::documentScriptSource());
    profile->scripts()->insert(document);
    QWebEngineScript script;
    script.setName(u"zantoBridge"_s);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(ZantoWebEngine::bridgeScriptSource());
    profile->scripts()->insert(script);
    // A child frame of the top's origin can run the top's own functions
    // (parent.Function, parent.JSON), and so can a window whose opener is of
    // its origin: no check inside the page tells their messages from the
    // top's. Their creation is told from the same world, before their
    // scripts run, to every top document they can reach.
    QWebEngineScript reach;
    reach.setName(u"zantoReach"_s);
    reach.setInjectionPoint(QWebEngineScript::DocumentCreation);
    reach.setWorldId(ZantoWebEngine::bridgeWorldId());
    reach.setRunsOnSubFrames(true);
    reach.setSourceCode(filled(kReach));
    profile->scripts()->insert(reach);
}

} // namespace

QWebEngineProfile *ZantoWebEngine::profile(const QString &user, bool trusted)
{
    const QString key = (trusted ? u"t:"_s : u"u:"_s) + user;
    if (QWebEngineProfile *existing = g_profiles.value(key))
        return existing;
    prepareProcess();
    if (!g_started) {
        ZLOG_DEBUG(u"starting the web engine"_s);
        g_started = true;
        // The user's web data goes with the user.
        ZantoCommonUtil::addObserver(
            QCoreApplication::instance(),
            [](const ZantoPlatform::Notification &notification) { clearUser(notification.object.toString()); },
            ZantoUserLogoutNotification);
    }
    auto *created = new QWebEngineProfile(QCoreApplication::instance()); // off the record
    if (g_defaultUserAgent.isEmpty())
        g_defaultUserAgent = created->httpUserAgent();
    setUp(created);
    g_profiles.insert(key, created);
    return created;
}

void ZantoWebEngine::clearUser(const QString &user)
{
    for (const bool trusted : {true, false}) {
        QWebEngineProfile *dropped = g_profiles.take((trusted ? u"t:"_s : u"u:"_s) + user);
        if (!dropped)
            continue;
        ZLOG_DEBUG(u"网页数据随用户退出而清除"_s);
        // What a page of it asked for is no longer anybody's.
        dropped->cookieStore()->deleteAllCookies();
        dropped->clearHttpCache();
        if (g_pages.value(dropped) == 0)
            dropped->deleteLater();
        else
            g_dropped.insert(dropped);
    }
}

void ZantoWebEngine::pageCreated(QWebEngineProfile *profile)
{
    ++g_pages[profile];
}

void ZantoWebEngine::pageDestroyed(QWebEngineProfile *profile)
{
    const int left = --g_pages[profile];
    if (left > 0)
        return;
    g_pages.remove(profile);
    // After the page's own destructor has let go of it.
    if (g_dropped.remove(profile))
        profile->deleteLater();
}
