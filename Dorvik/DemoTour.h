#pragma once

#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonObject>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <functional>

class AppDelegate;
class ViewController;
namespace ZantoPlatform {
class ViewController;
}

// Drives the main screen as a tester would: the offscreen tour of scripts/demo
// (a PNG per step, a line per result, exit code 1 when a step failed), or only
// the first steps (environment, initialise, map, connect) for the window.
class DemoTour : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        QString outDir;           // empty: no PNGs
        int measureMessages = 0;  // > 0: the memory measurement after the tour
        bool autoLoginOnly = false;
    };

    DemoTour(AppDelegate *app, Options options);

    void run();

private:
    struct Result
    {
        bool ok = false;
        QString detail;
    };
    using Step = std::function<Result()>;

    bool step(const QString &name, const Step &body);
    bool capture(const QString &name);
    bool waitUntil(const std::function<bool()> &done, int timeoutMs);
    void settle(int ms);
    ZantoPlatform::ViewController *visibleScreen() const;
    QString visibleClass() const;
    bool backToMain();
    bool goBack();
    bool sendText(const QString &text);
    QJsonObject post(const QString &path, const QJsonObject &body);
    QJsonObject control(const QString &line);
    int echoAnswered();
    bool callbackSeen(const QString &prefix, qsizetype from = 0) const;
    static qint64 residentKiB();

    bool loginSteps();
    void tourSteps();
    void measureSteps();
    void finish();

    QPointer<AppDelegate> m_app;
    ViewController *m_main = nullptr;
    Options m_options;
    int m_index = 0;
    int m_failures = 0;
    QElapsedTimer m_clock;
};
