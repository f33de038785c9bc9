// Sets up the store of the data root at argv[1], whose start-up check then
// runs, and lets the application end while the check is in its statement
// (with argv[2] "slices": between two slices of its comparison of a table
// with its indexes; "before": before it starts, the check waiting for the
// one thread of the pool).
// The check stands there (as on a store far larger than this one) until
// the application's end interrupts it, or gives up after a long while.
// Prints "checking" once the check runs (or waits); after the application
// ended, the reads of the store's files that reached the disk after the
// quit ("reads after the quit <n>"), and the lines the component logged
// about the check.
#include "FaultFileLayer.h"

#include "Core/ZantoLog.h"
#include "Core/ZantoRuntimeState.h"
#include "Databases/ZantoDatabaseUtil.h"
#include "Databases/internal/ZantoSqlIndexSlices.h"
#include "Databases/internal/ZantoSqlInterrupt.h"
#include "Databases/internal/ZantoSqlVfs.h"
#include "Platform/DataRoot.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThreadPool>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

using namespace Qt::Literals::StringLiterals;

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    // Long enough that only the interruption ends the check in time.
    constexpr qint64 kGiveUpMs = 30000;
    std::atomic<bool> running{false};
    {
        QCoreApplication app(argc, argv);
        ZantoPlatform::DataRoot::setPath(QString::fromLocal8Bit(argv[1]));
        ZantoRuntimeState::setEnableLog(true);
        ZantoRuntimeState::setQevUserId(u"u-me"_s);
        ZantoLogTesting::holdWriter(true); // the lines stay for the end
        const auto stand = [&running] {
            running = true;
            QElapsedTimer standing;
            standing.start();
            while (!ZantoSqlInterrupt::quitting() && standing.elapsed() < kGiveUpMs)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        // Below the store's layer: the reads that reach the disk.
        ZantoSqlVfs::setCurrent(FaultFileLayer::storeLayer());
        if (argc > 2 && qstrcmp(argv[2], "slices") == 0) {
            ZantoSqlIndexSlices::setSlicesForTesting(100, stand);
        } else if (argc > 2 && qstrcmp(argv[2], "before") == 0) {
            // The pool's one thread stands until the quit; the check runs
            // after it.
            QThreadPool::globalInstance()->setMaxThreadCount(1);
            QThreadPool::globalInstance()->start([stand] {
                stand();
                FaultFileLayer::arm(FaultFileLayer::Op::Read, 0, 0, true);
            });
        } else {
            ZantoSqlInterrupt::setProgressHookForTesting(stand);
        }
        ZantoDatabaseUtil::shareDatabaseUtil();
        QElapsedTimer waited;
        waited.start();
        while (!running.load() && waited.elapsed() < kGiveUpMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::printf("%s\n", running.load() ? "checking" : "the check never ran");
        std::fflush(stdout);
    } // the application ends here
    if (argc > 2 && qstrcmp(argv[2], "before") == 0)
        std::printf("reads after the quit %d\n", FaultFileLayer::count(FaultFileLayer::Op::Read));
    for (const QString &line : ZantoLogTesting::allBufferedEntries()) {
        if (line.contains(u"check"_s))
            std::printf("%s\n", line.simplified().toUtf8().constData());
    }
    return 0;
}
