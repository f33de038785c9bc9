#include "Platform/UIKit/Label.h"

#include "Platform/UIKit/Font.h"

namespace ZantoPlatform {

Label::Label(QWidget *parent)
    : Label(QString(), parent)
{
}

Label::Label(const QString &text, QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    // Fixed roles: inside a scroll area or a table the inherited roles are
    // Base and Text, which would paint over the colours set here.
    setForegroundRole(QPalette::WindowText);
    setBackgroundRole(QPalette::Window);
    setFont(systemFont(17));
    setText(text);
}

int Label::numberOfLines() const
{
    return m_lines;
}

void Label::setNumberOfLines(int lines)
{
    m_lines = std::max(0, lines);
    setWordWrap(m_lines != 1);
}

void Label::setTextColor(const QColor &color)
{
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, color);
    setPalette(pal);
}

QColor Label::textColor() const
{
    return palette().color(QPalette::WindowText);
}

void Label::setBackgroundColor(const QColor &color)
{
    if (!color.isValid() || color.alpha() == 0) {
        setAutoFillBackground(false);
        return;
    }
    QPalette pal = palette();
    pal.setColor(QPalette::Window, color);
    setPalette(pal);
    setAutoFillBackground(true);
}

} // namespace ZantoPlatform
