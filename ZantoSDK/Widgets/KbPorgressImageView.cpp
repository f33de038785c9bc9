/*
 * Redraws the image from a kept original whenever progress, grayscale or direction changes, by
 * passing the original through partialImageWithPercentage and setting the result. A flag tells the
 * two uses of setImage apart. An outside image becomes the new original and triggers a redraw,
 * while the redraw's own setImage only reaches the base view.
 */
#include "Widgets/KbPorgressImageView.h"

#include "Widgets/ZantoImageGrayscale.h"

#include <algorithm>

KbPorgressImageView::KbPorgressImageView(QWidget *parent)
    : ZantoPlatform::ImageView(parent)
{
    commonInit();
}

KbPorgressImageView::~KbPorgressImageView() = default;

void KbPorgressImageView::commonInit()
{
    m_progress = 0;
    m_hasGrayscaleBackground = true;
    m_verticalProgress = true;
    // Adopts whatever the base view already holds; nothing is redrawn until a setter runs.
    m_originalImage = image();
}

void KbPorgressImageView::setImage(const QImage &image)
{
    ZantoPlatform::ImageView::setImage(image);
    if (!m_internalUpdating) {
        m_originalImage = image;
        updateDrawing();
    }
    // Cleared on every call, so only the one nested setImage made by updateDrawing skips storing.
    m_internalUpdating = false;
}

void KbPorgressImageView::setProgress(float progress)
{
    m_progress = std::clamp(progress, 0.0f, 1.0f);
    updateDrawing();
}

void KbPorgressImageView::setHasGrayscaleBackground(bool grayscale)
{
    m_hasGrayscaleBackground = grayscale;
    updateDrawing();
}

void KbPorgressImageView::setVerticalProgress(bool vertical)
{
    m_verticalProgress = vertical;
    updateDrawing();
}

void KbPorgressImageView::setOriginalImage(const QImage &image)
{
    // No redraw here; the next setter or updateDrawing uses it.
    m_originalImage = image;
}

void KbPorgressImageView::updateDrawing()
{
    m_internalUpdating = true;
    // Without an original the view shows nothing.
    setImage(partialImageWithPercentage(m_originalImage, m_progress, m_verticalProgress, m_hasGrayscaleBackground));
}
