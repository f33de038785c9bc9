#pragma once

#include <QtWidgets/QAccessibleWidget>

class DemoTextLabel;

// A DemoTextLabel as a screen reader should take it: named by the text it
// shows (now, not when first asked), in the role the form gives it (a note,
// a step the user runs, a separator); a step's press runs it as Return does.
class DemoTextLabelAccessible : public QAccessibleWidget
{
public:
    explicit DemoTextLabelAccessible(DemoTextLabel *label);

    // Idempotent; every label calls it.
    static void install();

    QAccessible::Role role() const override;
    QString text(QAccessible::Text t) const override;
    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;

private:
    DemoTextLabel *label() const;
};
