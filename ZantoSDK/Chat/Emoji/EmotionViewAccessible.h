#pragma once

#include <QtCore/QList>
#include <QtWidgets/QAccessibleWidget>

class EmotionView;

// The emoji grid for a screen reader: a list of its items (each emoji by
// name, each page's delete key), the current one focused while the grid
// has the focus.
class EmotionViewAccessible : public QAccessibleWidget
{
public:
    explicit EmotionViewAccessible(EmotionView *view);
    ~EmotionViewAccessible() override;

    // Idempotent; the grid calls it.
    static void install();

    QAccessible::State state() const override;
    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *focusChild() const override;
    QAccessibleInterface *childAt(int x, int y) const override;

private:
    EmotionView *view() const;
    void sync() const;

    mutable QList<QAccessible::Id> m_items;
};
