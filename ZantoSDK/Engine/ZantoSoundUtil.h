#pragma once

#include <QtCore/qglobal.h>

#include <memory>

// The sound or vibration that announces a new message, chosen from the
// current user's voice and vibration switches. Only one signal plays at a
// time: a request while one plays is dropped. The session service asks for
// the general sound; a visible conversation screen silences it
// (setStopPlay) and asks for its own (playChatSound). GUI thread only.
class ZantoSoundUtil
{
public:
    // Sound ids: 0 = switches not read yet, -1 = none, else a built-in or
    // registered sound (4095 vibrates).
    static constexpr qint32 SoundNotRead = 0;
    static constexpr qint32 SoundNone = -1;

    static ZantoSoundUtil *sharedInstance();

    // An own instance (tests); the component uses sharedInstance().
    ZantoSoundUtil();
    ~ZantoSoundUtil();
    ZantoSoundUtil(const ZantoSoundUtil &) = delete;
    ZantoSoundUtil &operator=(const ZantoSoundUtil &) = delete;

    // The general new-message signal.
    void playSystemSound();
    // The alert variant of the general signal (built-in sound 1002).
    void playAlertSound();
    // The conversation screen's signal; `currentChat` when the message
    // belongs to the conversation on screen.
    void playChatSound(bool currentChat);
    // Reads the switches and chooses the sounds. The first request does it;
    // the choice then holds for the process.
    void resetConfig();
    void setStopPlay(bool stopPlay);
    void playFinished();

    bool isStopPlay() const { return m_isStopPlay; }
    bool playing() const { return m_playing; }
    qint32 soundId() const { return m_soundId; }
    qint32 chatSoundId() const { return m_chatSoundId; }
    quint32 systemSoundId() const { return m_systemSoundId; }
    quint32 chatSystemSoundId() const { return m_chatSystemSoundId; }

private:
    void play(quint32 soundId, quint32 clientData, bool alert);
    void playCompleted(quint32 soundId, quint32 clientData);
    quint32 registerChatSound();

    bool m_isStopPlay = false;
    bool m_playing = false;
    qint32 m_soundId = SoundNotRead;
    qint32 m_chatSoundId = SoundNotRead;
    quint32 m_systemSoundId = 0;
    quint32 m_chatSystemSoundId = 0;
    // Completions check it, so that an instance freed first is not touched.
    std::shared_ptr<int> m_alive;
};
