/*
 * Draws a spinner of twelve rounded spokes around the widget's centre, with the spokes fading
 * behind a leading one. While it animates, a timer moves the leading spoke forward about twelve
 * times a second. paintEvent reads that step, the colour and the size to draw each frame.
 * Visibility follows startAnimating(), stopAnimating() and the hide-when-stopped flag.
 */
#include "Platform/UIKit/ActivityIndicator.h"

#include <QtCore/QTimer>
#include <QtGui/QPainter>

#include <cmath>

namespace ZantoPlatform {

namespace {
constexpr int kSpokes = 12;

QColor colorFor(ActivityIndicator::Style style)
{
    return style == ActivityIndicator::Style::Gray ? QColor(0x99, 0x99, 0x99) : QColor(Qt::white);
}
} // namespace

ActivityIndicator::ActivityIndicator(Style style, QWidget *parent)
    : QWidget(parent)
    , m_style(style)
    , m_color(colorFor(style))
    , m_timer(new QTimer(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // 1000 / 12 gives 83 ms per step, so the lead goes round once in about 996 ms.
    m_timer->setInterval(1000 / kSpokes);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % kSpokes;
        update();
    });
    // It starts hidden at its preferred size until startAnimating() shows it.
    resize(sizeHint());
    setVisible(false);
}

ActivityIndicator::Style ActivityIndicator::style() const { return m_style; }

void ActivityIndicator::setStyle(Style style)
{
    m_style = style;
    m_color = colorFor(style);
    update();
}

QColor ActivityIndicator::color() const { return m_color; }

void ActivityIndicator::setColor(const QColor &color)
{
    m_color = color;
    update();
}

bool ActivityIndicator::hidesWhenStopped() const { return m_hidesWhenStopped; }

void ActivityIndicator::setHidesWhenStopped(bool hides)
{
    m_hidesWhenStopped = hides;
    // While it is spinning, the flag only takes effect at the next stop.
    if (!m_timer->isActive())
        setVisible(!hides);
}

void ActivityIndicator::startAnimating()
{
    if (!m_timer->isActive())
        m_timer->start();
    setVisible(true);
}

void ActivityIndicator::stopAnimating()
{
    m_timer->stop();
    if (m_hidesWhenStopped)
        setVisible(false);
    update();
}

bool ActivityIndicator::isAnimating() const { return m_timer->isActive(); }
int ActivityIndicator::currentStep() const { return m_step; }

QSize ActivityIndicator::sizeHint() const
{
    return m_style == Style::WhiteLarge ? QSize(37, 37) : QSize(20, 20);
}

void ActivityIndicator::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A 20×20 indicator gives outer 10, inner 4.5 and thickness max(1.5, 1.8) = 1.8.
    const double side = std::min(width(), height());
    const double outer = side / 2;
    const double inner = outer * 0.45;
    const double thick = std::max(1.5, side * 0.09);
    p.translate(width() / 2.0, height() / 2.0);
    for (int i = 0; i < kSpokes; ++i) {
        // The brightest spoke leads; the ones behind it fade out.
        const int age = (m_step - i + kSpokes) % kSpokes;
        QColor c = m_color;
        // With step 3, spoke 2 has age 1 and alpha 1 − 1/12·0.9 = 0.925. Spoke 4 has age 11 and
        // 0.175, which is raised to the floor of 0.25.
        c.setAlphaF(c.alphaF() * std::max(0.25, 1.0 - age / double(kSpokes) * 0.9));
        QPen pen(c, thick, Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        // The −π/2 puts spoke 0 straight up, and since y grows downward, a rising i goes
        // clockwise.
        const double a = 2 * M_PI * i / kSpokes - M_PI / 2;
        p.drawLine(QPointF(std::cos(a) * inner, std::sin(a) * inner),
                   QPointF(std::cos(a) * (outer - thick / 2), std::sin(a) * (outer - thick / 2)));
    }
}

} // namespace ZantoPlatform
