/*
 * Builds and drives the pull-down header on top of ZantoRefreshHeaderBase. prepare() makes it 60
 * points high, with a loading animation above a state label. placeSubviews() centres the 30-point
 * animation near the top and puts the label under it. setState() runs the base logic before
 * applyState(), which sets the text and shows the animation on entering Refreshing, hiding it in
 * Idle and Pulling.
 */
#include "Widgets/ZantoRefreshHeader.h"

#include "Platform/UIKit/Font.h"
#include "Platform/UIKit/ImageView.h"
#include "Platform/UIKit/Label.h"
#include "Widgets/internal/ZantoWidgetSupport.h"

#include <QtGui/QPainter>

using namespace Qt::Literals::StringLiterals;

void ZantoRefreshHeader::prepare()
{
    ZantoRefreshHeaderBase::prepare();
    setComponentHeight(60);
    m_statusLab = new ZantoPlatform::Label(this);
    m_statusLab->setFont(ZantoPlatform::systemFont(13));
    m_statusLab->setTextColor(QColor::fromRgbF(0.6f, 0.6f, 0.6f, 1.0f));
    m_statusLab->setBackgroundColor(QColor());
    m_statusLab->setAlignment(Qt::AlignCenter);
    m_refreshImgView = new ZantoPlatform::ImageView(this);
    m_refreshImgView->setContentMode(ZantoPlatform::ImageView::ContentMode::ScaleAspectFit);
    // The loading frames are drawn for the dark overlay; over a list they
    // take the grey of the state text.
    QList<QImage> frames;
    // Each frame is recoloured on a premultiplied copy: SourceIn keeps the frame's alpha and
    // replaces its colour with the label's grey.
    for (const QImage &frame : zantoWidgetLoadingFrames()) {
        QImage tinted = frame.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&tinted);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(tinted.rect(), QColor(0x99, 0x99, 0x99));
        painter.end();
        frames.append(tinted);
    }
    m_refreshImgView->setAnimationImages(frames);
    // An empty frame list leaves the view without a still image.
    if (!frames.isEmpty())
        m_refreshImgView->setImage(frames.first());
    m_refreshImgView->setAnimationDuration(1.0);
    m_refreshImgView->setAnimationRepeatCount(0);
    m_refreshImgView->hide();
    m_statusLab->setText(u"下拉可以刷新"_s);
    applyState(state());
}

void ZantoRefreshHeader::placeSubviews()
{
    ZantoRefreshHeaderBase::placeSubviews();
    if (!m_statusLab)
        return;
    const double w = width();
    // Example at width 375: the 30-point animation starts at x 172.5, rounded by toRect(), and
    // runs from y 5 to 35; the label fills y 35 to 55 of the 60.
    m_refreshImgView->setGeometry(QRectF((w - 30) / 2, 5, 30, 30).toRect());
    m_statusLab->setGeometry(QRectF(0, 35, w, 20).toRect());
}

void ZantoRefreshHeader::setState(State state)
{
    // A repeated state stops here, before the base logic and the texts run again.
    if (state == this->state())
        return;
    ZantoRefreshHeaderBase::setState(state);
    applyState(state);
}

void ZantoRefreshHeader::applyState(State state)
{
    if (!m_statusLab)
        return;
    // WillRefresh and NoMoreData change only the text; the animation stays as it was.
    switch (state) {
    case State::Idle:
        m_refreshImgView->hide();
        m_refreshImgView->stopAnimating();
        m_statusLab->setText(u"下拉可以刷新"_s);
        break;
    case State::Pulling:
        m_refreshImgView->hide();
        m_refreshImgView->stopAnimating();
        m_statusLab->setText(u"松开立即刷新"_s);
        break;
    case State::Refreshing:
        m_refreshImgView->show();
        m_refreshImgView->startAnimating();
        m_statusLab->setText(u"正在刷新"_s);
        break;
    case State::WillRefresh:
        m_statusLab->setText(u"即将刷新"_s);
        break;
    case State::NoMoreData:
        m_statusLab->setText(u"没有更多的数据了"_s);
        break;
    }
}
