/*
 * Declares the accessibility interface for a single emoji grid item, one object serving both as
 * the item and as its action interface, so interface_cast can return itself.
 */
#pragma once

#include <QtCore/QPointer>
#include <QtGui/QAccessible>

class EmotionView;

// One item of the emoji grid: named by its emoji, or "删除"; its press is a
// tap on it.
class EmotionItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    EmotionItemAccessible(EmotionView *view, int item);

    bool isValid() const override;
    QObject *object() const override;
    QWindow *window() const override;
    QAccessibleInterface *parent() const override;
    QAccessibleInterface *child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text t, const QString &text) override;
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    void *interface_cast(QAccessible::InterfaceType type) override;

    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;
    QStringList keyBindingsForAction(const QString &actionName) const override;

private:
    // Guarded pointer, cleared when the grid is destroyed; every method checks it before touching
    // the grid.
    QPointer<EmotionView> m_view;
    // Index into the grid's items, fixed at construction and checked against the grid's count only
    // by isValid.
    int m_item;
};
