/*
 * Keeps the shared session's category and activity as state, with a change history capped at 64
 * entries. It also watches the system's audio outputs through QMediaDevices: each change passes
 * through updateOutputs(), which compares the old and new outputs with routeChangeReason() and
 * posts a notification when the route moved.
 */
#include "Platform/UIKit/AudioSession.h"

#include "Platform/NotificationCenter.h"
#include "Platform/PlatformLog.h"

#include <QtCore/QCoreApplication>
#include <QtMultimedia/QAudioDevice>
#include <QtMultimedia/QMediaDevices>

using namespace Qt::Literals::StringLiterals;

namespace ZantoPlatform {

namespace {

QString categoryName(AudioSession::Category category)
{
    switch (category) {
    case AudioSession::Category::Ambient:
        return u"ambient"_s;
    case AudioSession::Category::Playback:
        return u"playback"_s;
    case AudioSession::Category::PlayAndRecord:
        return u"playAndRecord"_s;
    }
    return {};
}

// Once the history is over this size, the oldest entry is dropped, so memory stays bounded in long
// runs.
constexpr int historyLimit = 64;

void readSystemOutputs(AudioSession *session)
{
    QList<QByteArray> ids;
    for (const QAudioDevice &device : QMediaDevices::audioOutputs())
        ids.append(device.id());
    session->updateOutputs(ids, QMediaDevices::defaultAudioOutput().id());
}

} // namespace

AudioSession *AudioSession::sharedInstance()
{
    // A function-local static, built on first use and the same object for the whole process.
    static AudioSession session;
    return &session;
}

void AudioSession::setCategory(Category category)
{
    m_category = category;
    m_history.append(u"category:"_s + categoryName(category));
    if (m_history.size() > historyLimit)
        m_history.removeFirst();
}

void AudioSession::setActive(bool active, bool notifyOthers)
{
    m_active = active;
    m_history.append(active ? u"active"_s : (notifyOthers ? u"inactive+notify"_s : u"inactive"_s));
    if (m_history.size() > historyLimit)
        m_history.removeFirst();
}

QString AudioSession::routeChangeNotificationName()
{
    return u"AudioSessionRouteChangeNotification"_s;
}

QString AudioSession::routeChangeReasonKey()
{
    return u"AudioSessionRouteChangeReasonKey"_s;
}

void AudioSession::observeRouteChanges()
{
    // Does nothing when a watcher already exists or there is no application to own it.
    if (m_devices || !QCoreApplication::instance())
        return;
    // Lives with the application: the multimedia backend must go before it.
    auto *devices = new QMediaDevices(QCoreApplication::instance());
    m_devices = devices;
    // `devices` is the connection context, so the connection ends when the watcher is destroyed.
    // `this` is the static session, which outlives it.
    QObject::connect(devices, &QMediaDevices::audioOutputsChanged, devices, [this] { readSystemOutputs(this); });
    // This first read only records the starting outputs, because updateOutputs() posts nothing on
    // its first call.
    readSystemOutputs(this);
}

std::optional<AudioSession::RouteChangeReason> AudioSession::routeChangeReason(const QList<QByteArray> &beforeIds,
                                                                             const QByteArray &beforeCurrent,
                                                                             const QList<QByteArray> &afterIds,
                                                                             const QByteArray &afterCurrent)
{
    // The checks run in order and the first match wins. Before {a, b} in use a, after {b} in use
    // b: OldDeviceUnavailable. Before {a} in use a, after {a, c} in use a: NewDeviceAvailable.
    // Before {a, b} in use a, after {a, b} in use b: RouteConfigurationChange. Before {a, b} in
    // use a, after {a} in use a: none. An empty beforeCurrent skips the first check.
    if (!beforeCurrent.isEmpty() && !afterIds.contains(beforeCurrent))
        return RouteChangeReason::OldDeviceUnavailable;
    for (const QByteArray &id : afterIds) {
        if (!beforeIds.contains(id))
            return RouteChangeReason::NewDeviceAvailable;
    }
    if (beforeCurrent != afterCurrent)
        return RouteChangeReason::RouteConfigurationChange;
    return std::nullopt;
}

void AudioSession::updateOutputs(const QList<QByteArray> &outputIds, const QByteArray &currentOutput)
{
    // The previous state is copied before it is overwritten, and the new outputs are stored even
    // when nothing is posted.
    const bool known = m_outputsKnown;
    const QList<QByteArray> beforeIds = m_outputIds;
    const QByteArray beforeCurrent = m_currentOutput;
    m_outputsKnown = true;
    m_outputIds = outputIds;
    m_currentOutput = currentOutput;
    if (!known)
        return;
    const std::optional<RouteChangeReason> reason =
        routeChangeReason(beforeIds, beforeCurrent, outputIds, currentOutput);
    if (!reason)
        return;
    ZPLOG_DEBUG(u"audio route changed: reason %1, output \"%2\" -> \"%3\""_s.arg(int(*reason))
                    .arg(QString::fromUtf8(beforeCurrent), QString::fromUtf8(currentOutput)));
    // Posted with no sender object; the reason is stored as an int under routeChangeReasonKey().
    NotificationCenter::defaultCenter().post(routeChangeNotificationName(), QVariant(),
                                             {{routeChangeReasonKey(), int(*reason)}});
}

} // namespace ZantoPlatform
