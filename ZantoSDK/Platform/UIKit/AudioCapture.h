#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

#include <functional>
#include <memory>

namespace ZantoPlatform {

// A microphone recording into a WAV file of 8000 Hz, 16-bit, mono PCM, the
// way the phone's audio recorder does it. create() gives the Qt Multimedia
// one unless a factory was set (tests feed fixtures through
// AudioFixtureCapture; CI has no sound card).
//
// Contract: GUI thread only; finished() is emitted exactly once per
// successful record(), synchronously from stop() or when the maximum
// duration is reached, after the file is complete.
class AudioCapture : public QObject
{
    Q_OBJECT
public:
    using Factory = std::function<std::unique_ptr<AudioCapture>()>;

    static std::unique_ptr<AudioCapture> create();
    // An empty factory restores the Qt Multimedia one.
    static void setFactory(Factory factory);

    explicit AudioCapture(QObject *parent = nullptr);
    ~AudioCapture() override;

    // Whether a microphone exists (there is no per-app permission here).
    virtual bool isInputAvailable() const = 0;
    // Starts writing `wavPath`; stops by itself after `maxDurationMs`
    // (0: no limit). False, with `error`, when it cannot start.
    virtual bool record(const QString &wavPath, int maxDurationMs, QString *error) = 0;
    virtual void stop() = 0;
    virtual bool isRecording() const = 0;
    // Average power in dBFS of what was captured since the last call;
    // -160 for silence or nothing.
    virtual double averagePower() = 0;

    static constexpr double SilencePower = -160.0;
    // Average power in dBFS of 16-bit samples.
    static double powerOf(const qint16 *samples, qsizetype count);

Q_SIGNALS:
    void finished(bool successfully);
    void errorOccurred(const QString &message);
};

} // namespace ZantoPlatform
