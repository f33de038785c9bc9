/*
 * Paints plain text in the contents rect and reports the height it needs for a given width, so
 * layouts can size the widget. The text wraps at word boundaries, or anywhere inside a long run.
 * Measuring and painting both turn newlines into line separators, so they lay out the same lines.
 * setText also tells an active screen reader that the name changed.
 */
#include "DemoTextLabel.h"

#include "DemoTextLabelAccessible.h"

#include <QtGui/QPainter>
#include <QtGui/QTextLayout>

#include <cmath>

DemoTextLabel::DemoTextLabel(const QString &text, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
{
    // Registers the accessibility factory once per process, so every label gets the custom
    // interface.
    DemoTextLabelAccessible::install();
}

void DemoTextLabel::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    update();
    if (QAccessible::isActive()) {
        QAccessibleEvent changed(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&changed);
    }
}

void DemoTextLabel::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void DemoTextLabel::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

void DemoTextLabel::setWrap(bool wrap)
{
    m_wrap = wrap;
    update();
}

QTextOption DemoTextLabel::option() const
{
    QTextOption option(m_alignment & Qt::AlignHorizontal_Mask);
    option.setWrapMode(m_wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    return option;
}

int DemoTextLabel::textHeight(int width) const
{
    return textHeight(m_text, font(), width, m_wrap);
}

int DemoTextLabel::textHeight(const QString &text, const QFont &font, int width, bool wrap)
{
    QString laid = text;
    // QTextLayout forces a line break at LineSeparator, so each newline adds a line to the
    // measured height.
    laid.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(laid, font);
    QTextOption option;
    option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout.setTextOption(option);
    double height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return int(std::ceil(height));
}

void DemoTextLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(m_color);
    painter.setFont(font());
    QRectF area = contentsRect();
    const int needed = textHeight(int(area.width()));
    // The text is centred only when it is shorter than the area: the top moves down by half the
    // spare height. For example, 20 px of text in a 50 px area starts 15 px lower. Taller text
    // keeps the original top.
    if (m_alignment & Qt::AlignVCenter && needed < area.height())
        area.setTop(area.top() + (area.height() - needed) / 2.0);
    QString laid = m_text;
    laid.replace(u'\n', QChar::LineSeparator);
    painter.drawText(area, laid, option());
}
