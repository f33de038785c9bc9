#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

#include <functional>
#include <memory>

namespace ZantoPlatform {

// Plays one audio file, the way the phone's audio player does. create()
// gives the Qt Multimedia one unless a factory was set (tests use
// AudioFixturePlayer).
//
// Contract: GUI thread only; finished() is emitted once when the file plays
// to its end (not after stop()); interrupted() when the device goes away.
class AudioPlayer : public QObject
{
    Q_OBJECT
public:
    using Factory = std::function<std::unique_ptr<AudioPlayer>()>;

    static std::unique_ptr<AudioPlayer> create();
    // An empty factory restores the Qt Multimedia one.
    static void setFactory(Factory factory);

    explicit AudioPlayer(QObject *parent = nullptr);
    ~AudioPlayer() override;

    // Why open() or play() last said no, or why playing stopped short: the
    // machine has no sound output (or it failed), or the file is not one
    // this player plays.
    enum class Failure { None, NoOutput, Unplayable };
    Failure failure() const { return m_failure; }

    // Prepares `path`; false, with `error`, when it cannot be played.
    virtual bool open(const QString &path, QString *error) = 0;
    virtual bool play() = 0;
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;
    // Seconds.
    virtual double currentTime() const = 0;
    virtual double duration() const = 0;

Q_SIGNALS:
    void finished(bool successfully);
    void interrupted();

protected:
    void setFailure(Failure failure) { m_failure = failure; }

private:
    Failure m_failure = Failure::None;
};

} // namespace ZantoPlatform
