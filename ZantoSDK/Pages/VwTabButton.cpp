/*
 * Tab buttons of two kinds, told apart by whether m_bottomLabel exists. Classic ones from
 * tabButtonWithTitle paint a fill colour and a stretched bundle image; underlined ones from
 * tabButtonCustomWithTitle draw only their title and show a 3-pixel bar beneath it while toggled.
 * setToggled switches the look, paintEvent draws it, and the tab bar drives toggling through
 * tabSelected.
 */
#include "Pages/VwTabButton.h"

#include "Pages/VwScrollableTabBar.h"
#include "Platform/UIKit/Application.h"

#include <QtCore/QDir>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

namespace {

// The classic backgrounds are read once per process and shared.
const QImage &classicImage(bool highlighted)
{
    // These statics load on the first call, with the scale and bundle path of that moment; later
    // changes do not reload them.
    static const QImage normal = VwScrollableTabBar::imageWithContentsOfResolutionIndependentFile(
        QDir(VwScrollableTabBar::imagesBundlePath()).filePath(QStringLiteral("tabButtonNormal.png")),
        ZantoPlatform::Application::shared()->scale());
    static const QImage high = VwScrollableTabBar::imageWithContentsOfResolutionIndependentFile(
        QDir(VwScrollableTabBar::imagesBundlePath()).filePath(QStringLiteral("tabButtonHighlighted.png")),
        ZantoPlatform::Application::shared()->scale());
    return highlighted ? high : normal;
}

// Stretches `image` keeping `leftCap` columns at each end.
void drawStretched(QPainter &p, const QRect &rect, const QImage &image, int leftCap)
{
    if (image.isNull())
        return;
    // Caps count in logical pixels and become source pixels by the ratio: a 60-pixel image at
    // ratio 2 is 30 wide, the cap is min(14, 15) = 14, and the source cap is 28, leaving a 4-pixel
    // middle strip to stretch. A target no wider than both caps gets the whole image scaled.
    const double dpr = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1.0;
    const int w = int(image.width() / dpr);
    const int cap = std::min(leftCap, w / 2);
    if (cap <= 0 || rect.width() <= 2 * cap) {
        p.drawImage(rect, image);
        return;
    }
    const int srcCap = int(cap * dpr);
    const int ih = image.height();
    p.drawImage(QRect(rect.left(), rect.top(), cap, rect.height()), image, QRect(0, 0, srcCap, ih));
    p.drawImage(QRect(rect.left() + cap, rect.top(), rect.width() - 2 * cap, rect.height()), image,
                QRect(srcCap, 0, std::max(1, image.width() - 2 * srcCap), ih));
    // QRect::right is left + width − 1, hence the + 1, so the right cap ends on the rect's last
    // column.
    p.drawImage(QRect(rect.right() - cap + 1, rect.top(), cap, rect.height()), image,
                QRect(image.width() - srcCap, 0, srcCap, ih));
}

} // namespace

VwTabButton::VwTabButton()
{
    setFlat(true);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

VwTabButton *VwTabButton::tabButtonWithTitle(const QString &title, const QColor &color, const QColor &textColor)
{
    auto *button = new VwTabButton; // adopted by the bar's content
    button->setText(title);
    QFont font(QStringLiteral("Helvetica"), 14);
    font.setBold(true);
    font.setPixelSize(14);
    button->setFont(font);
    button->m_background = color;
    button->m_normalBg = classicImage(true);
    button->m_highlightedBg = classicImage(false);
    button->m_pressedColor = textColor.isValid() ? textColor : QColor(Qt::black);
    button->applyTitleColor(button->m_pressedColor);
    // The width is the title's advance plus 20, at a fixed height of 25, so a longer title widens
    // its tab in layoutTabs.
    const int width = button->fontMetrics().horizontalAdvance(title) + 20;
    button->setFixedSize(width, 25);
    // This repaints the title black; the item's text colour (black when invalid) shows only while
    // the button is held down.
    button->setToggled(false);
    return button;
}

VwTabButton *VwTabButton::tabButtonCustomWithTitle(const QString &title, const QColor &, const QColor &textColor,
                                                   const QColor &selectedColor, const QFont &textFont, int height)
{
    auto *button = new VwTabButton; // adopted by the bar's content
    button->m_normalColor = textColor;
    button->m_selectColor = selectedColor;
    button->setText(title);
    button->setFont(textFont);
    // Fit of the title (its insets do not count), then 44 wider.
    const int width = QFontMetrics(textFont).horizontalAdvance(title) + 44;
    button->setFixedSize(width, height);
    button->m_bottomLabel = new QLabel(button);
    // The underline spans the full width along the bottom three rows and shows only while toggled.
    button->m_bottomLabel->setGeometry(0, height - 3, width, 3);
    button->m_bottomLabel->setStyleSheet(QStringLiteral("background: %1;").arg(selectedColor.name()));
    button->setToggled(false);
    return button;
}

void VwTabButton::setToggled(bool toggled)
{
    m_toggled = toggled;
    if (m_bottomLabel) {
        applyTitleColor(toggled ? m_selectColor : m_normalColor);
        m_bottomLabel->setVisible(toggled);
    } else {
        // Classic titles always turn black here; their look changes through m_toggled, which picks
        // the background image in paintEvent.
        applyTitleColor(Qt::black);
    }
    update();
}

void VwTabButton::applyTitleColor(const QColor &color)
{
    m_titleColor = color;
    update();
}

void VwTabButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (!m_bottomLabel) {
        if (m_background.isValid())
            p.fillRect(rect(), m_background);
        drawStretched(p, rect(), m_toggled ? m_highlightedBg : m_normalBg, 14);
    }
    // A classic title keeps the item's colour while pressed, black otherwise.
    p.setPen(!m_bottomLabel && isDown() && m_pressedColor.isValid() ? m_pressedColor : m_titleColor);
    p.setFont(font());
    QRect textRect = rect();
    if (m_bottomLabel)
        textRect = rect().adjusted(10, 10, -13, -10);
    p.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine,
               fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
}
