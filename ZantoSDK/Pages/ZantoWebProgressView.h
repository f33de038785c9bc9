#pragma once

#include <QtWidgets/QWidget>

class QVariantAnimation;

// The thin load progress bar over a web page: each step animates in 0.27 s;
// at 1.0 it fades out after 0.1 s.
class ZantoWebProgressView : public QWidget
{
    Q_OBJECT
public:
    explicit ZantoWebProgressView(QWidget *parent = nullptr);

    double progress() const { return m_target; }
    void setProgress(double progress, bool animated);
    void setBarColor(const QColor &color);
    double shownFraction() const { return m_shown; }
    double barOpacity() const { return m_opacity; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_target = 0;
    double m_shown = 0;
    double m_opacity = 1;
    QColor m_color;
    QVariantAnimation *m_step = nullptr;
    QVariantAnimation *m_fade = nullptr;
};
