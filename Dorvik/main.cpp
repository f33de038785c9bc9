// Dorvik, the demonstration host of the messaging component.
//   Dorvik                   the window; the tester drives the main screen
//   Dorvik --auto-login      the window, with environment, initialisation,
//                            mapping and connection done for the seeded user
//   Dorvik --tour DIR        offscreen scripted tour, a PNG per step in DIR
//   Dorvik --tour DIR --measure N
//                            the tour, then resident memory with the
//                            conversation list and an N-message conversation
#include "AppDelegate.h"
#include "DemoTour.h"
#include "DorvikLog.h"
#include "DorvikMessageHandler.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QDateTime>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    // Before anything that may warn: a full stderr must never stop the demo.
    installDorvikMessageHandler();
    bool touring = false;
    for (int i = 1; i < argc; ++i)
        touring = touring || qstrcmp(argv[i], "--tour") == 0;
    if (touring && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"Dorvik"_s);
    QCoreApplication::setOrganizationDomain(u"example.org"_s);

    QCommandLineParser parser;
    parser.setApplicationDescription(u"Demonstration host of the messaging component"_s);
    parser.addHelpOption();
    QCommandLineOption tour(u"tour"_s, u"Run the scripted tour offscreen, PNGs into <dir>."_s, u"dir"_s);
    QCommandLineOption measure(u"measure"_s, u"After the tour, measure memory with an <n>-message conversation."_s,
                               u"n"_s);
    QCommandLineOption autoLogin(u"auto-login"_s, u"Choose the development environment, initialise and connect."_s);
    parser.addOption(tour);
    parser.addOption(measure);
    parser.addOption(autoLogin);
    parser.process(app);

    AppDelegate delegate(&app);
    delegate.didFinishLaunching();

    // "Shown": the first pass of the event loop after the window was shown.
    // scripts/demo passes its own start time, so the figure includes the
    // script, the platform's start-up and the process start.
    QTimer::singleShot(0, &delegate, [&sinceStart]() {
        const qint64 launchNs = qEnvironmentVariable("DORVIK_LAUNCH_NS").toLongLong();
        const qint64 sinceScript = launchNs > 0 ? (QDateTime::currentMSecsSinceEpoch() * 1000000 - launchNs) / 1000000 : -1;
        std::printf("dorvik: main screen shown after %lld ms (process), %lld ms (since scripts/demo started)\n",
                    static_cast<long long>(sinceStart.elapsed()), static_cast<long long>(sinceScript));
        std::fflush(stdout);
    });

    DemoTour::Options options;
    options.outDir = parser.value(tour);
    options.measureMessages = parser.value(measure).toInt();
    options.autoLoginOnly = !parser.isSet(tour) && parser.isSet(autoLogin);
    std::unique_ptr<DemoTour> driver;
    if (parser.isSet(tour) || parser.isSet(autoLogin)) {
        driver = std::make_unique<DemoTour>(&delegate, options);
        QTimer::singleShot(0, driver.get(), &DemoTour::run);
    }
    const int code = app.exec();
    driver.reset();
    return code;
}
