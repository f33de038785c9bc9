#include "Platform/UIKit/internal/AccessibleCollectionViewCell.h"

#include "Platform/UIKit/Accessibility.h"
#include "Platform/UIKit/CollectionView.h"
#include "Platform/UIKit/CollectionViewCell.h"

namespace ZantoPlatform {

AccessibleCollectionViewCell::AccessibleCollectionViewCell(CollectionViewCell *cell)
    : QAccessibleWidget(cell, QAccessible::ListItem)
{
}

CollectionViewCell *AccessibleCollectionViewCell::cell() const
{
    return static_cast<CollectionViewCell *>(widget());
}

QString AccessibleCollectionViewCell::text(QAccessible::Text t) const
{
    if (t == QAccessible::Name) {
        const QString own = widget()->accessibleName();
        return own.isEmpty() ? Accessibility::shownText(widget()) : own;
    }
    return QAccessibleWidget::text(t);
}

QAccessible::State AccessibleCollectionViewCell::state() const
{
    QAccessible::State s = QAccessibleWidget::state();
    s.selectable = true;
    s.selected = cell()->isSelected();
    if (CollectionView *grid = cell()->collectionView()) {
        const std::optional<IndexPath> current = grid->currentIndexPath();
        s.focused = grid->hasFocus() && current && grid->indexPathForCell(cell()) == current;
    }
    return Accessibility::withChecked(widget(), s);
}

QAccessibleInterface *AccessibleCollectionViewCell::parent() const
{
    if (CollectionView *grid = cell()->collectionView())
        return QAccessible::queryAccessibleInterface(grid);
    return QAccessibleWidget::parent();
}

QStringList AccessibleCollectionViewCell::actionNames() const
{
    return QStringList{pressAction()};
}

void AccessibleCollectionViewCell::doAction(const QString &actionName)
{
    CollectionView *grid = cell()->collectionView();
    const std::optional<IndexPath> ip = grid ? grid->indexPathForCell(cell()) : std::nullopt;
    if (actionName == pressAction() && ip)
        grid->activateItem(*ip);
}

} // namespace ZantoPlatform
