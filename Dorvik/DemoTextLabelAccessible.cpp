/*
 * Gives DemoTextLabel widgets an accessibility interface whose role and name are read from the
 * label on each query, so a changed text or role shows up at once. A factory registered once
 * answers only for objects whose class is exactly DemoTextLabel. Labels in the Button role also
 * offer a press action that sends Return to the label.
 */
#include "DemoTextLabelAccessible.h"

#include "DemoTextLabel.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QKeyEvent>

#include <utility>

namespace {
QAccessibleInterface *factory(const QString &className, QObject *object)
{
    auto *label = qobject_cast<DemoTextLabel *>(object);
    // Subclasses fail the class-name test. Returning nullptr leaves such objects to other
    // factories.
    if (!label || className != QLatin1StringView(DemoTextLabel::staticMetaObject.className()))
        return nullptr;
    return new DemoTextLabelAccessible(label);
}
} // namespace

DemoTextLabelAccessible::DemoTextLabelAccessible(DemoTextLabel *label)
    : QAccessibleWidget(label, label->accessibleRole())
{
}

void DemoTextLabelAccessible::install()
{
    static bool installed = false;
    // std::exchange returns the previous value, so only the first call installs the factory.
    if (!std::exchange(installed, true))
        QAccessible::installFactory(factory);
}

DemoTextLabel *DemoTextLabelAccessible::label() const
{
    return static_cast<DemoTextLabel *>(widget());
}

QAccessible::Role DemoTextLabelAccessible::role() const
{
    return label()->accessibleRole();
}

QString DemoTextLabelAccessible::text(QAccessible::Text t) const
{
    if (t != QAccessible::Name)
        return QAccessibleWidget::text(t);
    // A line of hyphens says nothing; its role says what it is.
    if (role() == QAccessible::Separator)
        return QString();
    const QString own = widget()->accessibleName();
    return own.isEmpty() ? label()->text() : own;
}

QStringList DemoTextLabelAccessible::actionNames() const
{
    QStringList names = QAccessibleWidget::actionNames();
    if (role() == QAccessible::Button)
        names.prepend(pressAction());
    return names;
}

void DemoTextLabelAccessible::doAction(const QString &actionName)
{
    // Any other action, or a press on a label that is not a button, goes to the base class
    // unchanged.
    if (actionName != pressAction() || role() != QAccessible::Button) {
        QAccessibleWidget::doAction(actionName);
        return;
    }
    // The form runs a step on Return, as the keyboard gives it.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(widget(), &press);
}
