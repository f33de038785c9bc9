/*
 * Receives a document's bridge calls and hands each one, as a Message, to the receiver callback.
 * While a bridge lives, its address sits in a process-wide table. Because metaObject() reports the
 * entries gadget's meta-object, the channel's calls land in qt_metacall with id 0 meaning `post`.
 * A call made on the gadget itself finds its bridge through fromAddress. The helper message()
 * builds the Message in both of these paths.
 */
#include "Pages/ZantoWebBridge.h"

#include "Pages/ZantoWebBridge_p.h"

#include <QtCore/QHash>

namespace {

// Bridges by address: a call through the gadget's meta-object names the
// object by its address only.
QHash<const void *, ZantoWebBridge *> &bridges()
{
    // A function-local static, built on first use and shared by every bridge.
    static QHash<const void *, ZantoWebBridge *> table;
    return table;
}

ZantoWebBridge::Message message(const QString &document, const QString &name, const QString &body,
                                bool foreignFrame, const QString &frames, int refused)
{
    ZantoWebBridge::Message m;
    m.document = document;
    m.name = name;
    m.body = body;
    m.foreignFrame = foreignFrame;
    // An empty text gives an empty list rather than a list holding one empty string, and at most
    // the first 64 frame addresses are kept.
    m.frames = frames.isEmpty() ? QStringList() : frames.split(u'\n').mid(0, 64);
    m.refused = refused;
    return m;
}

} // namespace

void ZantoWebBridgeEntries::post(const QString &document, const QString &name, const QString &body,
                                 bool foreignFrame, const QString &frames, int refused)
{
    // An address with no live bridge in the table drops the call.
    if (ZantoWebBridge *bridge = ZantoWebBridge::fromAddress(this))
        bridge->post(message(document, name, body, foreignFrame, frames, refused));
}

ZantoWebBridge::ZantoWebBridge(Receiver receiver, QObject *parent)
    : QObject(parent)
    , m_receiver(std::move(receiver))
{
    // The key is the address as a QObject pointer, the same cast the destructor uses to remove it.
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

void ZantoWebBridge::post(const Message &message)
{
    if (m_receiver)
        m_receiver(message);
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
        // arguments[0] is the return-value slot, and the six parameters follow in `post`'s
        // declared order.
        post(message(*static_cast<const QString *>(arguments[1]), *static_cast<const QString *>(arguments[2]),
                     *static_cast<const QString *>(arguments[3]), *static_cast<const bool *>(arguments[4]),
                     *static_cast<const QString *>(arguments[5]), *static_cast<const int *>(arguments[6])));
        // A negative result marks the call as taken. Any other call or id comes back unchanged, so
        // QObject's own methods are never run through here.
        return -1;
    }
    return id;
}
