#include "Pages/ZantoWebBridge.h"

#include "Pages/ZantoWebBridge_p.h"

#include <QtCore/QHash>

namespace {

// Bridges by address: a call through the gadget's meta-object names the
// object by its address only.
QHash<const void *, ZantoWebBridge *> &bridges()
{
    static QHash<const void *, ZantoWebBridge *> table;
    return table;
}

} // namespace

void ZantoWebBridgeEntries::post(const QString &name, const QString &body, bool foreignFrame)
{
    if (ZantoWebBridge *bridge = ZantoWebBridge::fromAddress(this))
        bridge->post(name, body, foreignFrame);
}

ZantoWebBridge::ZantoWebBridge(Receiver receiver, QObject *parent)
    : QObject(parent)
    , m_receiver(std::move(receiver))
{
    bridges().insert(static_cast<QObject *>(this), this);
}

ZantoWebBridge::~ZantoWebBridge()
{
    bridges().remove(static_cast<QObject *>(this));
}

ZantoWebBridge *ZantoWebBridge::fromAddress(const void *address)
{
    return bridges().value(address);
}

void ZantoWebBridge::post(const QString &name, const QString &body, bool foreignFrame)
{
    if (m_receiver)
        m_receiver(name, body, foreignFrame);
}

const QMetaObject *ZantoWebBridge::metaObject() const
{
    return &ZantoWebBridgeEntries::staticMetaObject;
}

void *ZantoWebBridge::qt_metacast(const char *className)
{
    return QObject::qt_metacast(className);
}

int ZantoWebBridge::qt_metacall(QMetaObject::Call call, int id, void **arguments)
{
    // Ids are those of the entries' meta-object: 0 is `post`.
    if (call == QMetaObject::InvokeMetaMethod && id == 0 && arguments) {
        post(*static_cast<const QString *>(arguments[1]), *static_cast<const QString *>(arguments[2]),
             *static_cast<const bool *>(arguments[3]));
        return -1;
    }
    return id;
}
