#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

namespace ZantoPlatform {
class AudioPlayer;
}

class AmrPlayButton;
class AmrPlayerDelegate;
class QTimer;

// Plays one voice message at a time for a screen: downloads a remote voice
// once into the user's "other" folder, converts AMR to a WAV copy once on a
// worker thread ("<amr path>.wav", reused later), plays it and counts the
// button's title down once a second. Any other file plays only when it is a
// 16-bit PCM WAV; the rest is refused. A second tap on the playing button (or
// on the one still downloading or converting) stops it.
class AmrPlayer : public QObject
{
    Q_OBJECT
public:
    using Completion = std::function<void(bool playing)>;

    explicit AmrPlayer(QObject *parent = nullptr);
    ~AmrPlayer() override;

    AmrPlayerDelegate *amrPlayerDelegate() const { return m_delegate; }
    void setAmrPlayerDelegate(AmrPlayerDelegate *delegate) { m_delegate = delegate; }
    bool playing() const { return m_playing; }

    // `location`: a stored local path or an http(s) URL.
    void startPlayByFileName(const QString &location, AmrPlayButton *button, Completion completion);
    void stopPlay();
    qint32 getRemainingTime() const;
    // The countdown writes to this button from now on (null: nowhere).
    void refreshPlayButton(AmrPlayButton *button);
    AmrPlayButton *playButton() const;

    // The local file of a remote voice: <user>/other/<the URL's last path
    // segment>, or an MD5 name when that segment is no plain file name.
    static QString localPathForUrl(const QString &url);

    // Tests drive the countdown with updateVoice() themselves.
    void setManualTiming(bool manual) { m_manualTiming = manual; }
    void updateVoice();
    int conversionCount() const { return m_conversions; }
    int downloadCount() const { return m_downloads; }
    ZantoPlatform::AudioPlayer *audioPlayer() const { return m_player.get(); }

private:
    void getAmrFilePath(const QString &location, AmrPlayButton *button, std::function<void(const QString &)> done);
    void playLocal(const QString &path, Completion completion);
    void openAndPlay(Completion completion);
    // A missing, unsafe or undecodable file: nothing plays, `toast` tells
    // the user why.
    void refuseFile(const Completion &completion, const QString &toast);
    void finishPlaying();
    void resetPlayButton();

    AmrPlayerDelegate *m_delegate = nullptr;
    std::unique_ptr<ZantoPlatform::AudioPlayer> m_player;
    AmrPlayButton *m_button = nullptr;
    QPointer<QWidget> m_buttonWidget;
    QTimer *m_countdown = nullptr;
    QString m_amrPath;
    QString m_playPath;
    QString m_downloadingPath;
    quint64 m_request = 0;
    int m_playTime = 0;
    int m_conversions = 0;
    int m_downloads = 0;
    bool m_playing = false;
    bool m_converting = false;
    bool m_manualTiming = false;
};
