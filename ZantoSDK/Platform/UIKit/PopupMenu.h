#pragma once

#include "Platform/UIKit/internal/MenuPanel.h"

#include <functional>

namespace ZantoPlatform {

// The pop-up menu a long press opens at the touch point: a list of titles
// on a dark rounded panel, placed below and to the right of the point when
// it fits (else above or to the left). The choice reports the item's number
// counted from 1 and its title; a press elsewhere closes it with no choice.
// One is open at a time. The keyboard reaches it through takeFocus().
class PopupMenu : public MenuPanel
{
    Q_OBJECT
public:
    using Chosen = std::function<void(int number, const QString &title)>;

    // `point` in `view`'s coordinates; the menu lies in view's window.
    static PopupMenu *showAtPoint(QWidget *view, const QPointF &point, const QStringList &titles, Chosen chosen);
    // The open one, if any.
    static PopupMenu *current();

    QRectF itemRect(int index) const override; // index from 0
    // As if item `number` (from 1) were tapped.
    bool choose(int number);
    void dismiss();

    static constexpr double itemHeight = 40;

protected:
    void chooseItem(int index) override;
    void closeMenu() override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    PopupMenu(QWidget *window, const QStringList &titles, Chosen chosen);
    int itemAt(const QPointF &pos) const;

    Chosen m_chosen;
    int m_pressed = -1;
};

} // namespace ZantoPlatform
