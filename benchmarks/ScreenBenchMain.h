#pragma once

#include "Routes/ZantoPageRouter.h"
#include "Core/ZantoRuntimeState.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QFile>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

// Runs the event loop for `ms` milliseconds (timers, deferred loads).
inline void spin(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Resident memory of a process in megabytes (this one when `pid` is 0).
inline double residentMb(qint64 pid = 0)
{
    QFile status(pid ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// The main of a screen benchmark: an offscreen QApplication with the log
// off, and the page router when the screens open one another.
inline int runScreenBenchmarks(int argc, char **argv, bool installPageRouter)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ZantoRuntimeState::setEnableLog(false);
    if (installPageRouter)
        ZantoPageRouter::install();
    ::benchmark::Initialize(&argc, argv);
    if (::benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
