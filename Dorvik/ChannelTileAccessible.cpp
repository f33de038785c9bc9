/*
 * Gives every ChannelTile a button accessible whose press action sends a Return key press to the
 * tile, which the tile turns into clicked.
 */
#include "ChannelTileAccessible.h"

#include "ChannelTile.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QKeyEvent>

#include <utility>

namespace {
QAccessibleInterface *factory(const QString &className, QObject *object)
{
    auto *tile = qobject_cast<ChannelTile *>(object);
    // The class name must match exactly, so subclasses of ChannelTile do not get this interface.
    if (!tile || className != QLatin1StringView(object->metaObject()->className()))
        return nullptr;
    return new ChannelTileAccessible(tile);
}
} // namespace

ChannelTileAccessible::ChannelTileAccessible(ChannelTile *tile)
    : QAccessibleWidget(tile, QAccessible::Button)
{
}

void ChannelTileAccessible::install()
{
    static bool installed = false;
    // exchange returns the old flag, so only the first call installs the factory.
    if (!std::exchange(installed, true))
        QAccessible::installFactory(factory);
}

QStringList ChannelTileAccessible::actionNames() const
{
    return QStringList{pressAction()} + QAccessibleWidget::actionNames();
}

void ChannelTileAccessible::doAction(const QString &actionName)
{
    if (actionName != pressAction()) {
        QAccessibleWidget::doAction(actionName);
        return;
    }
    // The event is not an auto-repeat, so the tile emits clicked.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(widget(), &press);
}
