// Sets up the store of the data root at argv[1], whose start-up check then
// runs, and lets the application end while the check is in its statement
// (with argv[2] "slices": between two slices of its comparison of a table
// with its indexes).
// The check stands there (as on a store far larger than this one) until
// the application's end interrupts it, or gives up after a long while.
// Prints "checking" once the check runs; after the application ended, the
// lines the component logged about the check.
#include "Core/ZantoLog.h"
#include "Core/ZantoRuntimeState.h"
#include "Databases/ZantoDatabaseUtil.h"
#include "Databases/internal/ZantoSqlIndexSlices.h"
#include "Databases/internal/ZantoSqlInterrupt.h"
#include "Platform/DataRoot.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>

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
        if (argc > 2 && qstrcmp(argv[2], "slices") == 0)
            ZantoSqlIndexSlices::setSlicesForTesting(100, stand);
        else
            ZantoSqlInterrupt::setProgressHookForTesting(stand);
        ZantoDatabaseUtil::shareDatabaseUtil();
        QElapsedTimer waited;
        waited.start();
        while (!running.load() && waited.elapsed() < kGiveUpMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::printf("%s\n", running.load() ? "checking" : "the check never ran");
        std::fflush(stdout);
    } // the application ends here
    for (const QString &line : ZantoLogTesting::allBufferedEntries()) {
        if (line.contains(u"check"_s))
            std::printf("%s\n", line.simplified().toUtf8().constData());
    }
    return 0;
}
