#include "Widgets/ZantoAvatarView.h"

#include "Core/ZantoDisplayText.h"
#include "Core/ZantoParamConfig.h"
#include "Core/ZantoStringUtil.h"
#include "Platform/UIKit/Font.h"
#include "Platform/UIKit/ImageView.h"
#include "Platform/UIKit/Label.h"
#include "Widgets/ZantoWebImage.h"
#include "Widgets/internal/ZantoWidgetSupport.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

ZantoAvatarView::ZantoAvatarView(QWidget *parent)
    : ZantoAvatarView(QRect(), parent)
{
}

ZantoAvatarView::ZantoAvatarView(const QRect &frame, QWidget *parent)
    : QWidget(parent)
{
    setGeometry(frame);
    initSubviews();
}

ZantoAvatarView::~ZantoAvatarView() = default;

void ZantoAvatarView::initSubviews()
{
    m_logoView = new ZantoPlatform::ImageView(this);
    m_logoView->setContentMode(ZantoPlatform::ImageView::ContentMode::ScaleAspectFill);
    m_titleLabel = new ZantoPlatform::Label(this);
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setFont(ZantoPlatform::systemFont(14));
    m_titleLabel->setTextColor(zantoWidgetColorWithString(u"#ffffff"_s));
    m_titleLabel->setAlignment(Qt::AlignCenter);
    m_titleLabel->setBackgroundColor(QColor());
    // The label lies over the disc drawn in paintEvent. A host page's style
    // sheet cascades into every child and would give the label an opaque
    // background (and its own text colour); the label's own sheet wins.
    m_titleLabel->setStyleSheet(u"background: transparent; border: none; color: #ffffff;"_s);
}

void ZantoAvatarView::setCornerRadius(double radius)
{
    m_cornerRadius = radius;
    updateShownRadius();
    update();
}

// The set radius is kept; only what is drawn is clamped to the current size,
// so a view shown before it is laid out still gets its corners.
void ZantoAvatarView::updateShownRadius()
{
    m_shownRadius = std::clamp(m_cornerRadius, 0.0, std::min(width(), height()) / 2.0);
    m_logoView->setCornerRadius(m_shownRadius);
}

void ZantoAvatarView::showAvatar()
{
    updateShownRadius();

    m_titleLabel->hide();
    m_logoView->hide();
    m_titleLabel->setGeometry(rect());
    m_logoView->setGeometry(rect());
    m_discColor = QColor();

    if (m_alwaysShowImage) {
        showNormal(zantoWidgetBundleImage(u"img_class_default"_s));
    } else if (!zantoWidgetIsBlank(m_imageUrl)) {
        showNormal();
    } else {
        const ZantoParamConfig config = zantoWidgetParamConfig();
        if (config.showType == 3)
            showNormal(config.customDefaultAvatar);
        else if (config.showType == 2)
            showText();
        else
            showNormal();
    }
    update();
}

void ZantoAvatarView::showNormal()
{
    showNormal(QImage());
}

void ZantoAvatarView::showNormal(const QImage &placeholder)
{
    m_logoView->show();
    if (m_local) {
        ZantoWebImage::cancelCurrentImageLoad(m_logoView);
        m_logoView->setImage(zantoWidgetBundleImage(m_imageUrl));
        return;
    }
    const QImage shown = placeholder.isNull() ? zantoWidgetBundleImage(u"img_list_user_default"_s) : placeholder;
    // An empty or malformed address leaves the placeholder showing.
    const QUrl url(m_imageUrl);
    ZantoWebImage::setImageWithURL(m_logoView, url.isValid() ? url : QUrl(), shown, {}, {}, {});
}

void ZantoAvatarView::showText()
{
    m_titleLabel->show();
    // The last two characters of the name as typed, whatever direction
    // controls a peer put in it.
    const QString shown = ZantoDisplayText::name(m_nameText, m_nameText.size());
    m_titleLabel->setText(ZantoStringUtil::cutLastString(shown.isNull() ? u""_s : shown, 2));
    m_discColor = titleColor();
    update();
}

void ZantoAvatarView::clear()
{
    m_imageUrl.clear();
    m_nameText.clear();
    ZantoWebImage::cancelCurrentImageLoad(m_logoView);
    m_logoView->setImage(QImage());
    m_logoView->hide();
    m_titleLabel->clear();
    m_titleLabel->hide();
    m_discColor = QColor();
    update();
}

QColor ZantoAvatarView::titleColor() const
{
    const QStringList colors = zantoWidgetParamConfig().colorArray;
    if (colors.isEmpty())
        return QColor(Qt::transparent);
    if (colors.size() == 1)
        return zantoWidgetColorWithString(colors.first());
    const int index = ZantoStringUtil::getRandomNumber(0, int(colors.size()) - 1);
    return zantoWidgetColorWithString(colors.at(index));
}

void ZantoAvatarView::paintEvent(QPaintEvent *)
{
    if (!m_discColor.isValid() || m_discColor.alpha() == 0 || m_titleLabel->isHidden())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), m_shownRadius, m_shownRadius);
    painter.fillPath(path, m_discColor);
}

void ZantoAvatarView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_titleLabel->setGeometry(rect());
    m_logoView->setGeometry(rect());
    updateShownRadius();
}
