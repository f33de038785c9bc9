#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

// A plain coloured rectangle or disc of a message row (quote lines, the
// quoted file card, the press shade, the unread dot). It paints its colour
// itself: a palette set before the row is placed in a table does not
// survive the table's palette.
class ZantoChatFillView : public QWidget
{
    Q_OBJECT
public:
    explicit ZantoChatFillView(const QColor &color, QWidget *parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    // A disc (an ellipse in the bounds) instead of a rectangle.
    bool isRound() const { return m_round; }
    void setRound(bool round);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
    bool m_round = false;
};
