#pragma once

#include <QtWidgets/QWidget>

class QxPhotoProgressView;

namespace ZantoPlatform {
class Label;
}

// Over an image page while its picture loads (the ring) or after it failed
// (a text). Always as large as the main screen.
class QxPhotoLoadingView : public QWidget
{
    Q_OBJECT
public:
    explicit QxPhotoLoadingView(QWidget *parent = nullptr);

    void showFailure();
    void showLoading();
    float progress() const { return m_progress; }
    // At 1 or more the ring goes.
    void setProgress(float progress);
    // Keeps the main screen's bounds.
    void setFrame(const QRect &ignored);

    QxPhotoProgressView *progressView() const { return m_progressView; }
    ZantoPlatform::Label *failureLabel() const { return m_failureLabel; }

private:
    ZantoPlatform::Label *m_failureLabel = nullptr;
    QxPhotoProgressView *m_progressView = nullptr;
    float m_progress = 0;
};
