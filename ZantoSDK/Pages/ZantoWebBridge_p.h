#pragma once

#include <QtCore/QObject>

// What the channel sees of the bridge: the one entry `post`. A gadget has no
// QObject slots or signals (deleteLater, destroyed, objectName) for the
// channel to publish; ZantoWebBridge describes itself with this.
class ZantoWebBridgeEntries
{
    Q_GADGET
public:
    Q_INVOKABLE void post(const QString &document, const QString &name, const QString &body, bool foreignFrame,
                          const QString &frames, int refused);
};
