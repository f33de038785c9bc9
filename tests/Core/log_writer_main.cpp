// A process that logs through the component's log with the log on, as a
// host does, for the tests of what reaches the day file:
//   zanto_log_writer <root> return <n>   n lines, then main returns
//   zanto_log_writer <root> exit <n>     n lines, then std::exit(0) with the
//                                        application still alive
//   zanto_log_writer <root> thread <n>   n lines from a worker thread, then
//                                        main returns
//   zanto_log_writer <root> stream       lines until killed; line 200 is
//                                        "marker", and each line's number is
//                                        printed on stdout once logged
// Lines read "line <i>"; no log viewer is ever opened.
#include "Core/ZantoLog.h"
#include "Core/ZantoRuntimeState.h"
#include "Platform/DataRoot.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>

#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace Qt::Literals::StringLiterals;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    ZantoPlatform::DataRoot::setPath(QString::fromLocal8Bit(argv[1]));
    ZantoRuntimeState::setEnableLog(true);
    const QByteArray mode = argv[2];
    const int count = argc > 3 ? QByteArray(argv[3]).toInt() : 0;
    const auto lines = [count] {
        for (int i = 0; i < count; ++i)
            handleLogs(u"line %1"_s.arg(i));
    };
    if (mode == "return") {
        lines();
        return 0;
    }
    if (mode == "exit") {
        lines();
        std::exit(0);
    }
    if (mode == "thread") {
        std::unique_ptr<QThread> worker(QThread::create(lines));
        worker->start();
        worker->wait();
        return 0;
    }
    if (mode == "stream") {
        for (int i = 0;; ++i) {
            handleLogs(i == 200 ? u"marker"_s : u"line %1"_s.arg(i));
            std::printf("%d\n", i);
            std::fflush(stdout);
            QThread::msleep(2);
        }
    }
    return 2;
}
