#pragma once

#include <QtCore/QObject>
#include <QtCore/QStringList>

#include <functional>

// The object a document's own script world talks to over the web channel.
// The channel publishes every slot, signal and property the object's
// meta-object lists: this one describes itself with a meta-object of the
// single entry `post` (ZantoWebBridge_p.h), so nothing else can be called.
class ZantoWebBridge : public QObject
{
public:
    // What a document posted, as its own world sent it on.
    struct Message
    {
        QString document; // the sender's facts (ZantoWebTrust::parseFacts)
        QString name;
        QString body;     // the JSON text of the body
        bool foreignFrame = false; // the body came from another frame's script realm
        QStringList frames; // the sender's same-origin child frames
        // Why the body is not here: 0 it is; 1 too long (body: its length);
        // 2 the sender's share was used up (body: how many were dropped);
        // 3 no message: the document's own world saw the user's gesture.
        int refused = 0;
        static constexpr int kGestureNote = 3;
    };
    using Receiver = std::function<void(const Message &message)>;

    explicit ZantoWebBridge(Receiver receiver, QObject *parent = nullptr);
    ~ZantoWebBridge() override;

    void post(const Message &message);

    const QMetaObject *metaObject() const override;
    void *qt_metacast(const char *className) override;
    int qt_metacall(QMetaObject::Call call, int id, void **arguments) override;

    // The bridge a call through the entries' meta-object is meant for.
    static ZantoWebBridge *fromAddress(const void *address);

private:
    Receiver m_receiver;
};
