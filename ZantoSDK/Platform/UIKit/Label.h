#pragma once

#include <QtWidgets/QLabel>

namespace ZantoPlatform {

// A label for text from outside (names, titles, message text): plain text
// by default, so that markup-looking text is shown as it is.
class Label : public QLabel
{
    Q_OBJECT
public:
    explicit Label(QWidget *parent = nullptr);
    explicit Label(const QString &text, QWidget *parent = nullptr);

    // 1 = one line (elided by the caller), 0 = any number of lines.
    int numberOfLines() const;
    void setNumberOfLines(int lines);

    void setTextColor(const QColor &color);
    QColor textColor() const;
    void setBackgroundColor(const QColor &color); // invalid = clear

private:
    int m_lines = 1;
};

} // namespace ZantoPlatform
