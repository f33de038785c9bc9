/*
 * Lays out a navigation-bar title: a centred, elided, plain-text QLabel with optional leading and
 * trailing widgets that sit just beside the drawn text. sideRoom() reserves the wider mark's room
 * on both sides. sizeHint() derives the natural width from that room, and layoutTitle() reruns on
 * every resize to elide the title and move the marks.
 */
#include "Chat/ZantoChatTitleView.h"

#include "Platform/UIKit/Font.h"
#include "Core/ZantoDisplayText.h"
#include "Widgets/ZantoColorRGB.h"

#include <QtGui/QFontMetricsF>
#include <QtWidgets/QLabel>

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {
constexpr int kHeight = 44;
// Space between the leading mark and the text; the trailing side uses 5.
constexpr int kLeadingGap = 2;
constexpr int kTrailingGap = 5;
} // namespace

ZantoChatTitleView::ZantoChatTitleView(const QString &title, QWidget *leading, QWidget *trailing, QWidget *parent)
    : QWidget(parent)
    , m_title(ZantoDisplayText::name(title))
    , m_leading(leading)
    , m_trailing(trailing)
{
    m_label = new QLabel(this);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setFont(ZantoPlatform::sizedFont(m_label->font(), 18));
    QPalette pal = m_label->palette();
    pal.setColor(QPalette::WindowText, zanto_colorWithString(u"#333333"_s));
    m_label->setPalette(pal);
    // Either mark may be null; given ones are reparented here and keep their size.
    for (QWidget *mark : {leading, trailing}) {
        if (mark)
            mark->setParent(this);
    }
    // A resize of a widget not yet shown does not deliver its resize event at once, so the layout
    // also runs directly.
    resize(sizeHint());
    layoutTitle();
}

int ZantoChatTitleView::sideRoom() const
{
    const int leading = m_leading ? m_leading->width() + kLeadingGap : 0;
    const int trailing = m_trailing ? m_trailing->width() + kTrailingGap : 0;
    // Both sides reserve the larger room, which keeps the label's centre at the view's centre;
    // e.g. a 16-point wheel (18) and a 12-point sign (17) reserve 18 on each side.
    return std::max(leading, trailing);
}

QSize ZantoChatTitleView::sizeHint() const
{
    const double text = QFontMetricsF(m_label->font()).horizontalAdvance(m_title);
    // The text's width rounded up, plus both side rooms and 2 spare points; the height is fixed at
    // 44.
    return QSize(int(std::ceil(text)) + 2 * sideRoom() + 2, kHeight);
}

void ZantoChatTitleView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutTitle();
}

void ZantoChatTitleView::layoutTitle()
{
    // Never dropped: however narrow the bar, the text is elided, not hidden.
    const int side = sideRoom();
    // Clamped at zero when the view is narrower than both reservations.
    const int room = std::max(0, width() - 2 * side);
    const QFontMetricsF metrics(m_label->font());
    const QString shown = metrics.elidedText(m_title, Qt::ElideRight, room);
    m_label->setText(shown);
    // A screen reader says the whole title, not the cut one.
    m_label->setAccessibleName(m_title);
    // The label spans the room between the reservations; its AlignCenter centres the text in it.
    m_label->setGeometry(side, 0, room, height());
    // The drawn text's width, capped at the room, so the marks hug the text rather than the
    // label's edges.
    const double textWidth = std::min<double>(room, metrics.horizontalAdvance(shown));
    const double cx = width() / 2.0;
    if (m_leading) {
        const QSize s = m_leading->size();
        // The leading mark ends kLeadingGap before the text's left edge, centred vertically; e.g.
        // width 200, text 100 and a 16-point mark give x = 100 - 50 - 2 - 16 = 32.
        m_leading->move(int(std::lround(cx - textWidth / 2 - kLeadingGap - s.width())), (height() - s.height()) / 2);
    }
    if (m_trailing) {
        const QSize s = m_trailing->size();
        m_trailing->move(int(std::lround(cx + textWidth / 2 + kTrailingGap)), (height() - s.height()) / 2);
    }
}
