/*
 * Drives hold-to-talk recording. A button press, or Space held on the focused button, first checks
 * the microphone, then shows the HUD and captures a WAV file next to a random AMR path, while a 50
 * ms timer advances the recorded time and the meter. Lifting inside stops after a 300 ms tail, and
 * lifting outside or Esc cancels. The capture's finished signal then converts the WAV to AMR and
 * hands the path to the delegate when the rounded duration is at least one second, and always
 * deletes the WAV. m_recording, m_stopped and m_cancelled are shared by the button slots, the key
 * filter and the capture callbacks, and failRecording puts all of them back to idle.
 */
#include "Messages/Voice/AmrRecorder.h"

#include "Messages/Voice/AmrRecorderDelegate.h"
#include "Messages/Voice/ZantoVoiceHud.h"
#include "Core/ZantoFileUtil.h"
#include "Core/ZantoLog.h"
#include "Platform/UIKit/AlertController.h"
#include "Platform/UIKit/AudioAmrCodec.h"
#include "Platform/UIKit/AudioCapture.h"
#include "Platform/UIKit/AudioSession.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/Font.h"
#include "Widgets/ZantoPermissions.h"
#include "Widgets/ZantoToast.h"

#include <QtCore/QFile>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>

#include <cmath>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::AudioSession;

namespace {

// The button's background between takes; recordingColor replaces it while a take runs.
const QColor restColor(0xF0, 0xF2, 0xF5);
const QColor recordingColor(0xdb, 0xdb, 0xdb);

} // namespace

// The meter timer ticks every 50 ms. The release timer is single-shot, so a Space release ends the
// hold only if no repeat's press stops the timer within 100 ms.
AmrRecorder::AmrRecorder(QObject *parent)
    : QObject(parent), m_capture(ZantoPlatform::AudioCapture::create()), m_meterTimer(new QTimer(this)),
      m_releaseTimer(new QTimer(this))
{
    m_meterTimer->setInterval(MeterIntervalMs);
    m_meterTimer->setTimerType(Qt::PreciseTimer);
    connect(m_meterTimer, &QTimer::timeout, this, &AmrRecorder::updateMeters);
    m_releaseTimer->setInterval(ReleaseSettleMs);
    m_releaseTimer->setSingleShot(true);
    // No repeat's press came in time, so the Space release was real and ends the take as a lift
    // inside would.
    connect(m_releaseTimer, &QTimer::timeout, this, [this] {
        m_keyHeld = false;
        endRecord();
    });
    // Both the normal end and a failure of the capture come back through these two slots, never
    // through stopRecord itself.
    connect(m_capture.get(), &ZantoPlatform::AudioCapture::finished, this, &AmrRecorder::onCaptureFinished);
    connect(m_capture.get(), &ZantoPlatform::AudioCapture::errorOccurred, this, &AmrRecorder::onCaptureError);
}

AmrRecorder::~AmrRecorder()
{
    // The take is marked cancelled before the stop, so onCaptureFinished, should it still run,
    // neither converts nor calls the delegate.
    if (m_recording) {
        m_cancelled = true;
        m_capture->stop();
    }
    // The HUD is a child of the button's window, not of this object, so it is deleted here
    // explicitly.
    if (m_hud)
        m_hud->deleteLater();
}

QMap<QString, QString> AmrRecorder::titlesForType(int type)
{
    struct Row
    {
        const char16_t *start, *end, *up, *release;
    };
    static const Row rows[] = {
        {u"按住   录音", u"松开   结束", u"手指上滑，取消录音", u"松开手指，取消录音"},
        {u"按住   说话", u"松开   发送", u"手指上滑，取消发送", u"松开手指，取消发送"},
        {u"按住   评论", u"松开   结束", u"手指上滑，取消评论", u"松开手指，取消评论"},
        {u"按住   回复", u"松开   结束", u"手指上滑，取消回复", u"松开手指，取消回复"},
        {u"", u"松开   结束", u"手指上滑，取消录音", u"松开手指，取消录音"},
    };
    // Only types 0 to 4 have rows. Any other type gives an empty map, which initRecorder ignores
    // so the previous titles stay. Row 4's empty start title also leaves out the accessible
    // description.
    if (type < 0 || type > 4)
        return {};
    const Row &row = rows[type];
    return {{u"start_title"_s, QString::fromUtf16(row.start)},
            {u"end_title"_s, QString::fromUtf16(row.end)},
            {u"up_title"_s, QString::fromUtf16(row.up)},
            {u"release_title"_s, QString::fromUtf16(row.release)}};
}

void AmrRecorder::initRecorder(ZantoPlatform::Button *button, int recordType)
{
    m_type = recordType;
    m_recording = false;
    const auto titles = titlesForType(recordType);
    if (!titles.isEmpty())
        m_titles = titles;
    hideCancelView();
    m_button = button;
    if (!button)
        return;
    setButtonTitle(u"start_title"_s);
    // How to hold it without a pointer, in the words the button shows.
    const QString start = m_titles.value(u"start_title"_s).section(u' ', -1);
    const QString end = m_titles.value(u"end_title"_s).section(u' ', -1);
    if (!start.isEmpty())
        button->setAccessibleDescription(u"按住空格键%1，松开%2，按 Esc 取消"_s.arg(start, end));
    button->installEventFilter(this);
    m_keyTarget = button;
    button->setTitleColor(QColor(0x52, 0x52, 0x52));
    button->setTitleEdgeInsets(ZantoPlatform::EdgeInsets(0, 10, 0, 0));
    button->setFont(ZantoPlatform::systemFont(15));
    // Down starts a take, a lift inside ends it with the tail, and a lift outside or a system
    // cancel drops it. Dragging out and back in swaps the HUD's hint.
    connect(button, &ZantoPlatform::Button::touchDown, this, &AmrRecorder::startRecord);
    connect(button, &ZantoPlatform::Button::touchUpInside, this, &AmrRecorder::endRecord);
    connect(button, &ZantoPlatform::Button::touchUpOutside, this, &AmrRecorder::cancelRecord);
    connect(button, &ZantoPlatform::Button::touchCancel, this, &AmrRecorder::cancelRecord);
    connect(button, &ZantoPlatform::Button::touchDragExit, this, &AmrRecorder::showCancelView);
    connect(button, &ZantoPlatform::Button::touchDragEnter, this, &AmrRecorder::hideCancelView);
}

qint32 AmrRecorder::duration() const
{
    // For example, 2.5 s of ticks rounds to 3, and 61.4 s with a 60-s maximum gives 60.
    const auto seconds = qint32(std::round(float(m_recordedTime)));
    return std::min(seconds, getRecordMaxDuration());
}

void AmrRecorder::startRecord()
{
    hideCancelView();
    // A machine without a microphone is told so: the permission text only
    // where a permission was refused.
    const bool noDevice = !m_capture->isInputAvailable();
    if (noDevice || ZantoPermissions::provider().microphoneStatus() == ZantoPermissionStatus::Denied) {
        auto *alert = new ZantoPlatform::AlertController( // deletes itself when answered
            m_button ? m_button->window() : nullptr, u"无法录音"_s,
            noDevice ? u"未找到可用的麦克风"_s
                     : u"请在iPhone的“设置-隐私-麦克风”选项中，允许本应用访问你的手机麦克风。"_s);
        alert->addAction(u"好"_s, ZantoPlatform::AlertAction::Style::Cancel);
        alert->present();
        return;
    }
    // A second press while a take runs changes nothing.
    if (m_recording)
        return;
    m_recording = true;
    m_stopped = false;
    m_cancelled = false;
    // The HUD is made once, on the button's window, and reused by later takes.
    if (!m_hud && m_button)
        m_hud = new ZantoVoiceHud(m_button->window());
    if (m_hud) {
        m_hud->hideCancelView(m_titles.value(u"up_title"_s));
        m_hud->setCountdown(0);
        m_hud->setProgress(0);
        m_hud->show(m_button ? m_button->window() : nullptr);
    }
    if (m_button) {
        m_button->setBackgroundColor(recordingColor);
        setButtonTitle(u"end_title"_s);
    }
    // Type 1 writes into the chat folder and every other type into other. An empty suffix falls
    // back to amr.
    const QString folder = m_type == 1 ? u"chat"_s : u"other"_s;
    const QString path = ZantoFileUtil::getRandomFilePath(folder, m_fileSuffix.isEmpty() ? u"amr"_s : m_fileSuffix);
    ZLOG_DEBUG(u"录音文件地址:%1"_s.arg(path));
    startRecordByFileName(path);
}

void AmrRecorder::startRecordByFileName(const QString &path)
{
    if (m_delegate)
        m_delegate->startRecordAmr();
    m_amrPath = path;
    // The capture writes only the WAV file, with the maximum in milliseconds. The AMR file at
    // `path` appears only after the conversion in onCaptureFinished.
    m_wavPath = path + u".wav"_s;
    AudioSession::sharedInstance()->setCategory(AudioSession::Category::PlayAndRecord);
    AudioSession::sharedInstance()->setActive(true);
    QString error;
    // An empty path or a refused start goes through failRecording, which also deactivates the
    // session made active just above.
    if (path.isEmpty() || !m_capture->record(m_wavPath, getRecordMaxDuration() * 1000, &error)) {
        failRecording(u"初始化录音异常：%1"_s.arg(error));
        return;
    }
    m_recordedTime = 0;
    // Under manual timing the meter stays off, and tests call updateMeters themselves.
    if (!m_manualTiming)
        m_meterTimer->start();
}

void AmrRecorder::updateMeters()
{
    if (!m_recording || m_stopped)
        return;
    // Each tick adds 0.05 s, matching the 50 ms interval, so recordedTime counts ticks rather than
    // wall time.
    m_recordedTime += 0.05;
    if (m_hud) {
        // The 1e-9 keeps a sum of ticks that lands just under a whole second from flooring one
        // second short. With a 60-s maximum, 50.0 s gives 10 left, which is shown because it is at
        // most CountdownSeconds. 49.95 s gives 11, which shows nothing.
        const int left = getRecordMaxDuration() - int(std::floor(m_recordedTime + 1e-9));
        m_hud->setCountdown(left <= CountdownSeconds ? left : 0);
        const double power = m_capture->averagePower();
        // Maps the average power p to 10^(p/50), so 0 gives 1.0 and -50 gives 0.1. The HUD clamps
        // the result to 0..1.
        m_hud->setProgress(float(std::pow(10.0, 0.02 * power)));
    }
}

void AmrRecorder::endRecord()
{
    // With no take running and the last one ended, only the button is reset, as for a lift after a
    // failed start.
    if (!m_recording && m_stopped) {
        restoreButton();
        return;
    }
    // The recording runs on for a moment so the last word is not cut; the
    // meter does not count that tail.
    stopMeter();
    // cancelRecord clears this flag, so a tail that is still waiting then stops nothing.
    m_endWaitPending = true;
    if (!m_manualTiming)
        QTimer::singleShot(EndWaitMs, this, &AmrRecorder::completeEndWait);
}

void AmrRecorder::completeEndWait()
{
    if (!m_endWaitPending)
        return;
    m_endWaitPending = false;
    restoreButton();
    // Not cancelled, so onCaptureFinished converts the take and hands it to the delegate.
    m_cancelled = false;
    stopRecord();
}

void AmrRecorder::cancelRecord()
{
    m_endWaitPending = false;
    restoreButton();
    // Set before the stop, so the finished callback skips the conversion.
    m_cancelled = true;
    stopRecord();
}

void AmrRecorder::stopRecord()
{
    // The outcome arrives later through onCaptureFinished.
    if (m_capture->isRecording())
        m_capture->stop();
    stopMeter();
    hideHud();
}

void AmrRecorder::onCaptureFinished(bool successfully)
{
    // Runs once per take. startRecord clears m_stopped, and this guard drops a second finished
    // signal or one that comes after failRecording.
    if (m_stopped)
        return;
    m_stopped = true;
    stopMeter();
    AudioSession::sharedInstance()->setActive(false, true);
    if (!m_cancelled) {
        if (!successfully) {
            ZLOG_ERROR(u"录音异常停止：%1"_s.arg(u"recording incomplete"_s));
        } else if (duration() >= 1) {
            QString error;
            if (ZantoPlatform::AudioAmrCodec::wavToAmr(m_wavPath, m_amrPath, &error)) {
                if (m_delegate)
                    m_delegate->AmrRecorderRecordFinish(m_amrPath, m_amrPath);
            } else {
                // Never hand over a missing or partial file.
                ZLOG_ERROR(u"录音异常停止：%1"_s.arg(error));
                QFile::remove(m_amrPath);
            }
        } else {
            // A rounded duration under 1 second, that is fewer than 0.5 s of ticks, gives only
            // this toast.
            ZantoToast::makeText(u"说话时间太短"_s);
        }
    }
    m_recording = false;
    // The WAV file is deleted on every path, whether or not it was converted.
    ZantoFileUtil::deleteFile(m_wavPath);
    ZLOG_DEBUG(u"录音停止，时长：%1"_s.arg(m_recordedTime, 0, 'f', 6));
    hideHud();
}

void AmrRecorder::onCaptureError(const QString &message)
{
    ZLOG_ERROR(u"录音异常停止：%1"_s.arg(message));
    // The message was already logged above, so none is passed on.
    failRecording(QString());
}

void AmrRecorder::failRecording(const QString &message)
{
    // Back to idle, so the next press records again.
    if (!message.isEmpty())
        ZLOG_ERROR(message);
    stopMeter();
    hideHud();
    restoreButton();
    m_endWaitPending = false;
    m_stopped = true;
    m_recording = false;
    ZantoFileUtil::deleteFile(m_wavPath);
    AudioSession::sharedInstance()->setActive(false, true);
}

void AmrRecorder::restoreButton()
{
    if (!m_button)
        return;
    m_button->setBackgroundColor(restColor);
    setButtonTitle(u"start_title"_s);
}

void AmrRecorder::setButtonTitle(const QString &key)
{
    // Every caller checks m_button before calling this.
    const QString title = m_titles.value(key);
    m_button->setTitle(title);
    // Said once, without the spacing that only the eye needs.
    m_button->setAccessibleName(title.simplified());
}

bool AmrRecorder::eventFilter(QObject *watched, QEvent *event)
{
    // Compared as objects: the button may be half destroyed here (its
    // QWidget part sends the last events), when it is no Button any more.
    if (watched != m_keyTarget || !qobject_cast<ZantoPlatform::Button *>(watched))
        return false;
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        // The keypad flag is masked out, but any other modifier lets the key pass through
        // unhandled.
        if (key->key() == Qt::Key_Space && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            // The keyboard's repeats while Space is held are no new press;
            // a repeat comes as a release and a press of one time, which a
            // busy X client may fail to mark: the release was none.
            const bool repeat = key->isAutoRepeat()
                || (m_releaseTimer->isActive() && key->timestamp() == m_releaseTimestamp);
            if (repeat) {
                m_releaseTimer->stop();
            } else if (!m_keyHeld) {
                m_keyHeld = true;
                startRecord();
                if (m_hud && m_recording)
                    m_hud->hideCancelView(u"按 Esc 键，"_s + m_titles.value(u"up_title"_s).section(u'，', 1));
            }
            // Space is consumed, so the button never handles it itself.
            return true;
        }
        if (key->key() == Qt::Key_Escape && m_keyHeld) {
            m_releaseTimer->stop();
            m_keyHeld = false;
            cancelRecord();
            return true;
        }
        return false;
    }
    case QEvent::KeyRelease: {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_Space)
            return false;
        // The end is only scheduled here, because a repeat's press with the same timestamp within
        // 100 ms cancels it.
        if (!key->isAutoRepeat() && m_keyHeld) {
            m_releaseTimestamp = key->timestamp();
            m_releaseTimer->start();
        }
        return true;
    }
    case QEvent::FocusOut:
        // The release may never come here: a hold the focus left is taken
        // away, as a press a scroll takes; one released already ends.
        if (std::exchange(m_keyHeld, false)) {
            if (m_releaseTimer->isActive())
                endRecord();
            else
                cancelRecord();
        }
        m_releaseTimer->stop();
        return false;
    default:
        return false;
    }
}

void AmrRecorder::stopMeter()
{
    m_meterTimer->stop();
}

void AmrRecorder::hideHud()
{
    if (m_hud && m_hud->isShown())
        m_hud->hide();
}

void AmrRecorder::showCancelView()
{
    if (m_hud)
        m_hud->showCancelView(m_titles.value(u"release_title"_s));
}

void AmrRecorder::hideCancelView()
{
    // The plain hint, this type's up title, replaces the cancel sign.
    if (m_hud)
        m_hud->hideCancelView(m_titles.value(u"up_title"_s));
}
