#pragma once

#include <QtWidgets/QWidget>

// The recording overlay: a 150 x 150 box in the middle of the window with the
// level meter and the hint, or the cancel sign and the red strip once the
// finger has slid off the button.
class ZantoVoiceHud : public QWidget
{
    Q_OBJECT
public:
    static constexpr double BoxSize = 150;

    explicit ZantoVoiceHud(QWidget *parent = nullptr);
    ~ZantoVoiceHud() override;

    float progress() const { return m_progress; }
    void setProgress(float progress);

    // Over the whole of `window` (the button's top-level widget).
    void show(QWidget *window);
    void hide();
    bool isShown() const { return m_shown; }

    void showCancelView(const QString &text);
    void hideCancelView(const QString &text);
    void showHighLight(bool highlight);

    // Seconds left before the maximum stops the recording; 0 hides it.
    void setCountdown(int seconds);
    int countdown() const { return m_countdown; }

    bool isCancelShown() const { return m_cancel; }
    QString text() const { return m_text; }
    double talkingAlpha() const { return m_talkingAlpha; }
    QRectF boxRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    float m_progress = 0;
    double m_talkingAlpha = 1;
    QString m_text;
    int m_countdown = 0;
    bool m_cancel = false;
    bool m_shown = false;
};
