#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QRectF>

#include <functional>

class QWidget;

namespace ZantoPlatform {

class EditMenuView;

// One item of the edit menu: its title and what choosing it does.
struct EditMenuItem
{
    QString title;
    std::function<void()> action;
};

// The shared edit menu (copy, reply, recall, delete...): a dark bar of
// items pointing at a target rectangle, above it when there is room, else
// below. The caller gives only the items it allows; with none nothing is
// shown. Choosing an item hides the menu and runs its action; a press
// anywhere else hides it.
class EditMenu : public QObject
{
    Q_OBJECT
public:
    static EditMenu *shared();

    QList<EditMenuItem> menuItems() const;
    void setMenuItems(const QList<EditMenuItem> &items);
    // `rect` in `view`'s coordinates; the menu lies in view's window.
    void setTargetRect(const QRectF &rect, QWidget *view);
    void showMenu(bool animated = true);
    void hideMenu(bool animated = false);
    bool isMenuVisible() const;
    // The keyboard's way in: the shown menu takes the focus on its first
    // item; Esc or a choice gives it back to what had it.
    void focusMenu();

    // The bar on screen (nullptr when hidden) and its item titles, for tests
    // and screenshots; chooseItem acts as a tap on an item.
    QWidget *menuView() const;
    QStringList visibleTitles() const;
    bool chooseItem(const QString &title);

Q_SIGNALS:
    void menuShown();
    void menuHidden();

private:
    explicit EditMenu(QObject *parent);
    friend class EditMenuView;
    void choose(int index);

    QList<EditMenuItem> m_items;
    QPointer<QWidget> m_targetView;
    QRectF m_targetRect;
    QPointer<EditMenuView> m_view;
};

} // namespace ZantoPlatform
