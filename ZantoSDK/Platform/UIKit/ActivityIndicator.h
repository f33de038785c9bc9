#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

class QTimer;

namespace ZantoPlatform {

// The spinning wheel of twelve spokes: large white, white or grey. It turns
// only while animating and, unless told otherwise, is hidden when stopped.
class ActivityIndicator : public QWidget
{
    Q_OBJECT
public:
    enum class Style { WhiteLarge = 0, White = 1, Gray = 2 };

    explicit ActivityIndicator(Style style = Style::Gray, QWidget *parent = nullptr);

    Style style() const;
    void setStyle(Style style);
    QColor color() const;
    void setColor(const QColor &color);
    bool hidesWhenStopped() const;
    void setHidesWhenStopped(bool hides);

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const;
    // The spoke drawn brightest (0..11); advances 12 times a second.
    int currentStep() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Style m_style;
    QColor m_color;
    bool m_hidesWhenStopped = true;
    int m_step = 0;
    QTimer *m_timer;
};

} // namespace ZantoPlatform
