#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

#include <optional>

namespace ZantoPlatform {

// Network reachability from QNetworkInformation. Containers and minimal
// desktops often have no backend, and without a first report the component
// never initialises: then the network counts as reachable, reported once
// when monitoring starts. Tests can force either state.
//
// Lives on the GUI thread. Every report (the first one after start included)
// emits statusChanged and posts changedNotification() with the object
// {"reachable": bool, "status": int}.
class Reachability : public QObject
{
    Q_OBJECT

public:
    enum class Status { Unknown, NotReachable, ReachableViaWiFi, ReachableViaWWAN };
    Q_ENUM(Status)

    explicit Reachability(QObject *parent = nullptr);
    ~Reachability() override;

    // The process-wide instance, created on first use (GUI thread only).
    static Reachability *shared();
    static QString changedNotification(); // "ZantoReachabilityChangedNotification"

    // Starts watching and reports the current status once, from the event
    // loop. Calling it again reports again.
    void startMonitoring();
    void stopMonitoring();
    bool isMonitoring() const;

    Status status() const;
    bool isReachable() const;
    bool hasBackend() const;

    // Forces every instance to report `reachable` (nullopt: back to the
    // backend). Reported at once to monitoring instances. For tests: the
    // shipping library follows the backend only, whatever its environment.
    static void setForcedReachable(std::optional<bool> reachable);
    static std::optional<bool> forcedReachable();

    static bool isReachable(Status status);

Q_SIGNALS:
    void statusChanged(ZantoPlatform::Reachability::Status status);

private:
    void report();
    Status computeStatus() const;

    bool m_monitoring = false;
    bool m_backend = false;
};

} // namespace ZantoPlatform
