#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

class QObject;

namespace ZantoPlatform {

// The process's shared audio session: what the component is doing with
// audio (recording, playing) and whether it holds the session. A desktop
// has no session arbitration, so this records the state, logs it and lets
// tests read the sequence of changes.
//
// It also reports audio route changes (headphones unplugged, a new output
// plugged in): once observeRouteChanges() ran, every change of the system's
// audio outputs that moves the route is posted on the default notification
// centre as routeChangeNotificationName(), the reason (RouteChangeReason as
// an int) under routeChangeReasonKey(). GUI thread only.
class AudioSession
{
public:
    enum class Category { Ambient, Playback, PlayAndRecord };
    enum class RouteChangeReason {
        Unknown = 0,
        NewDeviceAvailable = 1,
        OldDeviceUnavailable = 2, // the output in use went away
        RouteConfigurationChange = 8,
    };

    static AudioSession *sharedInstance();

    Category category() const { return m_category; }
    bool isActive() const { return m_active; }
    void setCategory(Category category);
    // Deactivating with notifyOthers tells other audio it may resume.
    void setActive(bool active, bool notifyOthers = false);

    // "category:playback", "category:playAndRecord", "active",
    // "inactive", "inactive+notify", oldest first.
    QStringList history() const { return m_history; }
    void clearHistory() { m_history.clear(); }

    static QString routeChangeNotificationName();
    static QString routeChangeReasonKey();
    // Starts following the system's audio outputs; later calls do nothing.
    void observeRouteChanges();
    bool isObservingRouteChanges() const { return m_devices != nullptr; }
    // The outputs as they are now (ids, and the one in use). The first call
    // only records them; later ones post a change when the route moved. The
    // system watch feeds this, and tests feed it their own devices.
    void updateOutputs(const QList<QByteArray> &outputIds, const QByteArray &currentOutput);
    QByteArray currentOutput() const { return m_currentOutput; }
    // Why the route moved between two states of the outputs; none when it
    // did not (an unused output coming or going leaves the route alone).
    static std::optional<RouteChangeReason> routeChangeReason(const QList<QByteArray> &beforeIds,
                                                             const QByteArray &beforeCurrent,
                                                             const QList<QByteArray> &afterIds,
                                                             const QByteArray &afterCurrent);

private:
    Category m_category = Category::Ambient;
    bool m_active = false;
    QStringList m_history;
    QPointer<QObject> m_devices; // the system outputs' watcher (a QMediaDevices)
    bool m_outputsKnown = false;
    QList<QByteArray> m_outputIds;
    QByteArray m_currentOutput;
};

} // namespace ZantoPlatform
