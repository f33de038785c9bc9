#pragma once

#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

class QTimer;

namespace ZantoPlatform {

// Shows an image scaled by its content mode, optionally inside a rounded
// clip, or cycles through animation frames.
class ImageView : public QWidget
{
    Q_OBJECT
public:
    enum class ContentMode { ScaleToFill, ScaleAspectFit, ScaleAspectFill, Center };

    explicit ImageView(QWidget *parent = nullptr);
    explicit ImageView(const QImage &image, QWidget *parent = nullptr);

    QImage image() const;
    void setImage(const QImage &image);
    ContentMode contentMode() const;
    void setContentMode(ContentMode mode);
    double cornerRadius() const;
    void setCornerRadius(double radius);
    void setBackgroundColor(const QColor &color);
    // Off by default: a picture lets the mouse through to what lies under
    // it. A view with its own tap or long-press turns it on.
    bool isUserInteractionEnabled() const;
    void setUserInteractionEnabled(bool enabled);

    void setAnimationImages(const QList<QImage> &frames);
    QList<QImage> animationImages() const;
    void setAnimationDuration(double seconds);
    void setAnimationRepeatCount(int count); // 0 = endless
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const;
    int currentAnimationFrame() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void advanceFrame();

    QImage m_image;
    ContentMode m_mode = ContentMode::ScaleToFill;
    double m_radius = 0;
    QColor m_background;
    QList<QImage> m_frames;
    double m_duration = 0;
    int m_repeat = 0;
    int m_frameIndex = -1;
    int m_shown = 0;
    QTimer *m_timer = nullptr;
};

} // namespace ZantoPlatform
