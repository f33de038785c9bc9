#include "Engine/ZantoSoundUtil.h"

#include "Core/ZantoConfigUtil.h"
#include "Core/ZantoLog.h"
#include "Platform/SystemSound.h"

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::SystemSound;

namespace {

// The system's own alert files: general new message, and a message of the
// conversation on screen.
constexpr auto generalSoundFile = "sms-received1.caf"_L1;
constexpr auto chatSoundFile = "ReceivedMessage.caf"_L1;

} // namespace

ZantoSoundUtil *ZantoSoundUtil::sharedInstance()
{
    static ZantoSoundUtil instance;
    return &instance;
}

ZantoSoundUtil::ZantoSoundUtil()
    : m_alive(std::make_shared<int>(0))
{
}

ZantoSoundUtil::~ZantoSoundUtil() = default;

void ZantoSoundUtil::resetConfig()
{
    const bool voice = ZantoConfigUtil::getEnableVoice();
    const bool vibrate = ZantoConfigUtil::getEnableVibrate();
    if (voice && vibrate) {
        m_soundId = qint32(SystemSound::NewMailSound);
        m_chatSoundId = qint32(SystemSound::ReceivedMessageSound);
    } else if (vibrate) {
        m_soundId = qint32(SystemSound::Vibrate);
        m_chatSoundId = qint32(SystemSound::Vibrate);
    } else if (voice) {
        // Registered once and kept for the process.
        if (m_systemSoundId == 0)
            m_systemSoundId = SystemSound::instance()->registerSound(generalSoundFile);
        registerChatSound();
        // A file that could not be registered leaves its id "not read", so
        // the next request tries again instead of waiting for a completion
        // that never comes.
        if (m_systemSoundId == 0 || m_chatSystemSoundId == 0)
            ZLOG_WARN(u"alert sound files not available"_s);
        m_soundId = qint32(m_systemSoundId);
        m_chatSoundId = qint32(m_chatSystemSoundId);
    } else {
        m_soundId = SoundNone;
        m_chatSoundId = SoundNone;
    }
    m_playing = false;
}

quint32 ZantoSoundUtil::registerChatSound()
{
    if (m_chatSystemSoundId == 0)
        m_chatSystemSoundId = SystemSound::instance()->registerSound(chatSoundFile);
    return m_chatSystemSoundId;
}

void ZantoSoundUtil::playSystemSound()
{
    if (m_soundId == SoundNone || m_isStopPlay || m_playing)
        return;
    if (m_soundId == SoundNotRead)
        resetConfig();
    // With both switches off nothing plays, and nothing is left waiting.
    if (m_soundId == SoundNone || m_soundId == SoundNotRead)
        return;
    play(quint32(m_soundId), m_systemSoundId, false);
}

void ZantoSoundUtil::playAlertSound()
{
    if (m_isStopPlay || m_playing)
        return;
    if (m_soundId == SoundNotRead)
        resetConfig();
    // The user who turned both signals off gets no alert either. The alert
    // does not replace the general sound chosen from the switches.
    if (m_soundId == SoundNone)
        return;
    play(SystemSound::NewMailSound, SystemSound::NewMailSound, true);
}

void ZantoSoundUtil::playChatSound(bool currentChat)
{
    qint32 soundId = currentChat ? m_chatSoundId : m_soundId;
    if (soundId == SoundNone || m_playing)
        return;
    if (soundId == SoundNotRead) {
        resetConfig();
        soundId = currentChat ? m_chatSoundId : m_soundId;
        if (soundId == SoundNone || soundId == SoundNotRead)
            return;
    }
    quint32 playId = quint32(soundId);
    quint32 clientData = currentChat ? m_chatSystemSoundId : m_systemSoundId;

    if (currentChat && ZantoConfigUtil::getEnableVoice() && ZantoConfigUtil::getEnableVibrate()) {
        SystemSound::instance()->vibrate({});
        // Registered on first use and reused for every later message.
        if (registerChatSound() == 0) {
            ZLOG_WARN(u"alert sound files not available"_s);
            return;
        }
        playId = m_chatSystemSoundId;
        clientData = m_chatSystemSoundId;
    }
    play(playId, clientData, false);
}

void ZantoSoundUtil::setStopPlay(bool stopPlay)
{
    m_isStopPlay = stopPlay;
}

void ZantoSoundUtil::playFinished()
{
    m_playing = false;
}

void ZantoSoundUtil::play(quint32 soundId, quint32 clientData, bool alert)
{
    m_playing = true;
    std::weak_ptr<int> alive = m_alive;
    auto completion = [this, alive, soundId, clientData] {
        if (alive.lock())
            playCompleted(soundId, clientData);
    };
    SystemSound *platform = SystemSound::instance();
    if (alert)
        platform->playAlert(soundId, std::move(completion));
    else if (soundId == SystemSound::Vibrate)
        platform->vibrate(std::move(completion));
    else
        platform->play(soundId, std::move(completion));
}

void ZantoSoundUtil::playCompleted(quint32 soundId, quint32 clientData)
{
    m_playing = false;
    // The sounds registered from the files stay; built-in ids are released.
    if (clientData == 0 || clientData != soundId)
        SystemSound::instance()->disposeSound(soundId);
}
