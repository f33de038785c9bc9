/*
 * Maps QNetworkInformation's state to a four-value Status and reports it both through the
 * statusChanged signal and as a posted notification. startMonitoring loads or reuses the backend,
 * connects its two change signals to report(), and queues one report from the event loop;
 * stopMonitoring disconnects them. computeStatus decides each value: a value set by
 * setForcedReachable wins, and otherwise a missing or undecided backend counts as reachable. A
 * process-wide list of instances, touched on the GUI thread only, lets setForcedReachable report
 * again at once on every monitoring instance.
 */
#include "Platform/Reachability.h"

#include "Platform/NotificationCenter.h"
#include "Platform/PlatformLog.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>
#include <QtCore/QPointer>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtCore/QVariantMap>
#include <QtNetwork/QNetworkInformation>

namespace ZantoPlatform {

namespace {

using namespace Qt::Literals::StringLiterals;

// Read from any thread that asks for the forced state; the mutex guards the value alone.
struct Forced
{
    QMutex mutex;
    // nullopt means nothing is forced and the backend decides.
    std::optional<bool> value;
};

Forced &forced()
{
    static Forced f;
    return f;
}

// Every constructed instance is added here and removed in the destructor; setForcedReachable walks
// this list.
QList<QPointer<Reachability>> &instances()
{
    static QList<QPointer<Reachability>> list; // GUI thread only
    return list;
}

// Disconnected gives NotReachable. Local, Site and Online all count as reachable and differ only
// by transport medium, so an online cellular link gives ReachableViaWWAN and any other medium
// gives ReachableViaWiFi.
Reachability::Status fromInformation(const QNetworkInformation *info)
{
    switch (info->reachability()) {
    case QNetworkInformation::Reachability::Disconnected:
        return Reachability::Status::NotReachable;
    case QNetworkInformation::Reachability::Local:
    case QNetworkInformation::Reachability::Site:
    case QNetworkInformation::Reachability::Online:
        return info->transportMedium() == QNetworkInformation::TransportMedium::Cellular
            ? Reachability::Status::ReachableViaWWAN
            : Reachability::Status::ReachableViaWiFi;
    case QNetworkInformation::Reachability::Unknown:
        break;
    }
    return Reachability::Status::Unknown;
}

} // namespace

Reachability::Reachability(QObject *parent)
    : QObject(parent)
{
    instances().append(QPointer<Reachability>(this));
}

Reachability::~Reachability()
{
    instances().removeAll(QPointer<Reachability>(this));
    // Also drops any entries whose object is already gone, so the list does not collect null
    // pointers.
    instances().removeAll(QPointer<Reachability>());
}

Reachability *Reachability::shared()
{
    // Because this is a QPointer, a new instance is made after the application deletes the old
    // one, instead of a dangling pointer being returned.
    static QPointer<Reachability> instance;
    if (!instance) {
        Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
        // Parented to the application: gone with it, never dangling.
        instance = new Reachability(QCoreApplication::instance());
    }
    return instance.data();
}

QString Reachability::changedNotification()
{
    return u"ZantoReachabilityChangedNotification"_s;
}

void Reachability::startMonitoring()
{
    if (!m_monitoring) {
        m_monitoring = true;
        // Only the first start after a stop connects: an existing QNetworkInformation is reused,
        // otherwise the default backend is loaded, and m_backend records whether either worked.
        if (QNetworkInformation::instance() || QNetworkInformation::loadDefaultBackend()) {
            QNetworkInformation *info = QNetworkInformation::instance();
            m_backend = true;
            // Both signals report, so a switch from Wi-Fi to cellular is reported even while
            // reachability stays the same; the m_monitoring check drops signals that arrive after
            // stopMonitoring.
            connect(info, &QNetworkInformation::reachabilityChanged, this, [this]() {
                if (m_monitoring)
                    report();
            });
            connect(info, &QNetworkInformation::transportMediumChanged, this, [this]() {
                if (m_monitoring)
                    report();
            });
        } else {
            m_backend = false;
            ZPLOG_WARN(u"no network information backend; the network counts as reachable"_s);
        }
    }
    // From the event loop, as the platform reports: the caller finishes its
    // set-up first.
    QTimer::singleShot(0, this, [this]() {
        if (m_monitoring)
            report();
    });
}

void Reachability::stopMonitoring()
{
    m_monitoring = false;
    // Disconnects every backend signal from this object, ending the connections made in
    // startMonitoring; m_backend keeps its value.
    if (QNetworkInformation *info = QNetworkInformation::instance())
        disconnect(info, nullptr, this, nullptr);
}

bool Reachability::isMonitoring() const
{
    return m_monitoring;
}

bool Reachability::hasBackend() const
{
    return m_backend;
}

Reachability::Status Reachability::computeStatus() const
{
    // A forced value is checked first, so forced false gives NotReachable even while the backend
    // says Online.
    if (const auto force = forcedReachable())
        return *force ? Status::ReachableViaWiFi : Status::NotReachable;
    if (!m_backend)
        return Status::ReachableViaWiFi;
    const QNetworkInformation *info = QNetworkInformation::instance();
    if (!info)
        return Status::ReachableViaWiFi;
    const Status status = fromInformation(info);
    // A backend that cannot tell yet is treated like no backend at all, so
    // that a machine without a network manager still starts.
    return status == Status::Unknown ? Status::ReachableViaWiFi : status;
}

Reachability::Status Reachability::status() const
{
    return computeStatus();
}

bool Reachability::isReachable(Status status)
{
    return status == Status::ReachableViaWiFi || status == Status::ReachableViaWWAN;
}

bool Reachability::isReachable() const
{
    return isReachable(status());
}

void Reachability::report()
{
    const Status status = computeStatus();
    // A slot connected to statusChanged may delete this object; the guard then keeps the
    // notification from being posted for it.
    QPointer<Reachability> guard(this);
    Q_EMIT statusChanged(status);
    if (!guard)
        return;
    NotificationCenter::defaultCenter().post(
        changedNotification(),
        QVariantMap{{u"reachable"_s, isReachable(status)}, {u"status"_s, static_cast<int>(status)}});
}

void Reachability::setForcedReachable(std::optional<bool> reachable)
{
    {
        Forced &f = forced();
        QMutexLocker lock(&f.mutex);
        f.value = reachable;
    }
    // Iterates over a copy, since the slots and observers that report() runs may create or destroy
    // instances and so change the list.
    const auto list = instances();
    for (const QPointer<Reachability> &r : list) {
        if (r && r->m_monitoring)
            r->report();
    }
}

std::optional<bool> Reachability::forcedReachable()
{
    Forced &f = forced();
    QMutexLocker lock(&f.mutex);
    return f.value;
}

} // namespace ZantoPlatform
