#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

namespace ZantoPlatform {

// The application's state as the component sees it. A desktop application
// has no system that moves it to the background, so the host (through the
// facade) or a test sets the state; it starts active. A change posts, in the
// platform's order, the notifications of the steps it passes:
// active -> inactive: willResignActive; inactive -> background:
// didEnterBackground; background -> inactive: willEnterForeground;
// inactive -> active: didBecomeActive (a jump over inactive posts both).
class ApplicationState : public QObject
{
    Q_OBJECT

public:
    enum class State { Active, Inactive, Background };
    Q_ENUM(State)

    // GUI thread only; parented to the application.
    static ApplicationState *shared();

    // Readable from any thread.
    static State current();

    State state() const;
    void setState(State state);

    static QString didBecomeActiveNotification();     // "ZantoApplicationDidBecomeActiveNotification"
    static QString willResignActiveNotification();    // "ZantoApplicationWillResignActiveNotification"
    static QString didEnterBackgroundNotification();  // "ZantoApplicationDidEnterBackgroundNotification"
    static QString willEnterForegroundNotification(); // "ZantoApplicationWillEnterForegroundNotification"

Q_SIGNALS:
    void stateChanged(ZantoPlatform::ApplicationState::State state);

private:
    explicit ApplicationState(QObject *parent);
    void post(const QString &name);
};

} // namespace ZantoPlatform
