/*
 * Paints a load progress bar filling m_shown of the widget's width at m_opacity. setProgress
 * clamps the value, records it as the target, and moves m_shown there either at once or through
 * the step animation. Reaching 1.0 schedules the fade. The fade brings the opacity to 0, then
 * hides the bar and resets it if the target is still 1.0.
 */
#include "Pages/ZantoWebProgressView.h"

#include <QtCore/QTimer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>

ZantoWebProgressView::ZantoWebProgressView(QWidget *parent)
    : QWidget(parent)
    , m_color(0x20, 0xab, 0xfe)
{
    // Clicks pass through the bar to the page underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_step = new QVariantAnimation(this);
    m_step->setDuration(270);
    connect(m_step, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_shown = value.toDouble();
        update();
    });
    m_fade = new QVariantAnimation(this);
    m_fade->setDuration(270);
    m_fade->setStartValue(1.0);
    m_fade->setEndValue(0.0);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_opacity = value.toDouble();
        update();
    });
    connect(m_fade, &QVariantAnimation::finished, this, [this] {
        // A new load that began during the fade leaves the bar visible.
        if (m_target >= 1.0) {
            hide();
            m_shown = 0;
            m_opacity = 1;
        }
    });
}

void ZantoWebProgressView::setBarColor(const QColor &color)
{
    m_color = color;
    update();
}

void ZantoWebProgressView::setProgress(double progress, bool animated)
{
    progress = std::clamp(progress, 0.0, 1.0);
    // A value below the last target restarts the bar from zero: 0.8 followed by 0.1 draws from 0
    // to 0.1, and 1.0 followed by 0.5 does the same.
    const bool restarting = progress < m_target && progress < 1.0;
    m_target = progress;
    m_fade->stop();
    m_opacity = 1;
    if (restarting)
        m_shown = 0;
    m_step->stop();
    if (animated) {
        m_step->setStartValue(m_shown);
        m_step->setEndValue(progress);
        m_step->start();
    } else {
        m_shown = progress;
    }
    if (progress >= 1.0) {
        // Fade once the step is drawn and after a short pause.
        QTimer::singleShot(animated ? 370 : 100, this, [this] {
            // Skipped when newer progress arrived during the pause or the fade is already running.
            if (m_target >= 1.0 && m_fade->state() != QAbstractAnimation::Running)
                m_fade->start();
        });
    }
    update();
}

void ZantoWebProgressView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setOpacity(m_opacity);
    p.fillRect(QRectF(0, 0, width() * m_shown, height()), m_color);
}
