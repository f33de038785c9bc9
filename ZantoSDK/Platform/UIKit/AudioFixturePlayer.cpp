/*
 * Stands in for a real player: open() checks the file and works out its length, and advance()
 * moves a virtual clock that emits finished() at the end. failOutput() and interrupt() raise
 * interrupted() as a lost device would.
 */
#include "Platform/UIKit/AudioFixturePlayer.h"

#include "Platform/UIKit/AudioWavFile.h"

#include <QtCore/QFileInfo>

using namespace Qt::Literals::StringLiterals;

namespace ZantoPlatform {

AudioFixturePlayer::AudioFixturePlayer() = default;
AudioFixturePlayer::~AudioFixturePlayer() = default;

// A single static list shared by every instance. Nothing here ever clears it.
QStringList &AudioFixturePlayer::openedPaths()
{
    static QStringList paths;
    return paths;
}

bool AudioFixturePlayer::open(const QString &path, QString *error)
{
    // Resets the failure first, so a successful open() reports None. A missing output is checked
    // before the file.
    setFailure(Failure::None);
    if (m_noOutput) {
        setFailure(Failure::NoOutput);
        if (error)
            *error = u"no audio output device"_s;
        return false;
    }
    if (m_failOpen || !QFileInfo(path).isFile()) {
        setFailure(Failure::Unplayable);
        if (error)
            *error = u"cannot open %1"_s.arg(path);
        return false;
    }
    m_path = path;
    m_position = 0;
    m_duration = m_fallbackDuration;
    if (path.endsWith(u".wav"_s, Qt::CaseInsensitive)) {
        const auto pcm = AudioWavFile::read(path, error);
        if (!pcm) {
            setFailure(Failure::Unplayable);
            return false;
        }
        // Total samples divided by channels and rate. For example, 16000 mono samples at 8000 Hz
        // give 2 s.
        m_duration = double(pcm->samples.size()) / pcm->channels / pcm->sampleRate;
    }
    openedPaths().append(path);
    return true;
}

bool AudioFixturePlayer::play()
{
    if (m_path.isEmpty())
        return false;
    m_playing = true;
    return true;
}

void AudioFixturePlayer::stop()
{
    m_playing = false;
}

void AudioFixturePlayer::advance(int ms)
{
    if (!m_playing)
        return;
    // Clamped so currentTime() never passes duration(). With a duration of 1 s, two advance(600)
    // calls reach 1.0 and finish. A duration of 0 finishes on the first advance().
    m_position = std::min(m_duration, m_position + ms / 1000.0);
    if (m_position >= m_duration) {
        m_playing = false;
        Q_EMIT finished(true);
    }
}

void AudioFixturePlayer::failOutput()
{
    if (!m_playing)
        return;
    // Stops without finished(), matching a device that goes away mid-play.
    m_playing = false;
    setFailure(Failure::NoOutput);
    Q_EMIT interrupted();
}

void AudioFixturePlayer::interrupt()
{
    // Only signals; the player keeps playing.
    if (m_playing)
        Q_EMIT interrupted();
}

} // namespace ZantoPlatform
