#include "Core/ZantoLog.h"

#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

// Every suite runs inside a QApplication (offscreen in CI), so engine tests
// have an event loop and widget tests have a screen.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // What a case logs stays in the log's buffer for it to read; the cases
    // of the writer thread turn its timed writes on.
    ZantoLogTesting::setTimedWrites(false);
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zanto-tests"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
