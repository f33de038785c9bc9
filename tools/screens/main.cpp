// Renders every screen the component has, with seed data, offscreen, into
// PNG files: `zanto_screens OUTDIR [--only GROUP]... [--width W]`.
// scripts/screens runs it once at scale 1 and once at scale 2. With --width,
// each captured window is resized to W pixels while its screen is open (as a
// user narrows or widens it) and the files are named "...-wW.png".
#include "ScreenCatalog.h"

#include "Platform/DataRoot.h"
#include "support/LocalPlatform.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace {

// A function-local static is built on first use, so scene files can register from their static
// initialisers whatever the order of initialisation. std::map keeps groups sorted, so main runs
// them in name order.
std::map<QString, ScreenScene> &catalog()
{
    static std::map<QString, ScreenScene> scenes;
    return scenes;
}

class Shooter final : public ScreenShooter
{
public:
    Shooter(QString outDir, QString group, LocalPlatform &platform, int width)
        : m_outDir(std::move(outDir)), m_group(std::move(group)), m_platform(platform), m_width(width)
    {
    }

    // A null widget counts as a failure and writes nothing. A hidden one is shown first so grab()
    // has something to draw.
    void capture(const QString &name, QWidget *widget) override
    {
        if (!widget) {
            std::fprintf(stderr, "screens: %s-%s: no widget\n", qPrintable(m_group), qPrintable(name));
            ++m_failures;
            return;
        }
        if (!widget->isVisible())
            widget->show();
        // Only top-level windows are resized, and only when their width differs. The extra 150 ms
        // lets the layout follow.
        if (m_width > 0 && widget->isWindow() && widget->width() != m_width) {
            widget->resize(m_width, widget->height());
            settle(150);
        }
        settle(30);
        const qreal ratio = qApp->devicePixelRatio();
        const QString file = QStringLiteral("%1/%2-%3%4%5.png")
                                 .arg(m_outDir, m_group, name,
                                      m_width > 0 ? QStringLiteral("-w%1").arg(m_width) : QString(),
                                      ratio > 1.5 ? QStringLiteral("@2x") : QString());
        if (!widget->grab().save(file)) {
            std::fprintf(stderr, "screens: cannot write %s\n", qPrintable(file));
            ++m_failures;
            return;
        }
        std::printf("%s\n", qPrintable(file));
        ++m_written;
    }

    // The do-while makes at least one pass even for 0 ms. Each pass waits at most 10 ms for
    // events, so the loop lasts at least `ms`.
    void settle(int ms) override
    {
        QElapsedTimer timer;
        timer.start();
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        } while (timer.elapsed() < ms);
    }

    // done() is checked before the deadline, so a condition that is already true returns true at
    // once. A negative timeout makes a QDeadlineTimer that never expires.
    bool waitUntil(const std::function<bool()> &done, int timeoutMs) override
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return true;
    }

    LocalPlatform &platform() override { return m_platform; }

    // The directories live in m_roots until this Shooter is destroyed after its group, and
    // QTemporaryDir then deletes them.
    QString freshDataRoot() override
    {
        m_roots.push_back(std::make_unique<QTemporaryDir>());
        return m_roots.back()->path();
    }

    int written() const { return m_written; }
    int failures() const { return m_failures; }

private:
    QString m_outDir;
    QString m_group;
    LocalPlatform &m_platform;
    int m_width = 0;
    std::vector<std::unique_ptr<QTemporaryDir>> m_roots;
    int m_written = 0;
    int m_failures = 0;
};

} // namespace

bool registerScreenScenes(const char *group, ScreenScene scene)
{
    // Registering the same group name again replaces the earlier scene.
    catalog()[QString::fromLatin1(group)] = std::move(scene);
    return true;
}

int main(int argc, char **argv)
{
    // Must come before QApplication is constructed. A platform already chosen in the environment
    // is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zanto-screens"));

    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("outdir"), QStringLiteral("where the PNG files go"));
    QCommandLineOption only(QStringLiteral("only"), QStringLiteral("render only this group"), QStringLiteral("group"));
    parser.addOption(only);
    QCommandLineOption width(QStringLiteral("width"),
                             QStringLiteral("resize every captured window to this width while it is open"),
                             QStringLiteral("pixels"));
    parser.addOption(width);
    parser.addHelpOption();
    parser.process(app);
    // showHelp exits the process with code 2.
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);
    const QString outDir = parser.positionalArguments().first();
    if (!QDir().mkpath(outDir)) {
        std::fprintf(stderr, "screens: cannot create %s\n", qPrintable(outDir));
        return 2;
    }
    const QStringList groups = parser.values(only);
    // toInt() gives 0 for text that is not a number, so --width abc is rejected by the check
    // below.
    const int windowWidth = parser.isSet(width) ? parser.value(width).toInt() : 0;
    if (parser.isSet(width) && windowWidth <= 0) {
        std::fprintf(stderr, "screens: --width wants a number of pixels\n");
        return 2;
    }

    // The default data root is set before the local platform starts. Groups may switch to their
    // own roots through freshDataRoot.
    QTemporaryDir root;
    ZantoPlatform::DataRoot::setPath(root.path());
    LocalPlatform platform;
    if (!platform.start()) {
        std::fprintf(stderr, "screens: the local platform did not start\n");
        return 1;
    }

    int written = 0;
    int failures = 0;
    for (const auto &[group, scene] : catalog()) {
        // Names given to --only that match no group are skipped silently. If nothing is written,
        // the exit code is 1.
        if (!groups.isEmpty() && !groups.contains(group))
            continue;
        Shooter shooter(outDir, group, platform, windowWidth);
        scene(shooter);
        written += shooter.written();
        failures += shooter.failures();
    }
    std::printf("screens: %d written, %d failed\n", written, failures);
    // Returns success only if there were no failures and at least one file was written.
    return failures == 0 && written > 0 ? 0 : 1;
}
