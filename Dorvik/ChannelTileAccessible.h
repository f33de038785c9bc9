#pragma once

#include <QtWidgets/QAccessibleWidget>

class ChannelTile;

// A ChannelTile as a screen reader takes it: a button named by what the
// tile shows, whose press opens the channel as Return does.
class ChannelTileAccessible : public QAccessibleWidget
{
public:
    explicit ChannelTileAccessible(ChannelTile *tile);

    // Idempotent; every tile calls it.
    static void install();

    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;
};
