#pragma once

#include "Platform/UIKit/AudioCapture.h"
#include "Platform/UIKit/AudioWavFile.h"
#include "Platform/UIKit/internal/AudioDownmixer.h"

#include <QtCore/QPointer>
#include <QtCore/QVector>
#include <QtMultimedia/QAudioFormat>

#include <memory>

class QAudioSource;
class QIODevice;
class QTimer;

namespace ZantoPlatform {

// The microphone through Qt Multimedia: 8 kHz mono 16-bit when the device
// offers it, else its preferred format mixed down and resampled here.
class AudioQtCapture : public AudioCapture
{
    Q_OBJECT
public:
    AudioQtCapture();
    ~AudioQtCapture() override;

    bool isInputAvailable() const override;
    bool record(const QString &wavPath, int maxDurationMs, QString *error) override;
    void stop() override;
    bool isRecording() const override { return m_recording; }
    double averagePower() override;

    // Opens the device in this format instead of 8 kHz mono (as a device
    // that refuses voice would be); invalid: back to the usual choice.
    void setDeviceFormat(const QAudioFormat &format) { m_forcedFormat = format; }
    // Voice samples written so far in this recording.
    qsizetype capturedSamples() const { return m_writer.sampleCount(); }

private:
    void onReadyRead();
    void appendConverted(const QByteArray &bytes);
    void finish(bool successfully);

    std::unique_ptr<QAudioSource> m_source;
    QPointer<QIODevice> m_input;
    QAudioFormat m_forcedFormat;
    AudioDownmixer m_downmixer;
    AudioWavWriter m_writer;
    QVector<qint16> m_sinceMeter;
    qsizetype m_maxSamples = 0;
    bool m_recording = false;
};

} // namespace ZantoPlatform
