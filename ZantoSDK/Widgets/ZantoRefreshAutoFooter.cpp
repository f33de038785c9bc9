/*
 * Builds and drives the list's load-more footer on top of the shared footer base. prepare()
 * creates a centred state label and a hidden no-more-data row made of a line, a label and a line.
 * placeSubviews() lays both out in one 20-point band in the middle of the footer. setState() runs
 * the base logic first, then applyState() picks which of the two shows and what the label says.
 * prepare() runs from attach(), so placeSubviews() and applyState() return early until it has run.
 */
#include "Widgets/ZantoRefreshAutoFooter.h"

#include "Platform/UIKit/Font.h"
#include "Platform/UIKit/ImageView.h"
#include "Platform/UIKit/Label.h"
#include "Widgets/internal/ZantoWidgetSupport.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Paints a plain widget in one colour through its palette's window role; setting
// autoFillBackground is what makes Qt paint that role at all.
void fill(QWidget *view, const QColor &color)
{
    view->setAutoFillBackground(true);
    view->setBackgroundRole(QPalette::Window);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, color);
    view->setPalette(palette);
}

} // namespace

void ZantoRefreshAutoFooter::prepare()
{
    ZantoRefreshAutoFooterBase::prepare();
    // setComponentHeight() also re-places the footer here, since prepare() is called after the
    // scroll view has been set.
    setComponentHeight(40);
    m_statusLab = new ZantoPlatform::Label(this);
    m_statusLab->setFont(ZantoPlatform::systemFont(13));
    m_statusLab->setTextColor(QColor::fromRgbF(0.6f, 0.6f, 0.6f, 1.0f));
    m_statusLab->setBackgroundColor(QColor());
    m_statusLab->setAlignment(Qt::AlignCenter);
    m_statusLab->setText(u"上拉加载更多"_s);

    m_noMoreView = new QWidget(this);
    m_leftView = new QWidget(m_noMoreView);
    fill(m_leftView, zantoWidgetColorWithString(u"#D6DAE0"_s));
    m_noMoreLabel = new ZantoPlatform::Label(u"到底啦"_s, m_noMoreView);
    m_noMoreLabel->setTextColor(zantoWidgetColorWithString(u"#CCD4DF"_s));
    m_noMoreLabel->setFont(ZantoPlatform::systemFont(13));
    m_noMoreLabel->setAlignment(Qt::AlignCenter);
    m_rightView = new ZantoPlatform::ImageView(m_noMoreView);
    m_rightView->setBackgroundColor(zantoWidgetColorWithString(u"#D6DAE0"_s));
    m_noMoreView->hide();
    // Brings the label and the no-more row in line with whatever state was set before these
    // subviews existed.
    applyState(state());
}

void ZantoRefreshAutoFooter::placeSubviews()
{
    ZantoRefreshAutoFooterBase::placeSubviews();
    if (!m_statusLab)
        return;
    const double w = width();
    const double h = height();
    // The label and the no-more row share one 20-point band centred vertically: in the 40-high
    // footer it spans y 10 to 30.
    const QRect row = QRectF(0, (h - 20) / 2, w, 20).toRect();
    m_statusLab->setGeometry(row);
    m_noMoreView->setGeometry(row);
    // The no-more group is 215 wide (75 line, 65 label, 75 line) and centred: at width 375 the
    // left line starts at 80, the label at 155 and the right line at 220.
    const double x0 = (w - 215) / 2;
    // A line of half a point is drawn one pixel high.
    m_leftView->setGeometry(QRectF(x0, 9.75, 75, 0.5).toAlignedRect());
    m_noMoreLabel->setGeometry(QRectF(x0 + 75, 0, 65, 20).toRect());
    m_rightView->setGeometry(QRectF(x0 + 140, 9.75, 75, 0.5).toAlignedRect());
}

void ZantoRefreshAutoFooter::setState(State state)
{
    // A repeated state returns here, so neither the base logic (action, inset) nor the texts run
    // twice.
    if (state == this->state())
        return;
    ZantoRefreshAutoFooterBase::setState(state);
    applyState(state);
}

void ZantoRefreshAutoFooter::applyState(State state)
{
    if (!m_statusLab)
        return;
    // Exactly one of the two shows: the no-more row in NoMoreData, the status label in every other
    // state.
    const bool noMore = state == State::NoMoreData;
    m_noMoreView->setVisible(noMore);
    m_statusLab->setVisible(!noMore);
    switch (state) {
    case State::Idle:
        m_statusLab->setText(u"上拉加载更多"_s);
        break;
    case State::Pulling:
        m_statusLab->setText(u"松开就立即加载更多"_s);
        break;
    case State::Refreshing:
        m_statusLab->setText(u"加载中..."_s);
        break;
    case State::WillRefresh:
        m_statusLab->setText(u"即将刷新"_s);
        break;
    case State::NoMoreData:
        m_statusLab->setText(u"没有更多的数据了"_s);
        break;
    }
}
