/*
 * Implements a push button whose title, title colour, image and background image are each stored
 * per state, with lookups falling back to the Normal entry. currentState() ranks Disabled over
 * pressed (Highlighted) over Selected over Normal, and every current* getter keys on it.
 * layoutContent() is shared by paintEvent(), imageRect() and titleRect(): the image and title form
 * one group placed by the alignment, and each then shifts by its own insets. Mouse handlers emit
 * touch-style signals, while the base class's clicked() passes through an optional action filter
 * to become touchUpInside(). A timer-driven frame animation temporarily replaces the image.
 */
#include "Platform/UIKit/Button.h"

#include "Platform/UIKit/Font.h"
#include "Platform/UIKit/internal/KeyboardFocus.h"

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

namespace ZantoPlatform {

namespace {
// A 64×64 image with a ratio of 2 measures 32×32 here. Zero or negative ratios are treated as 1.
QSizeF logicalSize(const QImage &image)
{
    if (image.isNull())
        return QSizeF();
    const double dpr = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1.0;
    return QSizeF(image.width() / dpr, image.height() / dpr);
}

// Places an element of `size` in `box` shrunk by `insets`, following the
// alignment horizontally and centred vertically.
QRectF place(const QRectF &box, const QSizeF &size, const EdgeInsets &insets, Button::HorizontalAlignment align)
{
    const QRectF in = insets.inset(box);
    double x = 0;
    switch (align) {
    case Button::HorizontalAlignment::Left:
        x = in.left();
        break;
    case Button::HorizontalAlignment::Right:
        x = in.right() - size.width();
        break;
    case Button::HorizontalAlignment::Center:
    case Button::HorizontalAlignment::Fill:
        x = in.center().x() - size.width() / 2;
        break;
    }
    return QRectF(QPointF(x, in.center().y() - size.height() / 2), size);
}
} // namespace

Button::Button(QWidget *parent)
    : QAbstractButton(parent)
{
    setFont(systemFont(15));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // Titles are white unless a colour is set.
    m_titleColors.insert(Normal, QColor(Qt::white));
    connect(this, &QAbstractButton::clicked, this, [this] {
        // A filter that returns false swallows the click, so touchUpInside() is not emitted. The
        // other touch signals are not filtered.
        if (m_filter && !m_filter())
            return;
        Q_EMIT touchUpInside();
    });
}

Button::~Button() = default;

void Button::setTitle(const QString &title, State state)
{
    m_titles.insert(state, title);
    if (state == Normal)
        setText(title);
    updateGeometry();
    update();
}

QString Button::title(State state) const
{
    return m_titles.value(state);
}

// The order decides overlaps: a disabled button that is also selected reports Disabled, and a
// pressed selected button reports Highlighted.
Button::State Button::currentState() const
{
    if (!isEnabled())
        return Disabled;
    if (isDown())
        return Highlighted;
    if (m_selected)
        return Selected;
    return Normal;
}

QString Button::currentTitle() const
{
    // Titles fall back only when the state has no entry at all, so an empty title set for a state
    // blanks the text in that state. Images, by contrast, fall back whenever the state's image is
    // null.
    return m_titles.contains(currentState()) ? m_titles.value(currentState()) : m_titles.value(Normal);
}

void Button::setTitleColor(const QColor &color, State state)
{
    m_titleColors.insert(state, color);
    update();
}

QColor Button::titleColor(State state) const
{
    return m_titleColors.value(state);
}

QColor Button::currentTitleColor() const
{
    return m_titleColors.contains(currentState()) ? m_titleColors.value(currentState()) : m_titleColors.value(Normal);
}

void Button::setImage(const QImage &image, State state)
{
    m_images.insert(state, image);
    updateGeometry();
    update();
}

QImage Button::image(State state) const
{
    return m_images.value(state);
}

QImage Button::currentImage() const
{
    const QImage own = m_images.value(currentState());
    return own.isNull() ? m_images.value(Normal) : own;
}

void Button::setBackgroundImage(const QImage &image, State state)
{
    m_backgrounds.insert(state, image);
    update();
}

QImage Button::backgroundImage(State state) const
{
    return m_backgrounds.value(state);
}

QImage Button::currentBackgroundImage() const
{
    const QImage own = m_backgrounds.value(currentState());
    return own.isNull() ? m_backgrounds.value(Normal) : own;
}

EdgeInsets Button::titleEdgeInsets() const { return m_titleInsets; }
void Button::setTitleEdgeInsets(const EdgeInsets &insets) { m_titleInsets = insets; update(); }
EdgeInsets Button::imageEdgeInsets() const { return m_imageInsets; }
void Button::setImageEdgeInsets(const EdgeInsets &insets) { m_imageInsets = insets; update(); }
EdgeInsets Button::contentEdgeInsets() const { return m_contentInsets; }

void Button::setContentEdgeInsets(const EdgeInsets &insets)
{
    m_contentInsets = insets;
    updateGeometry();
    update();
}

Button::HorizontalAlignment Button::contentHorizontalAlignment() const { return m_alignment; }

void Button::setContentHorizontalAlignment(HorizontalAlignment alignment)
{
    m_alignment = alignment;
    update();
}

bool Button::isSelected() const { return m_selected; }

void Button::setSelected(bool selected)
{
    m_selected = selected;
    update();
}

QColor Button::backgroundColor() const { return m_backgroundColor; }

void Button::setBackgroundColor(const QColor &color)
{
    m_backgroundColor = color;
    update();
}

double Button::cornerRadius() const { return m_cornerRadius; }

void Button::setCornerRadius(double radius)
{
    // Negative radii are treated as square corners.
    m_cornerRadius = std::max(0.0, radius);
    update();
}

bool Button::clipsToBounds() const { return m_clips; }

void Button::setClipsToBounds(bool clips)
{
    m_clips = clips;
    update();
}

void Button::setBorder(double width, const QColor &color)
{
    m_borderWidth = width;
    m_borderColor = color;
    update();
}

void Button::setAnimationImages(const QList<QImage> &frames)
{
    m_frames = frames;
    // Clearing the frames also stops a running animation and restores the static image.
    if (m_frames.isEmpty())
        stopAnimating();
}

QList<QImage> Button::animationImages() const { return m_frames; }
void Button::setAnimationDuration(double seconds) { m_frameDuration = std::max(0.0, seconds); }
double Button::animationDuration() const { return m_frameDuration; }
void Button::setAnimationRepeatCount(int count) { m_repeatCount = std::max(0, count); }

void Button::startAnimating()
{
    if (m_frames.isEmpty())
        return;
    if (!m_frameTimer) {
        m_frameTimer = new QTimer(this);
        connect(m_frameTimer, &QTimer::timeout, this, &Button::advanceFrame);
    }
    // With no duration set, the animation runs at 30 frames per second: the whole cycle lasts
    // frames/30 seconds. For example, 12 frames over 0.6 s gives a 50 ms interval.
    const double total = m_frameDuration > 0 ? m_frameDuration : m_frames.size() / 30.0;
    m_frameTimer->start(std::max(1, int(total * 1000 / m_frames.size())));
    // The first frame is on screen at once, so it already counts as shown.
    m_frameIndex = 0;
    m_framesShown = 1;
    update();
}

void Button::stopAnimating()
{
    if (m_frameTimer)
        m_frameTimer->stop();
    m_frameIndex = -1;
    update();
}

bool Button::isAnimating() const
{
    return m_frameTimer && m_frameTimer->isActive();
}

int Button::currentAnimationFrame() const
{
    return m_frameIndex;
}

void Button::advanceFrame()
{
    if (m_frames.isEmpty()) {
        stopAnimating();
        return;
    }
    // With a repeat count, the animation stops after count × frames frames: 3 frames repeated
    // twice stop once 6 have been shown. A count of 0 repeats forever.
    if (m_repeatCount > 0 && m_framesShown >= m_repeatCount * m_frames.size()) {
        stopAnimating();
        return;
    }
    // The index wraps modulo the frame count.
    m_frameIndex = (m_frameIndex + 1) % m_frames.size();
    ++m_framesShown;
    update();
}

QSizeF Button::titleSize() const
{
    const QString t = currentTitle();
    // An empty title takes no room in the layout or the size hint.
    if (t.isEmpty())
        return QSizeF();
    QFontMetricsF fm(font());
    return QSizeF(fm.horizontalAdvance(t), fm.height());
}

void Button::layoutContent(QRectF *imageRect, QRectF *titleRect) const
{
    const QRectF content = m_contentInsets.inset(QRectF(rect()));
    // While animating, the current frame's size is used instead of the state image's.
    const QSizeF imageSize = logicalSize(m_frameIndex >= 0 && m_frameIndex < m_frames.size() ? m_frames.at(m_frameIndex)
                                                                                           : currentImage());
    QSizeF textSize = titleSize();
    // The title gets at most the width left beside the image; paintEvent elides anything longer.
    // For example, content 100 wide with a 30-wide image cuts a 90-wide title to 70.
    textSize.setWidth(std::min(textSize.width(), std::max(0.0, content.width() - imageSize.width())));
    // Image and title side by side as one group, placed by the alignment;
    // each then moves by its own insets.
    const double groupWidth = imageSize.width() + textSize.width();
    double left = content.left();
    switch (m_alignment) {
    case HorizontalAlignment::Left:
        break;
    case HorizontalAlignment::Right:
        // Centred in a 0..100 content box, a 60-wide group starts at 20; right-aligned, it starts
        // at 40.
        left = content.right() - groupWidth;
        break;
    case HorizontalAlignment::Center:
    case HorizontalAlignment::Fill:
        left = content.center().x() - groupWidth / 2;
        break;
    }
    const QRectF imageBox(left, content.top(), imageSize.width(), content.height());
    const QRectF titleBox(left + imageSize.width(), content.top(), textSize.width(), content.height());
    // Each box is exactly as wide as its element, so centring it only applies the element's own
    // insets and vertical centring.
    if (imageRect)
        *imageRect = place(imageBox, imageSize, m_imageInsets, HorizontalAlignment::Center);
    if (titleRect)
        *titleRect = place(titleBox, textSize, m_titleInsets, HorizontalAlignment::Center);
}

QRectF Button::imageRect() const
{
    QRectF r;
    layoutContent(&r, nullptr);
    return r;
}

QRectF Button::titleRect() const
{
    QRectF r;
    layoutContent(nullptr, &r);
    return r;
}

void Button::setActionFilter(ActionFilter filter)
{
    m_filter = std::move(filter);
}

QSize Button::sizeHint() const
{
    // Animation frames are not considered here; only the state image and the title set the size.
    // Each axis has a minimum of 10.
    const QSizeF image = logicalSize(currentImage());
    const QSizeF text = titleSize();
    const double w = image.width() + text.width() + m_contentInsets.left + m_contentInsets.right;
    const double h = std::max(image.height(), text.height()) + m_contentInsets.top + m_contentInsets.bottom;
    return QSize(int(std::ceil(std::max(w, 10.0))), int(std::ceil(std::max(h, 10.0))));
}

void Button::changeEvent(QEvent *event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::FontChange)
        update();
}

void Button::mousePressEvent(QMouseEvent *event)
{
    // The base handler runs first, so the pressed state is set before tracking begins. Only a left
    // press inside the hit area starts tracking.
    QAbstractButton::mousePressEvent(event);
    if (event->button() != Qt::LeftButton || !isEnabled() || !hitButton(event->position().toPoint()))
        return;
    m_tracking = true;
    m_inside = true;
    Q_EMIT touchDown();
}

void Button::mouseMoveEvent(QMouseEvent *event)
{
    QAbstractButton::mouseMoveEvent(event);
    if (!m_tracking)
        return;
    const bool inside = hitButton(event->position().toPoint());
    // Enter and exit fire only when the pointer crosses the edge; drag-inside or drag-outside
    // fires on every move.
    if (inside != m_inside) {
        m_inside = inside;
        if (inside)
            Q_EMIT touchDragEnter();
        else
            Q_EMIT touchDragExit();
    }
    if (inside)
        Q_EMIT touchDragInside();
    else
        Q_EMIT touchDragOutside();
}

void Button::mouseReleaseEvent(QMouseEvent *event)
{
    // Tracking is captured before the base handler runs, because that handler can emit clicked()
    // and run connected code.
    const bool tracking = m_tracking && event->button() == Qt::LeftButton;
    if (tracking)
        m_tracking = false;
    // A release far away is how gestures and scrolling take a press over.
    const bool cancelled = tracking && (event->position().x() < -50000 || event->position().y() < -50000);
    const bool inside = tracking && !cancelled && hitButton(event->position().toPoint());
    // The base class emits clicked() only for a release over the button, so a cancelled or outside
    // release never reaches touchUpInside().
    QAbstractButton::mouseReleaseEvent(event); // clicked -> touchUpInside
    if (!tracking)
        return;
    if (cancelled)
        Q_EMIT touchCancel();
    else if (!inside)
        Q_EMIT touchUpOutside();
}

void Button::keyPressEvent(QKeyEvent *event)
{
    // The shared activation-key handler gets the key first; anything it does not consume goes to
    // the default button behaviour.
    if (!KeyboardFocus::clickOnActivationKey(this, event))
        QAbstractButton::keyPressEvent(event);
}

void Button::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds = QRectF(rect());
    if (m_cornerRadius > 0) {
        QPainterPath clip;
        clip.addRoundedRect(bounds, m_cornerRadius, m_cornerRadius);
        // Clipping is optional, but the rounded path still shapes the background fill.
        if (m_clips)
            p.setClipPath(clip);
        if (m_backgroundColor.isValid())
            p.fillPath(clip, m_backgroundColor);
    } else if (m_backgroundColor.isValid()) {
        p.fillRect(bounds, m_backgroundColor);
    }
    const QImage background = currentBackgroundImage();
    if (!background.isNull())
        p.drawImage(bounds, background);

    QRectF imageRect, titleRect;
    layoutContent(&imageRect, &titleRect);
    const bool framed = m_frameIndex >= 0 && m_frameIndex < m_frames.size();
    const QImage img = framed ? m_frames.at(m_frameIndex) : currentImage();
    if (!img.isNull()) {
        // Without an own highlighted image the pressed image is dimmed.
        const bool dim = isDown() && !framed && m_images.value(Highlighted).isNull();
        if (dim)
            p.setOpacity(0.5);
        p.drawImage(imageRect, img);
        p.setOpacity(1.0);
    }
    const QString t = currentTitle();
    if (!t.isEmpty()) {
        p.setPen(currentTitleColor().isValid() ? currentTitleColor() : QColor(Qt::white));
        p.setFont(font());
        p.drawText(titleRect, Qt::AlignCenter,
                   QFontMetricsF(font()).elidedText(t, Qt::ElideRight, titleRect.width() + 0.5));
    }
    if (m_borderWidth > 0 && m_borderColor.isValid()) {
        // The border ignores the clip. It is inset by half its width, so the whole stroke stays
        // inside the bounds: a width of 2 insets the rectangle by 1.
        p.setClipping(false);
        QPen pen(m_borderColor, m_borderWidth);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        const double half = m_borderWidth / 2;
        p.drawRoundedRect(bounds.adjusted(half, half, -half, -half), m_cornerRadius, m_cornerRadius);
    }
    // The focus ring keeps a radius of at least 4, even on square buttons.
    KeyboardFocus::paintFocusRing(&p, this, bounds, std::max(m_cornerRadius, 4.0));
}

} // namespace ZantoPlatform
