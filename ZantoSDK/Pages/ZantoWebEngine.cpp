#include "Pages/ZantoWebEngine.h"

#include "Core/ZantoLog.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QRandomGenerator>
#include <QtWebEngineCore/QWebEngineProfile>
#include <QtWebEngineCore/QWebEngineScript>
#include <QtWebEngineCore/QWebEngineScriptCollection>
#include <QtWebEngineCore/QWebEngineSettings>

#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

QWebEngineProfile *g_profile = nullptr;
QString g_defaultUserAgent;

// The names pages post to, in the bridge's order.
const char *const kShim = R"JS(
(function () {
    if (window.top !== window || window.__zantoBridgeInstalled)
        return;
    window.__zantoBridgeInstalled = true;
    var names = ["writePerformance", "startQrcodeScan", "windowClose", "viewImages", "orderCombo",
                 "outerShare", "refreshCollectNews", "addQuickButton", "hideRightButton", "navigateTo",
                 "singleChat", "groupChat"];
    var queue = [];
    var bridge = null;
    var LocalObject = Object;
    var stringify = JSON.stringify;
    // An object built by another frame's script has that frame's prototypes.
    function foreign(body) {
        return body !== null && typeof body === "object" && !(body instanceof LocalObject);
    }
    function send(name, body) {
        var text;
        try { text = stringify(body === undefined ? null : body); } catch (e) { text = "null"; }
        if (text === undefined)
            text = "null";
        var item = [name, text, foreign(body)];
        if (bridge)
            bridge.post(item[0], item[1], item[2]);
        else
            queue.push(item);
    }
    var handlers = {};
    names.forEach(function (name) {
        handlers[name] = Object.freeze({ postMessage: function (body) { send(name, body); } });
    });
    Object.defineProperty(window, "webkit", {
        value: Object.freeze({ messageHandlers: Object.freeze(handlers) }),
        writable: false, configurable: false
    });
    var Channel = QWebChannel;
    function connect() {
        if (!(window.qt && window.qt.webChannelTransport)) {
            setTimeout(connect, 10);
            return;
        }
        new Channel(window.qt.webChannelTransport, function (channel) {
            bridge = channel.objects["@BRIDGE@"];
            var pending = queue;
            queue = [];
            pending.forEach(function (item) { bridge.post(item[0], item[1], item[2]); });
        });
    }
    connect();
})();
)JS";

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

QString ZantoWebEngine::sameOriginFramesProbe()
{
    // In the top's own world: the frames it can reach now, and those its
    // same-origin children said they were (even if gone since).
    return u"(function () { var out = (window.__zantoFrames || []).slice();"
           " function scan(w) { for (var i = 0; i < w.frames.length; ++i) { var f = w.frames[i];"
           " try { out.push(String(f.location.href)); } catch (e) {} scan(f); } }"
           " try { scan(window); } catch (e) {} return { document: window.__zantoDocument || '', frames: out }; })()"_s;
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
    if (::geteuid() != 0 || qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        return;
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    ZLOG_WARN(u"running as root: the web engine starts without its sandbox"_s);
}

QString ZantoWebEngine::bridgeObjectName()
{
    return u"zantoBridge"_s;
}

QString ZantoWebEngine::bridgeScriptSource()
{
    static const QString source = [] {
        QFile file(u":/qtwebchannel/qwebchannel.js"_s);
        QString text;
        if (file.open(QIODevice::ReadOnly))
            text = QString::fromUtf8(file.readAll());
        else
            ZLOG_ERROR(u"the web channel script is missing: pages get no bridge"_s);
        return text + u"\n"_s + QString::fromUtf8(kShim).replace(u"@BRIDGE@"_s, bridgeObjectName());
    }();
    return source;
}

bool ZantoWebEngine::isStarted()
{
    return g_profile != nullptr;
}

QString ZantoWebEngine::defaultUserAgent()
{
    profile();
    return g_defaultUserAgent;
}

QWebEngineProfile *ZantoWebEngine::profile()
{
    if (g_profile)
        return g_profile;
    prepareProcess();
    ZLOG_DEBUG(u"starting the web engine"_s);
    g_profile = new QWebEngineProfile(QCoreApplication::instance()); // off the record; lives with the application
    g_defaultUserAgent = g_profile->httpUserAgent();
    g_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    QWebEngineSettings *settings = g_profile->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    settings->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    // Unknown schemes reach the screens' navigation policy, which opens the
    // few allowed ones itself and cancels the rest: the engine opens none.
    settings->setUnknownUrlSchemePolicy(QWebEngineSettings::AllowAllUnknownUrlSchemes);
    QWebEngineScript script;
    script.setName(u"zantoBridge"_s);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(bridgeScriptSource());
    g_profile->scripts()->insert(script);
    // Tells the screen which document its main frame now holds, and where it
    // was created (the history API cannot change this line afterwards).
    QWebEngineScript marker;
    marker.setName(u"zantoDocument"_s);
    marker.setInjectionPoint(QWebEngineScript::DocumentCreation);
    marker.setWorldId(QWebEngineScript::ApplicationWorld);
    marker.setRunsOnSubFrames(false);
    // The document's own id (random, in this world only) tells a late line
    // from a new document's.
    marker.setSourceCode(u"(function () { var a = new Uint32Array(2); crypto.getRandomValues(a);"
                         " window.__zantoDocument = a[0].toString(16) + a[1].toString(16) + ':' + location.href;"
                         " console.debug('%1' + window.__zantoDocument); })();"_s.arg(documentMarker()));
    g_profile->scripts()->insert(marker);
    // A child frame of the top's origin can run the top's own functions
    // (parent.Function, parent.JSON): no check inside the page tells its
    // messages from the top's. Its creation is told from the same world,
    // before its scripts run.
    QWebEngineScript frame;
    frame.setName(u"zantoFrame"_s);
    frame.setInjectionPoint(QWebEngineScript::DocumentCreation);
    frame.setWorldId(QWebEngineScript::ApplicationWorld);
    frame.setRunsOnSubFrames(true);
    frame.setSourceCode(u"(function () { if (window.top === window) return;"
                        " try { if (!window.top.document) return; } catch (e) { return; }"
                        " var top = window.top; (top.__zantoFrames = top.__zantoFrames || []).push(location.href);"
                        " console.debug('%1' + location.href); })();"_s.arg(frameMarker()));
    g_profile->scripts()->insert(frame);
    return g_profile;
}
