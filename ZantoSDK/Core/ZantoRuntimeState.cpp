/*
 * Keeps the process-wide session values in one function-local static. The two flags are relaxed
 * atomics, read without a lock, while the two strings share one mutex and are copied out under it.
 * reset restores the flags' starting values (log on, network off) and empties both strings.
 */
#include "Core/ZantoRuntimeState.h"

#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>

#include <atomic>

namespace {

struct State
{
    std::atomic<bool> enableLog{true};
    std::atomic<bool> networkEnabled{false};
    QMutex mutex;
    QString qevUserId;
    QString headIcon;
};

State &state()
{
    // Built on first use; the language runs this initialization once, even when threads reach it
    // together.
    static State s;
    return s;
}

} // namespace

bool ZantoRuntimeState::enableLog()
{
    return state().enableLog.load(std::memory_order_relaxed);
}

void ZantoRuntimeState::setEnableLog(bool enable)
{
    state().enableLog.store(enable, std::memory_order_relaxed);
}

QString ZantoRuntimeState::qevUserId()
{
    QMutexLocker lock(&state().mutex);
    return state().qevUserId;
}

void ZantoRuntimeState::setQevUserId(const QString &qevUserId)
{
    QMutexLocker lock(&state().mutex);
    state().qevUserId = qevUserId;
}

QString ZantoRuntimeState::headIcon()
{
    QMutexLocker lock(&state().mutex);
    return state().headIcon;
}

void ZantoRuntimeState::setHeadIcon(const QString &headIcon)
{
    QMutexLocker lock(&state().mutex);
    state().headIcon = headIcon;
}

bool ZantoRuntimeState::networkEnabled()
{
    return state().networkEnabled.load(std::memory_order_relaxed);
}

void ZantoRuntimeState::setNetworkEnabled(bool enabled)
{
    state().networkEnabled.store(enabled, std::memory_order_relaxed);
}

void ZantoRuntimeState::reset()
{
    // The flags change before the lock is taken, so a reader between the steps may see the new
    // flags with the old strings.
    setEnableLog(true);
    setNetworkEnabled(false);
    QMutexLocker lock(&state().mutex);
    state().qevUserId.clear();
    state().headIcon.clear();
}
