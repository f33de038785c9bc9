#pragma once

#include "Platform/UIKit/EdgeInsets.h"

#include <QtCore/QHash>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtWidgets/QAbstractButton>

#include <functional>

class QKeyEvent;
class QMouseEvent;
class QTimer;

namespace ZantoPlatform {

// A button with per-state title, title colour, image and background image,
// edge insets for title and image, horizontal content alignment, a rounded
// clip and an image-frame animation.
//
// Actions connect to touchUpInside(), not clicked(): touchUpInside is what
// an action filter (a tap throttle) can hold back. States: disabled when not
// enabled, highlighted while pressed, selected when set so; a state without
// its own value falls back to Normal.
class Button : public QAbstractButton
{
    Q_OBJECT
public:
    enum State { Normal = 0, Highlighted = 1, Disabled = 2, Selected = 4 };
    enum class HorizontalAlignment { Center, Left, Right, Fill };

    // Answers false to hold a tap back.
    using ActionFilter = std::function<bool()>;

    explicit Button(QWidget *parent = nullptr);
    ~Button() override;

    void setTitle(const QString &title, State state = Normal);
    QString title(State state = Normal) const;
    QString currentTitle() const;
    void setTitleColor(const QColor &color, State state = Normal);
    QColor titleColor(State state = Normal) const;
    QColor currentTitleColor() const;
    void setImage(const QImage &image, State state = Normal);
    QImage image(State state = Normal) const;
    QImage currentImage() const;
    void setBackgroundImage(const QImage &image, State state = Normal);
    QImage backgroundImage(State state = Normal) const;
    QImage currentBackgroundImage() const;
    State currentState() const;

    EdgeInsets titleEdgeInsets() const;
    void setTitleEdgeInsets(const EdgeInsets &insets);
    EdgeInsets imageEdgeInsets() const;
    void setImageEdgeInsets(const EdgeInsets &insets);
    EdgeInsets contentEdgeInsets() const;
    void setContentEdgeInsets(const EdgeInsets &insets);
    HorizontalAlignment contentHorizontalAlignment() const;
    void setContentHorizontalAlignment(HorizontalAlignment alignment);

    bool isSelected() const;
    void setSelected(bool selected);

    QColor backgroundColor() const;
    void setBackgroundColor(const QColor &color);
    double cornerRadius() const;
    void setCornerRadius(double radius);
    bool clipsToBounds() const;
    void setClipsToBounds(bool clips);
    void setBorder(double width, const QColor &color);

    // Kept for the screens' set-up; a desktop has one pointer.
    bool isExclusiveTouch() const { return m_exclusiveTouch; }
    void setExclusiveTouch(bool exclusive) { m_exclusiveTouch = exclusive; }

    // The image frames shown instead of the image while animating.
    void setAnimationImages(const QList<QImage> &frames);
    QList<QImage> animationImages() const;
    void setAnimationDuration(double seconds);
    double animationDuration() const;
    void setAnimationRepeatCount(int count); // 0 = endless
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const;
    int currentAnimationFrame() const;

    // Where the image and the title are drawn, in the button's coordinates.
    QRectF imageRect() const;
    QRectF titleRect() const;
    QSizeF titleSize() const;

    void setActionFilter(ActionFilter filter);

    QSize sizeHint() const override;

Q_SIGNALS:
    void touchUpInside();
    // The control events of a press, for hold-to-talk: down; every move
    // inside or outside the bounds, and the crossings of them; the release
    // outside; and a press taken away by a gesture or a scroll (cancel).
    void touchDown();
    void touchDragInside();
    void touchDragOutside();
    void touchDragEnter();
    void touchDragExit();
    void touchUpOutside();
    void touchCancel();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void layoutContent(QRectF *imageRect, QRectF *titleRect) const;
    void advanceFrame();

    QHash<int, QString> m_titles;
    QHash<int, QColor> m_titleColors;
    QHash<int, QImage> m_images;
    QHash<int, QImage> m_backgrounds;
    EdgeInsets m_titleInsets;
    EdgeInsets m_imageInsets;
    EdgeInsets m_contentInsets;
    HorizontalAlignment m_alignment = HorizontalAlignment::Center;
    bool m_selected = false;
    QColor m_backgroundColor;
    double m_cornerRadius = 0;
    bool m_clips = false;
    double m_borderWidth = 0;
    QColor m_borderColor;
    bool m_exclusiveTouch = false;
    QList<QImage> m_frames;
    double m_frameDuration = 0;
    int m_repeatCount = 0;
    int m_frameIndex = -1;
    int m_framesShown = 0;
    QTimer *m_frameTimer = nullptr;
    ActionFilter m_filter;
    bool m_tracking = false;
    bool m_inside = false;
};

} // namespace ZantoPlatform
