/*
 * Paints the recording overlay: a fixed 150-point box, centred horizontally and raised above the
 * top bars. It uses bundle images where they exist and draws QPainter shapes otherwise. The
 * setters only store state and schedule a repaint. paintEvent picks one view in order: the cancel
 * sign when m_cancel is set, else the countdown number when it is above zero, else the microphone
 * with the level meter. show() reparents the widget onto the given window and covers all of it,
 * while mouse events pass through to the widgets beneath.
 */
#include "Messages/Voice/ZantoVoiceHud.h"

#include "Platform/UIKit/BundleImage.h"
#include "Platform/UIKit/Font.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::BundleImage;

namespace {

// Where the screen's status bar and navigation bar sit above the content.
constexpr double topBars = 64;

// Fallback for a missing voice_wave_bg image: a rounded head, a stand arc, a stem and a base, all
// placed from r's centre and top.
void drawMicrophone(QPainter &p, const QRectF &r)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 230));
    const QRectF head(r.center().x() - 12, r.top() + 6, 24, 44);
    p.drawRoundedRect(head, 12, 12);
    QPen pen(QColor(255, 255, 255, 230), 4);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Angles are in sixteenths of a degree. Starting at 200° with a 140° span draws the lower part
    // of the ellipse, the cradle below the head.
    p.drawArc(QRectF(r.center().x() - 20, r.top() + 18, 40, 42), 200 * 16, 140 * 16);
    p.drawLine(QPointF(r.center().x(), r.top() + 60), QPointF(r.center().x(), r.top() + 72));
    p.drawLine(QPointF(r.center().x() - 10, r.top() + 74), QPointF(r.center().x() + 10, r.top() + 74));
}

void drawCancel(QPainter &p, const QRectF &r)
{
    QPen pen(QColor(255, 255, 255, 230), 5);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QPointF c = r.center();
    // A curved "undo" arrow: the hand going back.
    p.drawArc(QRectF(c.x() - 24, c.y() - 22, 48, 44), 90 * 16, -250 * 16);
    p.drawLine(QPointF(c.x() - 2, c.y() - 22), QPointF(c.x() - 12, c.y() - 30));
    p.drawLine(QPointF(c.x() - 2, c.y() - 22), QPointF(c.x() - 12, c.y() - 13));
}

} // namespace

ZantoVoiceHud::ZantoVoiceHud(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    QWidget::hide();
}

ZantoVoiceHud::~ZantoVoiceHud() = default;

QRectF ZantoVoiceHud::boxRect() const
{
    // For example, in a 400 x 600 window the box sits at x = 125 and y = (600 - 64 - 150) / 2 =
    // 193. The max keeps it at the top in windows shorter than 214.
    return QRectF((width() - BoxSize) / 2, std::max(0.0, (height() - topBars - BoxSize) / 2), BoxSize, BoxSize);
}

void ZantoVoiceHud::setProgress(float progress)
{
    // Any new level makes the meter fully opaque again. Values outside 0..1 are clamped.
    m_progress = std::clamp(progress, 0.0f, 1.0f);
    showHighLight(true);
    update();
}

void ZantoVoiceHud::showHighLight(bool highlight)
{
    // Used as the opacity of the meter layer in paintEvent.
    m_talkingAlpha = highlight ? 1 : 0;
    update();
}

void ZantoVoiceHud::show(QWidget *window)
{
    // Changing the parent hides a widget, so the show below is needed after every reparent.
    if (window && parentWidget() != window)
        setParent(window);
    if (parentWidget())
        setGeometry(parentWidget()->rect());
    m_shown = true;
    QWidget::show();
    // Raised above the window's other children so the box is not hidden behind them.
    raise();
}

void ZantoVoiceHud::hide()
{
    m_shown = false;
    QWidget::hide();
}

void ZantoVoiceHud::setCountdown(int seconds)
{
    // Negative values become 0, which hides the number.
    m_countdown = std::max(0, seconds);
    update();
}

void ZantoVoiceHud::showCancelView(const QString &text)
{
    m_text = text;
    m_cancel = true;
    update();
}

void ZantoVoiceHud::hideCancelView(const QString &text)
{
    m_cancel = false;
    m_text = text;
    update();
}

void ZantoVoiceHud::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = boxRect();
    p.setOpacity(0.9);
    const QImage bg = BundleImage::named(u"voice_bg"_s);
    if (!bg.isNull()) {
        p.drawImage(box, bg);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 160));
        p.drawRoundedRect(box, 10, 10);
    }
    p.setOpacity(1);
    if (m_cancel) {
        const QRectF cancelRect(box.left() + 36, box.top() + 19.5, 72, 81.5);
        const QImage cancel = BundleImage::named(u"voice_cancel"_s);
        if (!cancel.isNull())
            p.drawImage(cancelRect, cancel);
        else
            drawCancel(p, cancelRect);
        // The red strip sits behind the hint text that is drawn last, at the same height.
        const QRectF strip(box.left() + 15, box.top() + 112.5, 120, 25);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x84, 0x08, 0x08));
        p.drawRoundedRect(strip, 3, 3);
    } else if (m_countdown > 0) {
        // The last seconds before the maximum: the number instead of the meter.
        p.setPen(Qt::white);
        QFont big = ZantoPlatform::systemFont(56, QFont::Light);
        p.setFont(big);
        p.drawText(QRectF(box.left(), box.top() + 15, BoxSize, 90), Qt::AlignCenter, QString::number(m_countdown));
    } else {
        // A talking alpha of 0 hides the microphone and meter but keeps the hint.
        p.setOpacity(m_talkingAlpha);
        const QRectF talking(box.left() + 46.75, box.top() + 20, 56.5, 80);
        const QImage waveBg = BundleImage::named(u"voice_wave_bg"_s);
        if (!waveBg.isNull())
            p.drawImage(talking, waveBg);
        else
            drawMicrophone(p, QRectF(box.left() + 30, box.top() + 20, 56.5, 80));
        // The level fills from the bottom.
        const QRectF level(talking.left() + 16.5, talking.top() + 5, 23.5, 43);
        const QImage wave = BundleImage::named(u"voice_wave"_s);
        // Progress 0.5 fills 21.5 of the 43-point level, measured up from its bottom edge. The
        // clip shows only that part of the full wave image.
        const double shown = level.height() * double(m_progress);
        const QRectF filled(level.left(), level.bottom() - shown, level.width(), shown);
        if (!wave.isNull()) {
            p.save();
            p.setClipRect(filled);
            p.drawImage(level, wave);
            p.restore();
        } else {
            // Bars beside the microphone, as many as the level reaches.
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, 230));
            // For example, 0.5 * 7 = 3.5 rounds to 4 bars, each 10 points higher and 3 points
            // wider than the one below.
            const int bars = int(std::lround(m_progress * 7));
            for (int i = 0; i < bars; ++i)
                p.drawRoundedRect(QRectF(box.left() + 96, box.top() + 88 - i * 10, 8 + i * 3, 4), 2, 2);
        }
        p.setOpacity(1);
    }
    p.setPen(Qt::white);
    p.setFont(ZantoPlatform::systemFont(12));
    // Every view ends with the hint text along the box's bottom.
    p.drawText(QRectF(box.left(), box.top() + 115, BoxSize, 20), Qt::AlignCenter, m_text);
}
