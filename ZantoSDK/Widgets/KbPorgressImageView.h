#pragma once

#include "Platform/UIKit/ImageView.h"

// An image view that shows its picture in colour up to a progress fraction
// and gray (or transparent) beyond it; the voice overlay shows the
// microphone level with it. Images given through setImage() of this class
// are kept as the original; the view's own partial rendering is not.
class KbPorgressImageView : public ZantoPlatform::ImageView
{
    Q_OBJECT
public:
    explicit KbPorgressImageView(QWidget *parent = nullptr);
    ~KbPorgressImageView() override;

    void setImage(const QImage &image);
    float progress() const { return m_progress; }
    // Clamped to [0, 1].
    void setProgress(float progress);
    bool hasGrayscaleBackground() const { return m_hasGrayscaleBackground; }
    void setHasGrayscaleBackground(bool grayscale);
    bool isVerticalProgress() const { return m_verticalProgress; }
    void setVerticalProgress(bool vertical);
    QImage originalImage() const { return m_originalImage; }
    void setOriginalImage(const QImage &image);

    void updateDrawing();

private:
    void commonInit();

    QImage m_originalImage;
    float m_progress = 0;
    bool m_hasGrayscaleBackground = true;
    bool m_verticalProgress = true;
    bool m_internalUpdating = false;
};
