#pragma once

#include "Platform/UIKit/AudioCapture.h"
#include "Platform/UIKit/AudioWavFile.h"

#include <QtCore/QVector>

namespace ZantoPlatform {

// A microphone fed from a fixture, driven step by step: advance(ms) appends
// the next `ms` of the fixture (silence once it runs out) to the recording.
// Used by tests and by screens; needs no sound card.
class AudioFixtureCapture : public AudioCapture
{
    Q_OBJECT
public:
    explicit AudioFixtureCapture(QVector<qint16> samples = {});
    ~AudioFixtureCapture() override;

    void setSamples(const QVector<qint16> &samples) { m_samples = samples; }
    void setInputAvailable(bool available) { m_available = available; }
    // The next record() fails (a device that cannot be opened).
    void setFailNextStart(bool fail) { m_failNextStart = fail; }

    bool isInputAvailable() const override { return m_available; }
    bool record(const QString &wavPath, int maxDurationMs, QString *error) override;
    void stop() override;
    bool isRecording() const override { return m_recording; }
    double averagePower() override;

    // Captures `ms` more; stops by itself at the maximum duration.
    void advance(int ms);
    // An encoding error in the middle of a recording.
    void failNow(const QString &message);
    qsizetype recordedSamples() const { return m_writer.sampleCount(); }
    int recordCount() const { return m_recordCount; }

private:
    void finish(bool successfully);

    QVector<qint16> m_samples;
    AudioWavWriter m_writer;
    QVector<qint16> m_sinceMeter;
    qsizetype m_position = 0;
    qsizetype m_maxSamples = 0;
    int m_recordCount = 0;
    bool m_available = true;
    bool m_failNextStart = false;
    bool m_recording = false;
};

} // namespace ZantoPlatform
