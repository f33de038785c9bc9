/*
 * Declares the section index strip, a fixed-width widget whose titles and colours the owner sets
 * and whose callback receives a title index while the pointer tracks over it.
 */
#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <functional>

namespace ZantoPlatform {

// The section index on a table's right edge: touching or dragging over a
// title reports its index.
class TableIndexStrip : public QWidget
{
public:
    // The width sizeHint reports; the height follows the title count.
    static constexpr int stripWidth = 16;

    explicit TableIndexStrip(QWidget *parent, std::function<void(int index)> onSelect);

    void setTitles(const QStringList &titles);
    QStringList titles() const { return m_titles; }
    void setTextColor(const QColor &color);
    void setBackgroundColor(const QColor &color);
    void setTrackingBackgroundColor(const QColor &color);
    // Returns -1 only when there are no titles; otherwise a valid index.
    int indexAt(double y) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void track(double y);

    QStringList m_titles;
    QColor m_text = QColor(0x00, 0x7a, 0xff);
    QColor m_background;
    QColor m_tracking;
    // True from press to release; paintEvent uses it to choose the background.
    bool m_tracking_on = false;
    // The index last reported in this gesture, -1 before the first.
    int m_last = -1;
    std::function<void(int)> m_onSelect;
};

} // namespace ZantoPlatform
