#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

namespace ZantoPlatform {

// What the row menus (the edit menu's bar, the pop-up list) share for the
// keyboard and screen readers. Each item is a child view that a screen
// reader sees as a menu item named by its title and that can hold the
// focus; the panel is the menu around them. Opened by the keyboard, the
// panel takes the focus: the arrows, Home, End and Tab move between the
// items, Return or Space chooses, Esc closes, and either gives the focus
// back to what had it. Opened by a press, nothing of that changes: the
// pointer chooses as before.
class MenuPanel : public QWidget
{
    Q_OBJECT
public:
    QStringList titles() const { return m_titles; }
    // An item's place, in the panel's coordinates.
    virtual QRectF itemRect(int index) const = 0;

    // Puts the focus on the first item; Esc or a choice gives it back to
    // `returnTo`.
    void takeFocus(QWidget *returnTo);
    // The item with the focus, -1 when none has it.
    int focusedItem() const;

protected:
    MenuPanel(const QStringList &titles, QWidget *window);

    // A choice of item `index`: the panel hides and acts.
    virtual void chooseItem(int index) = 0;
    // Closing with no choice.
    virtual void closeMenu() = 0;

    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void placeItems();
    void focusItem(int index);

    QStringList m_titles;
    QList<QWidget *> m_items;
    QPointer<QWidget> m_returnFocus;
};

} // namespace ZantoPlatform
