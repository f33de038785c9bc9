#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

namespace ZantoPlatform {

// A count on a red pill, attached to a view: it keeps its centre on a point
// of its parent and grows with its text ("1", "99+"). An empty value hides it;
// dot mode shows a small dot without text.
class BadgeView : public QWidget
{
    Q_OBJECT
public:
    explicit BadgeView(QWidget *parent = nullptr);

    QString badgeValue() const;
    void setBadgeValue(const QString &value);
    // Sets the value from a count: below 1 hides, 100 or more reads "99+".
    void setCount(qint64 count);
    bool isDotMode() const;
    void setDotMode(bool dot);

    // Where the badge's centre sits, in the parent's coordinates.
    QPointF badgeCenter() const;
    void setBadgeCenter(const QPointF &center);

    QColor badgeColor() const;
    void setBadgeColor(const QColor &color);
    QColor textColor() const;
    void setTextColor(const QColor &color);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void relayout();

    QString m_value;
    bool m_dot = false;
    QPointF m_center;
    QColor m_color = QColor(0xff, 0x3b, 0x30);
    QColor m_textColor = Qt::white;
};

} // namespace ZantoPlatform
