/*
 * Builds the process-wide session service and holds its simple state. The shared instance is
 * constructed once in static storage and never destroyed. When first used off the GUI thread, it
 * moves itself and its socket client there. Host callbacks go through a child ZantoHostCallbacks,
 * which holds the delegate and a notifier created on first use. reportFailure sends sdkError and
 * then an optional legacy callback to whoever listens. The log switch, user id, avatar and network
 * flag pass straight through to ZantoRuntimeState, while the muted and pinned tables live on the
 * object itself.
 */
#include "Engine/ZantoSocketServer.h"

#include "Core/ZantoLog.h"
#include "Core/ZantoRuntimeState.h"
#include "Engine/ZantoSDKNotifier.h"
#include "Engine/ZantoSplitedPDU.h"
#include "Engine/ZantoSplitedReassembly.h"
#include "Engine/ZantoTesvoClient.h"
#include "Engine/internal/ZantoHostCallbacks.h"
#include "Engine/internal/ZantoHostErrors.h"
#include "Engine/internal/ZantoIntakeSlice.h"
#include "Engine/internal/ZantoSocketServerSessionState.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>

#include <new>

using namespace Qt::Literals::StringLiterals;

ZantoSocketServer::ZantoSocketServer(QObject *parent)
    : ZantoSocketServer(ZantoTesvoTimings(), parent)
{
}

ZantoSocketServer::ZantoSocketServer(const ZantoTesvoTimings &timings, QObject *parent)
    : QObject(parent)
    , m_splited(std::make_unique<ZantoSplitedReassembly>())
    , m_intake(std::make_unique<ZantoIntakeSlice>())
{
    // Parented to this object, so it is deleted along with it.
    m_host = new ZantoHostCallbacks(this);
    // Logging is on from creation until the host's initialise call decides.
    ZantoRuntimeState::setEnableLog(true);
    setUpSession(timings);
}

ZantoSocketServer::~ZantoSocketServer() = default;

ZantoSocketServer *ZantoSocketServer::sharedSocketServer()
{
    // Never destroyed: the state must outlive every late caller.
    alignas(ZantoSocketServer) static unsigned char storage[sizeof(ZantoSocketServer)];
    // A function-local static is initialised exactly once, even when several threads make the
    // first call at the same time.
    static ZantoSocketServer *instance = [] {
        auto *server = ::new (static_cast<void *>(storage)) ZantoSocketServer;
        const QCoreApplication *app = QCoreApplication::instance();
        if (app && server->thread() != app->thread()) {
            // First used off the GUI thread: the service and everything it
            // created (the socket client's timers and connections) move to
            // the GUI thread, where they are used from now on.
            server->moveToThread(app->thread());
            // The socket client is owned through a unique_ptr, not as a QObject child, so moving
            // the server does not carry it along and it must be moved explicitly.
            server->m_tesvoClient->moveToThread(app->thread());
        }
        return server;
    }();
    return instance;
}

ZantoSocketServerDelegate *ZantoSocketServer::delegate() const
{
    return m_host->delegate();
}

void ZantoSocketServer::setDelegate(ZantoSocketServerDelegate *delegate)
{
    // A new delegate has been told nothing yet.
    if (delegate != m_host->delegate())
        m_toldSessions.clear();
    m_host->setDelegate(delegate);
}

ZantoSocketServerDelegate *ZantoSocketServer::hostListeners() const
{
    // A null return lets callers skip building a callback's data when nobody listens.
    return m_host->listened() ? m_host : nullptr;
}

ZantoSDKNotifier *ZantoSocketServer::notifier()
{
    if (!m_host->notifier())
        m_host->setNotifier(new ZantoSDKNotifier(this));
    return m_host->notifier();
}

void ZantoSocketServer::reportFailure(
    ZantoSDKErrorCode code, const QString &message,
    const std::function<void(ZantoSocketServerDelegate *host, const QString &message)> &legacy)
{
    // A blank or whitespace-only message is replaced by the code's own text.
    const QString text = message.trimmed().isEmpty() ? ZantoHostErrors::text(code) : message;
    ZLOG_DEBUG(u"host told of failure %1: %2"_s.arg(int(code)).arg(text));
    if (ZantoSocketServerDelegate *host = hostListeners())
        host->sdkError(code, text);
    // The host may have dropped its listeners in the first callback.
    if (legacy) {
        // Looked up again, because the first callback may have removed the listeners.
        if (ZantoSocketServerDelegate *host = hostListeners())
            legacy(host, text);
    }
}

bool ZantoSocketServer::enableLog() const
{
    return ZantoRuntimeState::enableLog();
}

void ZantoSocketServer::setEnableLog(bool enableLog)
{
    ZantoRuntimeState::setEnableLog(enableLog);
}

QString ZantoSocketServer::qevUserId() const
{
    return ZantoRuntimeState::qevUserId();
}

void ZantoSocketServer::setQevUserId(const QString &qevUserId)
{
    ZantoRuntimeState::setQevUserId(qevUserId);
}

QString ZantoSocketServer::headIcon() const
{
    return ZantoRuntimeState::headIcon();
}

void ZantoSocketServer::setHeadIcon(const QString &headIcon)
{
    ZantoRuntimeState::setHeadIcon(headIcon);
}

bool ZantoSocketServer::networkEnabled() const
{
    return ZantoRuntimeState::networkEnabled();
}

void ZantoSocketServer::setNetworkEnabled(bool networkEnabled)
{
    ZantoRuntimeState::setNetworkEnabled(networkEnabled);
}

bool ZantoSocketServer::isChatSilent(const QString &chatId) const
{
    // An unknown conversation counts as not muted.
    return m_chatSilentDict.value(chatId, false);
}

bool ZantoSocketServer::setChatSilent(const QString &chatId, bool silent)
{
    if (!chatId.isEmpty())
        m_chatSilentDict.insert(chatId, silent);
    return true;
}

bool ZantoSocketServer::isChatTop(const QString &chatId) const
{
    const auto it = m_chatTopDict.constFind(chatId);
    // Pinned only for a valid time after the epoch. A stored time at the epoch itself is still
    // returned by getChatTopTime but does not count as pinned.
    return it != m_chatTopDict.constEnd() && it->isValid() && it->toMSecsSinceEpoch() > 0;
}

QDateTime ZantoSocketServer::getChatTopTime(const QString &chatId) const
{
    return m_chatTopDict.value(chatId);
}

bool ZantoSocketServer::setChatTopTime(const QString &chatId, const QDateTime &topTime)
{
    // An empty id changes nothing, yet still answers true like every other call.
    if (chatId.isEmpty())
        return true;
    if (topTime.isValid())
        m_chatTopDict.insert(chatId, topTime);
    else
        m_chatTopDict.remove(chatId);
    return true;
}
