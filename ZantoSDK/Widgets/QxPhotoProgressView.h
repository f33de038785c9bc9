#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

// The download ring of an image page: a disc track, the progress as a
// sector with rounded ends, and a clear centre.
class QxPhotoProgressView : public QWidget
{
    Q_OBJECT
public:
    explicit QxPhotoProgressView(QWidget *parent = nullptr);

    float progress() const { return m_progress; }
    void setProgress(float progress);
    // Black at 0.7 alpha until set.
    QColor trackTintColor();
    void setTrackTintColor(const QColor &color) { m_track = color; }
    // White until set.
    QColor progressTintColor();
    void setProgressTintColor(const QColor &color) { m_tint = color; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    float m_progress = 0;
    QColor m_track;
    QColor m_tint;
};
