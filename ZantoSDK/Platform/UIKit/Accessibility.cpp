/*
 * Gives the component's widgets their accessible interfaces and builds the text a screen reader
 * says for them. install() registers one factory with QAccessible. For each widget the factory
 * picks a dedicated interface by type, then a pressable one, then a plain QAccessibleWidget with a
 * stored role; otherwise it leaves the widget to Qt. Roles, checked state and a label's whole text
 * are kept as dynamic properties, set by the static setters here and read back by the factory,
 * sayable and withChecked. shownText joins a widget's labels into one string in reading order.
 */
#include "Platform/UIKit/Accessibility.h"

#include "Platform/UIKit/AlertController.h"
#include "Platform/UIKit/CollectionView.h"
#include "Platform/UIKit/CollectionViewCell.h"
#include "Platform/UIKit/TableView.h"
#include "Platform/UIKit/TableViewCell.h"
#include "Platform/UIKit/internal/AccessibleCollectionView.h"
#include "Platform/UIKit/internal/AccessibleCollectionViewCell.h"
#include "Platform/UIKit/internal/AccessiblePressable.h"
#include "Platform/UIKit/internal/AccessibleTableView.h"
#include "Platform/UIKit/internal/AccessibleTableViewCell.h"
#include "Platform/UIKit/internal/PressableView.h"

#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QLabel>

#include <algorithm>
#include <utility>

namespace ZantoPlatform {

namespace {
// Dynamic property names; a property that was never set reads as an invalid QVariant, which the
// getters treat as unset.
constexpr const char *kRoleProperty = "zantoAccessibleRole";
constexpr const char *kCheckedProperty = "zantoAccessibleChecked";
constexpr const char *kWholeTextProperty = "zantoAccessibleWholeText";

// What a label says: its whole text (given, or its accessible name) while
// it shows that text cut at the end, else what it shows.
QString sayable(const QLabel *label)
{
    const QString shown = label->text();
    QString whole = label->property(kWholeTextProperty).toString();
    if (whole.isEmpty())
        whole = label->accessibleName();
    const QChar ellipsis(0x2026);
    // Example: shown "Meeting no…" with the whole text "Meeting notes" gives "Meeting notes";
    // shown text that is not a cut-off start of the whole text is said as shown.
    if (whole.isEmpty() || shown == whole)
        return shown;
    if (shown.endsWith(ellipsis) && whole.startsWith(shown.chopped(1)))
        return whole;
    return shown;
}

QAccessibleInterface *factory(const QString &className, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    // Asked once per class of the object's hierarchy, most derived first:
    // answer at the first, so that Qt's own interfaces serve the rest.
    if (className != QLatin1StringView(object->metaObject()->className()))
        return nullptr;
    // Specific types are checked before the pressable and role fallbacks, so a table or cell that
    // also has a role property still gets its own interface.
    if (auto *table = qobject_cast<TableView *>(widget))
        return new AccessibleTableView(table);
    if (auto *cell = qobject_cast<TableViewCell *>(widget))
        return new AccessibleTableViewCell(cell);
    if (auto *grid = qobject_cast<CollectionView *>(widget))
        return new AccessibleCollectionView(grid);
    if (auto *item = qobject_cast<CollectionViewCell *>(widget))
        return new AccessibleCollectionViewCell(item);
    // An alert is named by its title, or by its message when the title is empty.
    if (auto *alert = qobject_cast<AlertController *>(widget))
        return new QAccessibleWidget(alert, QAccessible::Dialog,
                                     alert->title().isEmpty() ? alert->message() : alert->title());
    if (PressableView::of(widget))
        return new AccessiblePressable(widget);
    // Only a widget given a role through setRole gets a plain interface here; an explicit NoRole
    // counts as no role.
    const QAccessible::Role role = Accessibility::role(widget);
    if (role != QAccessible::NoRole)
        return new QAccessibleWidget(widget, role);
    // Null lets Qt build its default interface.
    return nullptr;
}
} // namespace

void Accessibility::install()
{
    static bool installed = false;
    // std::exchange returns the old value, so only the first call installs the factory.
    if (std::exchange(installed, true))
        return;
    QAccessible::installFactory(factory);
}

void Accessibility::setRole(QWidget *widget, QAccessible::Role role)
{
    if (widget)
        widget->setProperty(kRoleProperty, int(role));
}

QAccessible::Role Accessibility::role(const QWidget *widget)
{
    const QVariant v = widget ? widget->property(kRoleProperty) : QVariant();
    // The role is stored as an int, so any role comes back unchanged; a missing property gives
    // NoRole.
    return v.isValid() ? QAccessible::Role(v.toInt()) : QAccessible::NoRole;
}

void Accessibility::setWholeText(QLabel *label, const QString &text)
{
    if (label)
        label->setProperty(kWholeTextProperty, text);
}

void Accessibility::setChecked(QWidget *row, std::optional<bool> checked)
{
    if (!row)
        return;
    const QVariant before = row->property(kCheckedProperty);
    // nullopt stores an invalid QVariant, which clears the property and makes the row not
    // checkable.
    const QVariant now = checked ? QVariant(*checked) : QVariant();
    // An unchanged value sends no event.
    if (before == now)
        return;
    row->setProperty(kCheckedProperty, now);
    if (QAccessible::isActive()) {
        QAccessible::State changed;
        // The event marks which state bits changed: going from unset to true changes both
        // checkable and checked, while true to false changes only checked.
        changed.checkable = before.isValid() != now.isValid();
        changed.checked = before.toBool() != now.toBool();
        QAccessibleStateChangeEvent event(row, changed);
        QAccessible::updateAccessibility(&event);
    }
}

QAccessible::State Accessibility::withChecked(const QWidget *row, QAccessible::State state)
{
    const QVariant checked = row ? row->property(kCheckedProperty) : QVariant();
    // Overrides whatever the caller had in these two bits; an unset row is neither checkable nor
    // checked.
    state.checkable = checked.isValid();
    state.checked = checked.toBool();
    return state;
}

void Accessibility::makePressable(QWidget *view, std::function<void()> press)
{
    // A null view is ignored, and a view that is already pressable keeps its first press handler.
    if (!view || PressableView::of(view))
        return;
    // Installs the factory so that it can serve AccessiblePressable for the view.
    install();
    new PressableView(view, std::move(press));
}

QString Accessibility::shownText(const QWidget *widget)
{
    struct Piece
    {
        QPoint at;
        QString text;
    };
    QList<Piece> pieces;
    // widget must not be null; labels are searched among all descendants, not only direct
    // children.
    const QList<QLabel *> labels = widget->findChildren<QLabel *>();
    for (const QLabel *label : labels) {
        const QString text = sayable(label).simplified();
        // Skips labels that are empty, hidden relative to widget, or set to rich text.
        if (text.isEmpty() || !label->isVisibleTo(widget) || label->textFormat() == Qt::RichText)
            continue;
        pieces.append({label->mapTo(widget, QPoint(0, 0)), text});
    }
    // Sorts top to bottom, then left to right; the sort is stable, so labels at the same point
    // keep their findChildren order.
    std::stable_sort(pieces.begin(), pieces.end(), [](const Piece &a, const Piece &b) {
        return a.at.y() != b.at.y() ? a.at.y() < b.at.y() : a.at.x() < b.at.x();
    });
    QStringList texts;
    // Only duplicates that end up next to each other after sorting are dropped: "Team", "Team",
    // "hello" in that order gives "Team，hello".
    for (const Piece &p : std::as_const(pieces)) {
        // An avatar's name beside the same name is said once.
        if (texts.isEmpty() || texts.last() != p.text)
            texts.append(p.text);
    }
    // The pieces are joined with a full-width comma.
    return texts.join(QStringLiteral("，"));
}

} // namespace ZantoPlatform
