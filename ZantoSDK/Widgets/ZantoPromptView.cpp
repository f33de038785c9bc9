/*
 * Shows a white placeholder strip across the screen width with an optional picture above an
 * optional wrapping prompt text, both held in an inner column that is centred vertically and may
 * then be shifted. Defaults for font, picture, text and offset come from the parameter config when
 * the view is built. setPrompt and setImageData ignore blank or null input, so they can replace
 * content but never clear it. The text is measured first, the column is then laid out and centred,
 * and the stored offset is applied last; resizeEvent repeats these steps when the width changes.
 */
#include "Widgets/ZantoPromptView.h"

#include "Core/ZantoParamConfig.h"
#include "Platform/UIKit/Font.h"
#include "Platform/UIKit/ImageView.h"
#include "Platform/UIKit/Label.h"
#include "Widgets/internal/ZantoWidgetSupport.h"

#include <QtGui/QFontMetricsF>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

ZantoPromptView::ZantoPromptView(double height, QWidget *superView)
    : ZantoPromptView(height, 0, superView)
{
}

ZantoPromptView::ZantoPromptView(double height, double offsetY, QWidget *superView)
    : ZantoPromptView(height, offsetY, 15, superView)
{
}

ZantoPromptView::ZantoPromptView(double height, double offsetY, double promptLeft, QWidget *superView)
    : QWidget(superView)
{
    m_offsetX = promptLeft;
    // The width comes from the main screen size, not from the parent.
    m_viewTotalWidth = zantoWidgetMainScreenSize().width();
    m_viewTotalHeight = height;
    m_viewY = offsetY;
    setGeometry(QRectF(0, offsetY, m_viewTotalWidth, height).toRect());
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    QWidget::hide();
    initSubViews();
}

ZantoPromptView::~ZantoPromptView() = default;

void ZantoPromptView::initSubViews()
{
    const ZantoParamConfig config = zantoWidgetParamConfig();
    m_fullView = new QWidget(this);
    m_fullView->setGeometry(geometry());
    m_emptyImageView = new ZantoPlatform::ImageView(m_fullView);
    m_emptyImageView->hide();
    m_emptyLabel = new ZantoPlatform::Label(m_fullView);
    m_emptyLabel->setTextFormat(Qt::PlainText);
    m_emptyLabel->setNumberOfLines(0);
    m_emptyLabel->setTextColor(zantoWidgetColorWithString(u"#333333"_s));
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    m_emptyLabel->setFont(config.emptyTitleFont.value_or(ZantoPlatform::systemFont(15)));
    m_emptyLabel->hide();
    // Without a picture or a text the column is empty, centred.
    resetViewFrame();
    setImageData(config.emptyImage, config.emptyImageSize);
    setPrompt(config.emptyTitle);
    // The config offset is negated, so a positive value moves the column down.
    setPromptUpperMidY(-config.emptyOffsetY);
}

void ZantoPromptView::setPrompt(const QString &prompt)
{
    if (zantoWidgetIsBlank(prompt))
        return;
    m_promptStr = prompt;
    m_emptyLabel->setText(prompt);
    measurePrompt();
    resetViewFrame();
}

void ZantoPromptView::measurePrompt()
{
    // The height is at least 20; text is measured wrapped within the width minus both side insets
    // and capped at 100, and above 20 gets 5 extra, e.g. 36.2 becomes 37 and then 42.
    m_promptHeight = 20;
    const QFontMetricsF metrics(m_emptyLabel->font());
    const QRectF bounds = metrics.boundingRect(QRectF(0, 0, std::max(0.0, m_viewTotalWidth - 2 * m_offsetX), 100),
                                               Qt::TextWordWrap, m_promptStr);
    const double measured = std::ceil(qMin(bounds.height(), 100.0));
    if (measured > 20)
        m_promptHeight = measured + 5;
}

void ZantoPromptView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Skips zero width, an unchanged width, and the resize made in the constructor before the
    // column exists.
    if (width() <= 0 || width() == int(m_viewTotalWidth) || !m_fullView)
        return;
    m_viewTotalWidth = width();
    if (!m_promptStr.isNull())
        measurePrompt();
    resetViewFrame();
    // The stored offset is re-applied after the column is centred again.
    setPromptUpperMidY(m_upperMidDistance);
}

void ZantoPromptView::setImageData(const QImage &image, const QSizeF &imageSize)
{
    if (image.isNull())
        return;
    m_image = image;
    m_imageSize = imageSize;
    resetViewFrame();
}

void ZantoPromptView::resetViewFrame()
{
    // y collects the column height: picture height plus 15, then prompt height plus 15.
    double y = 0;
    if (!m_image.isNull()) {
        m_emptyImageView->setGeometry(QRectF((m_viewTotalWidth - m_imageSize.width()) / 2, 0, m_imageSize.width(),
                                             m_imageSize.height())
                                          .toRect());
        m_emptyImageView->setImage(m_image);
        m_emptyImageView->show();
        y = m_imageSize.height() + 15;
    } else {
        m_emptyImageView->hide();
    }
    if (!m_promptStr.isNull()) {
        m_emptyLabel->setGeometry(
            QRectF(m_offsetX, y, m_viewTotalWidth - 2 * m_offsetX, m_promptHeight).toRect());
        m_emptyLabel->show();
        y += m_promptHeight + 15;
    } else {
        m_emptyLabel->hide();
    }
    // The column is centred in the strip, e.g. a height of 300 with 100 + 15 + 42 + 15 = 172 gives
    // a top of 64.
    const double top = (m_viewTotalHeight - y) / 2;
    m_fullView->setGeometry(QRectF(m_fullView->x(), top, m_viewTotalWidth, y).toRect());
}

void ZantoPromptView::setPromptUpperMidY(double distance)
{
    m_upperMidDistance = distance;
    const double top = m_fullView->y();
    // The column moves up by the distance only when it stays below the top edge, e.g. top 64 and
    // distance 20 give 44, while a distance of 80 leaves it centred.
    if (top > distance)
        m_fullView->move(m_fullView->x(), int(std::lround(top - distance)));
}
