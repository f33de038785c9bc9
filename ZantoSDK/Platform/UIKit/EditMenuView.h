#pragma once

#include "Platform/UIKit/internal/MenuPanel.h"

namespace ZantoPlatform {

class EditMenu;

// The edit menu's bar: items side by side on a dark rounded bubble with an
// arrow towards the target. Hides its menu on a press outside it.
class EditMenuView : public MenuPanel
{
public:
    EditMenuView(EditMenu *menu, const QStringList &titles, QWidget *window);
    ~EditMenuView() override;

    // Places the bubble at `target` (window coordinates).
    void placeAt(const QRectF &target);
    QRectF itemRect(int index) const override;
    bool pointsDown() const { return m_arrowDown; }

    static constexpr double itemHeight = 36;
    static constexpr double arrowSize = 7;

protected:
    void chooseItem(int index) override;
    void closeMenu() override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int itemAt(const QPointF &pos) const;

    EditMenu *m_menu;
    QList<double> m_widths;
    bool m_arrowDown = true;
    double m_arrowX = 0;
    int m_pressed = -1;
};

} // namespace ZantoPlatform
