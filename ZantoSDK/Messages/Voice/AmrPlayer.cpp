/*
 * Plays voice messages for one AmrPlayButton at a time. startPlayByFileName settles what a tap
 * means, getAmrFilePath fetches remote voices into the "other" folder, and playLocal requires the
 * file to lie in the user's folder, decoding AMR into a sibling WAV in the background. openAndPlay
 * starts an AudioPlayer and a one-second countdown that rewrites the button's title. m_request
 * counts requests: stopPlay raises it, and download and decode callbacks carrying an older number
 * do nothing. finishPlaying returns the button to rest and tells the delegate.
 */
#include "Messages/Voice/AmrPlayer.h"

#include "Messages/Voice/AmrPlayButton.h"
#include "Messages/Voice/AmrPlayerDelegate.h"
#include "Core/ZantoFileUtil.h"
#include "Core/ZantoLog.h"
#include "Core/ZantoSecurityUtil.h"
#include "Network/ZantoHttpLogRedactor.h"
#include "Network/ZantoHttpUtil.h"
#include "Platform/UIKit/AudioAmrCodec.h"
#include "Platform/UIKit/AudioPlayer.h"
#include "Platform/UIKit/AudioSession.h"
#include "Widgets/ZantoToast.h"

#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtWidgets/QWidget>

#include <cmath>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::AudioSession;

namespace {

bool isRemote(const QString &location)
{
    // Only these two prefixes count as remote, compared case-sensitively.
    return location.startsWith(u"http://"_s) || location.startsWith(u"https://"_s);
}

// What the user is told when a voice that is there does not play.
const QString kUnplayableText = u"音频文件无法播放"_s;
const QString kNoOutputText = u"没有可用的声音输出设备，无法播放语音"_s;

QString failureText(ZantoPlatform::AudioPlayer::Failure failure)
{
    return failure == ZantoPlatform::AudioPlayer::Failure::NoOutput ? kNoOutputText : kUnplayableText;
}

} // namespace

AmrPlayer::AmrPlayer(QObject *parent)
    : QObject(parent), m_countdown(new QTimer(this))
{
    m_countdown->setInterval(1000);
    connect(m_countdown, &QTimer::timeout, this, &AmrPlayer::updateVoice);
}

AmrPlayer::~AmrPlayer()
{
    // A voice still playing when the player goes away is stopped.
    if (m_player)
        m_player->stop();
}

AmrPlayButton *AmrPlayer::playButton() const
{
    // The button counts only while its widget exists, so a row that went away is not touched.
    return m_buttonWidget ? m_button : nullptr;
}

void AmrPlayer::refreshPlayButton(AmrPlayButton *button)
{
    m_button = button;
    m_buttonWidget = button ? button->playButtonWidget() : nullptr;
}

QString AmrPlayer::localPathForUrl(const QString &url)
{
    const QString dir = ZantoFileUtil::getAbsoluteDir(u"other"_s);
    QString name = QUrl(url).fileName(QUrl::FullyDecoded);
    // The name comes from a peer's message: it must stay a plain file name
    // inside the folder.
    if (name.isEmpty() || name == u"."_s || name == u".."_s || name.contains(u'/') || name.contains(u'\\')
        || name.contains(QChar(u'\0'))) {
        ZLOG_WARN(u"voice address %1 has no usable file name"_s.arg(ZantoHttpLogRedactor::redactText(url)));
        // A hash of the whole address plus ".amr" stands in for an unusable name, so each address
        // still has one local file.
        name = ZantoSecurityUtil::md5(url) + u".amr"_s;
    }
    if (dir.isEmpty())
        return QString();
    return dir + u'/' + name;
}

void AmrPlayer::startPlayByFileName(const QString &location, AmrPlayButton *button, Completion completion)
{
    const bool sameButton = button && button == playButton();
    // A tap on the playing button only stops it; a tap on another button stops and plays the new
    // one. While idle, a second tap on a downloading or decoding button cancels it, and a tap
    // elsewhere cancels that work and goes on.
    if (m_playing) {
        stopPlay();
        if (sameButton)
            return;
    } else if (sameButton && (!m_downloadingPath.isEmpty() || m_converting)) {
        // A second tap while its voice still downloads or converts stops it.
        stopPlay();
        return;
    } else if (!m_downloadingPath.isEmpty() || m_converting) {
        stopPlay();
    }
    refreshPlayButton(button);
    // Local locations are relative to the user's folder and made absolute here.
    const QString absolute = isRemote(location) ? location : ZantoFileUtil::getAbsolutePath(location);
    getAmrFilePath(absolute, button, [this, completion](const QString &path) { playLocal(path, completion); });
}

void AmrPlayer::getAmrFilePath(const QString &location, AmrPlayButton *button,
                               std::function<void(const QString &)> done)
{
    if (!isRemote(location)) {
        done(location);
        return;
    }
    const QString local = localPathForUrl(location);
    if (!local.isEmpty() && QFileInfo::exists(local)) {
        ZLOG_DEBUG(u"本地音频文件已存在"_s);
        done(local);
        return;
    }
    ZLOG_DEBUG(u"下载音频文件:%1"_s.arg(location));
    if (button)
        button->setDownloading(true);
    // This number ties the download's callback to this request.
    const quint64 request = ++m_request;
    m_downloadingPath = local;
    ++m_downloads;
    // The download can outlive the player; the guard turns null then.
    QPointer<AmrPlayer> guard(this);
    ZantoHttpUtil::sharedHttpUtil()->downloadNormal(
        location, {}, local, [guard, request, local, done](bool success, const QVariant &) {
            // A stop or a newer request came in between: the file stays, nothing plays.
            if (!guard || request != guard->m_request)
                return;
            guard->m_downloadingPath.clear();
            if (AmrPlayButton *b = guard->playButton())
                b->setDownloading(false);
            // A failed download only shows a toast: done is not called, so nothing plays.
            if (success)
                done(local);
            else
                ZantoToast::makeText(u"音频文件下载失败"_s);
        });
}

void AmrPlayer::playLocal(const QString &path, Completion completion)
{
    m_amrPath = path;
    // A file outside the user's folder, or one that is not a regular file, gets the missing-file
    // toast.
    const bool confined = !path.isEmpty() && ZantoFileUtil::isInsideUserDir(path);
    if (!confined || !QFileInfo(path).isFile()) {
        if (!path.isEmpty() && !confined)
            ZLOG_WARN(u"voice file %1 lies outside the user's folder; refused"_s.arg(path));
        refuseFile(completion, u"音频文件不存在"_s);
        return;
    }
    m_playPath = path;
    if (path.endsWith(u".amr"_s, Qt::CaseInsensitive)) {
        // "a.amr" plays from "a.amr.wav", reused as is when the WAV check accepts it.
        m_playPath = path + u".wav"_s;
        // A copy left empty or partial by an earlier failure is made again.
        if (!ZantoPlatform::AudioAmrCodec::isUsableWav(m_playPath)) {
            ++m_conversions;
            // A peer's file can be large: it is decoded away from the screen.
            const quint64 request = m_request;
            m_converting = true;
            ZantoPlatform::AudioAmrCodec::amrToWavAsync(
                path, m_playPath, this, [this, request, completion](bool converted, const QString &error) {
                    // A stop or a newer request came in between: nothing plays.
                    if (request != m_request)
                        return;
                    m_converting = false;
                    if (!converted) {
                        ZLOG_ERROR(u"初始化录音异常：%1"_s.arg(error));
                        // The file is there; it is not a voice we play.
                        refuseFile(completion, kUnplayableText);
                        return;
                    }
                    openAndPlay(completion);
                });
            return;
        }
    } else if (!ZantoPlatform::AudioAmrCodec::isUsableWav(path)) {
        // A peer's file is read only by our own AMR and WAV readers: anything
        // else never reaches the media backend.
        ZLOG_ERROR(u"初始化录音异常：%1 is neither AMR nor 16-bit PCM WAV"_s.arg(QFileInfo(path).fileName()));
        refuseFile(completion, kUnplayableText);
        return;
    }
    openAndPlay(completion);
}

// The toast, then a resting button and the delegate told, then the completion with false.
void AmrPlayer::refuseFile(const Completion &completion, const QString &toast)
{
    ZantoToast::makeText(toast);
    finishPlaying();
    if (completion)
        completion(false);
}

void AmrPlayer::openAndPlay(Completion completion)
{
    // A fresh player for each play replaces the previous one.
    m_player = ZantoPlatform::AudioPlayer::create();
    connect(m_player.get(), &ZantoPlatform::AudioPlayer::finished, this, [this](bool) {
        // Only while playing, so a finish after stopPlay is not reported twice.
        if (m_playing)
            finishPlaying();
    });
    connect(m_player.get(), &ZantoPlatform::AudioPlayer::interrupted, this, [this] {
        // The sound output failing is said; a pause by the system is not.
        if (m_playing && m_player && m_player->failure() == ZantoPlatform::AudioPlayer::Failure::NoOutput) {
            ZLOG_WARN(u"the sound output failed while a voice played"_s);
            ZantoToast::makeText(kNoOutputText);
        }
        stopPlay();
    });
    QString error;
    const bool opened = m_player->open(m_playPath, &error);
    if (!opened)
        ZLOG_ERROR(u"初始化录音异常：%1"_s.arg(error));
    // The session is set up even when opening failed; finishPlaying turns it off again.
    AudioSession::sharedInstance()->setCategory(AudioSession::Category::Playback);
    AudioSession::sharedInstance()->setActive(true);
    // Playing only when both the open and the start succeeded.
    m_playing = opened && m_player->play();
    if (!m_playing) {
        // No countdown for a player that never started; the user learns why
        // the tap played nothing.
        if (opened)
            ZLOG_ERROR(u"初始化录音异常：the sound output would not start"_s);
        ZantoToast::makeText(failureText(m_player->failure()));
        finishPlaying();
        if (completion)
            completion(false);
        return;
    }
    AmrPlayButton *button = playButton();
    // The button's full length wins over the decoded one; without a button the player's duration
    // is rounded, so 4.6 seconds gives 5.
    m_playTime = button ? button->voiceDuration() : int(std::lround(m_player->duration()));
    if (button)
        button->setPlaying(true);
    // With manual timing no timer runs, and nothing here rewrites the title.
    if (!m_manualTiming)
        m_countdown->start();
    if (completion)
        completion(true);
}

qint32 AmrPlayer::getRemainingTime() const
{
    const double current = m_player ? m_player->currentTime() : 0;
    // Example: a length of 12 at 3.4 seconds played gives 9.
    return qint32(m_playTime - std::lround(current));
}

void AmrPlayer::updateVoice()
{
    if (AmrPlayButton *button = playButton())
        button->setRemainingSeconds(getRemainingTime());
}

void AmrPlayer::stopPlay()
{
    // Raised even when nothing is pending, so every callback still in flight is dropped.
    ++m_request;
    if (m_converting) {
        m_converting = false;
        resetPlayButton();
    }
    if (!m_downloadingPath.isEmpty()) {
        m_downloadingPath.clear();
        if (AmrPlayButton *button = playButton())
            button->setDownloading(false);
    }
    if (m_playing) {
        if (m_player)
            m_player->stop();
        finishPlaying();
    }
}

void AmrPlayer::finishPlaying()
{
    AudioSession::sharedInstance()->setActive(false, true);
    resetPlayButton();
    // The delegate gets the original path, not the WAV copy, and sees m_playing still set.
    if (m_delegate)
        m_delegate->AmrPlayerPlayFinish(m_amrPath);
    m_playing = false;
}

void AmrPlayer::resetPlayButton()
{
    m_countdown->stop();
    if (AmrPlayButton *button = playButton()) {
        button->setDownloading(false);
        button->setPlaying(false);
        // The title goes back to the full length.
        button->setRemainingSeconds(button->voiceDuration());
    }
}
