#include "Platform/UIKit/internal/AudioQtPlayer.h"

#include "Platform/UIKit/AudioWavFile.h"

#include <QtCore/QFile>
#include <QtCore/QUrl>
#include <QtMultimedia/QAudioDevice>
#include <QtMultimedia/QAudioOutput>
#include <QtMultimedia/QAudioSink>
#include <QtMultimedia/QMediaDevices>
#include <QtMultimedia/QMediaPlayer>

using namespace Qt::Literals::StringLiterals;

namespace ZantoPlatform {

AudioQtPlayer::AudioQtPlayer() = default;

AudioQtPlayer::~AudioQtPlayer()
{
    release();
}

void AudioQtPlayer::release()
{
    if (m_sink)
        m_sink->stop();
    m_sink.reset();
    m_buffer.close();
    if (m_player)
        m_player->stop();
    m_player.reset();
    m_output.reset();
    m_playing = false;
}

bool AudioQtPlayer::open(const QString &path, QString *error)
{
    release();
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
        if (error)
            *error = u"no audio output device"_s;
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    const QByteArray head = file.peek(4);
    if (head == "RIFF") {
        const auto pcm = AudioWavFile::decode(file.readAll(), error);
        if (!pcm)
            return false;
        m_sampleRate = pcm->sampleRate;
        m_channels = pcm->channels;
        m_pcm = QByteArray(reinterpret_cast<const char *>(pcm->samples.constData()), pcm->samples.size() * 2);
        m_duration = double(pcm->samples.size()) / m_channels / m_sampleRate;
        QAudioFormat format;
        format.setSampleRate(m_sampleRate);
        format.setChannelCount(m_channels);
        format.setSampleFormat(QAudioFormat::Int16);
        if (!device.isFormatSupported(format)) {
            if (error)
                *error = u"audio output does not take %1 Hz x %2"_s.arg(m_sampleRate).arg(m_channels);
            return false;
        }
        m_sink = std::make_unique<QAudioSink>(device, format);
        connect(m_sink.get(), &QAudioSink::stateChanged, this, [this](QAudio::State state) {
            if (!m_playing || !m_sink)
                return;
            if (state == QAudio::IdleState && m_buffer.atEnd()) {
                m_playing = false;
                m_sink->stop();
                Q_EMIT finished(true);
            } else if (state == QAudio::SuspendedState
                       || (state == QAudio::StoppedState && m_sink->error() != QAudio::NoError)) {
                Q_EMIT interrupted();
            }
        });
        return true;
    }
    file.close();
    m_output = std::make_unique<QAudioOutput>(device);
    m_player = std::make_unique<QMediaPlayer>();
    m_player->setAudioOutput(m_output.get());
    m_player->setSource(QUrl::fromLocalFile(path));
    if (m_player->error() != QMediaPlayer::NoError) {
        if (error)
            *error = m_player->errorString();
        release();
        return false;
    }
    connect(m_player.get(), &QMediaPlayer::durationChanged, this, [this](qint64 ms) { m_duration = ms / 1000.0; });
    connect(m_player.get(), &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (m_playing && status == QMediaPlayer::EndOfMedia) {
            m_playing = false;
            Q_EMIT finished(true);
        }
    });
    connect(m_player.get(), &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString &) {
        if (m_playing)
            Q_EMIT interrupted();
    });
    return true;
}

bool AudioQtPlayer::play()
{
    if (m_sink) {
        m_buffer.close();
        m_buffer.setData(m_pcm);
        if (!m_buffer.open(QIODevice::ReadOnly))
            return false;
        m_sink->start(&m_buffer);
        m_playing = m_sink->error() == QAudio::NoError;
        return m_playing;
    }
    if (m_player) {
        m_player->play();
        m_playing = m_player->error() == QMediaPlayer::NoError;
        return m_playing;
    }
    return false;
}

void AudioQtPlayer::stop()
{
    m_playing = false;
    if (m_sink)
        m_sink->stop();
    if (m_player)
        m_player->stop();
}

double AudioQtPlayer::currentTime() const
{
    if (m_sink)
        return m_sink->processedUSecs() / 1e6;
    if (m_player)
        return m_player->position() / 1000.0;
    return 0;
}

} // namespace ZantoPlatform
