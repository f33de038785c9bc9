#pragma once

#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtWidgets/QPushButton>

class QLabel;

// A tab of VwScrollableTabBar. Underlined buttons show their selected title
// colour and a 3-point underline when toggled; classic buttons swap their
// background images. Selection happens on press (touch down).
class VwTabButton : public QPushButton
{
    Q_OBJECT
public:
    // Classic button: Helvetica-Bold 14, title fit + 20 wide, 25 high.
    static VwTabButton *tabButtonWithTitle(const QString &title, const QColor &color, const QColor &textColor);
    // Underlined button: title fit + 44 wide, `height` high.
    static VwTabButton *tabButtonCustomWithTitle(const QString &title, const QColor &color, const QColor &textColor,
                                                 const QColor &selectedColor, const QFont &textFont, int height);

    bool isToggled() const { return m_toggled; }
    void setToggled(bool toggled);
    QLabel *bottomLabel() const { return m_bottomLabel; }
    QColor normalColor() const { return m_normalColor; }
    QColor selectColor() const { return m_selectColor; }
    const QImage &normalBg() const { return m_normalBg; }
    const QImage &highlightedBg() const { return m_highlightedBg; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    VwTabButton();
    void applyTitleColor(const QColor &color);

    bool m_toggled = false;
    QImage m_normalBg;
    QImage m_highlightedBg;
    QLabel *m_bottomLabel = nullptr;
    QColor m_normalColor;
    QColor m_selectColor;
    QColor m_titleColor;
    QColor m_pressedColor;
    QColor m_background;
};
