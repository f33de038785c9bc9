#pragma once

#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <memory>

#include "Messages/Voice/ZantoVoiceHud.h"
#include "Platform/UIKit/Button.h"

namespace ZantoPlatform {
class AudioCapture;
} // namespace ZantoPlatform

class AmrRecorderDelegate;
class QTimer;

// Turns a button into hold-to-talk: press records 8 kHz mono PCM into a
// temporary WAV file, lifting inside converts it into an AMR-NB file and
// hands it to the delegate, lifting outside (after sliding off) cancels.
// With the button focused, Space held (its repeats ignored) is the press
// and its release the lift inside; Esc while holding cancels, as does the
// focus leaving.
class AmrRecorder : public QObject
{
    Q_OBJECT
public:
    static constexpr int MeterIntervalMs = 50;
    static constexpr int EndWaitMs = 300;
    // A release of Space ends the hold once no repeat's press followed it.
    static constexpr int ReleaseSettleMs = 100;
    // The overlay counts the last seconds down to the maximum.
    static constexpr int CountdownSeconds = 10;

    explicit AmrRecorder(QObject *parent = nullptr);
    ~AmrRecorder() override;

    // Not owned.
    AmrRecorderDelegate *amrRecorderDelegate() const { return m_delegate; }
    void setAmrRecorderDelegate(AmrRecorderDelegate *delegate) { m_delegate = delegate; }

    bool recording() const { return m_recording; }
    // Whole seconds recorded, halves away from zero, capped at the maximum.
    qint32 duration() const;
    qint32 maxDuration() const { return m_maxDuration; }
    void setMaxDuration(qint32 seconds) { m_maxDuration = seconds; }
    qint32 getRecordMaxDuration() const { return m_maxDuration > 0 ? m_maxDuration : 60; }
    qint32 recordType() const { return m_recordType; }
    void setRecordType(qint32 type) { m_recordType = type; }
    QString fileSuffix() const { return m_fileSuffix; }
    void setFileSuffix(const QString &suffix) { m_fileSuffix = suffix; }

    // "start_title", "end_title", "up_title", "release_title" of a type.
    static QMap<QString, QString> titlesForType(int type);

    void initRecorder(ZantoPlatform::Button *button, int recordType);

    void startRecord();
    void endRecord();
    void cancelRecord();
    void startRecordByFileName(const QString &path);
    void stopRecord();
    void updateMeters();
    void showCancelView();
    void hideCancelView();

    // Tests drive the meter and the 0.3-s tail themselves: no timers run,
    // and the tail waits for completeEndWait().
    void setManualTiming(bool manual) { m_manualTiming = manual; }
    bool isEndWaitPending() const { return m_endWaitPending; }
    void completeEndWait();

    ZantoVoiceHud *hud() const { return m_hud; }
    ZantoPlatform::AudioCapture *capture() const { return m_capture.get(); }
    QString amrPath() const { return m_amrPath; }
    QString wavPath() const { return m_wavPath; }
    double recordedTime() const { return m_recordedTime; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setButtonTitle(const QString &key);
    void onCaptureFinished(bool successfully);
    void onCaptureError(const QString &message);
    void failRecording(const QString &message);
    void restoreButton();
    void stopMeter();
    void hideHud();

    AmrRecorderDelegate *m_delegate = nullptr;
    std::unique_ptr<ZantoPlatform::AudioCapture> m_capture;
    QPointer<ZantoPlatform::Button> m_button;
    // The button whose keys are watched, as the object the filter sees.
    QPointer<QObject> m_keyTarget;
    QPointer<ZantoVoiceHud> m_hud;
    QTimer *m_meterTimer = nullptr;
    QTimer *m_releaseTimer = nullptr;
    quint64 m_releaseTimestamp = 0;
    QMap<QString, QString> m_titles;
    QString m_amrPath;
    QString m_wavPath;
    QString m_fileSuffix;
    double m_recordedTime = 0;
    qint32 m_maxDuration = 0;
    qint32 m_recordType = 0;
    int m_type = 0;
    bool m_recording = false;
    bool m_cancelled = false;
    bool m_stopped = true;
    bool m_manualTiming = false;
    bool m_endWaitPending = false;
    bool m_keyHeld = false; // Space holds the button
};
