#pragma once

#include <QtCore/QObject>

#include <functional>

// The object the page's bridge script talks to over the web channel. The
// channel publishes every slot, signal and property the object's meta-object
// lists: this one describes itself with a meta-object of the single entry
// `post` (ZantoWebBridge_p.h), so a page can call nothing else.
class ZantoWebBridge : public QObject
{
public:
    // name, JSON text of the body, and whether the body came from another
    // frame's script realm (a child frame reaching into the page).
    using Receiver = std::function<void(const QString &name, const QString &body, bool foreignFrame)>;

    explicit ZantoWebBridge(Receiver receiver, QObject *parent = nullptr);
    ~ZantoWebBridge() override;

    void post(const QString &name, const QString &body, bool foreignFrame);

    const QMetaObject *metaObject() const override;
    void *qt_metacast(const char *className) override;
    int qt_metacall(QMetaObject::Call call, int id, void **arguments) override;

    // The bridge a call through the entries' meta-object is meant for.
    static ZantoWebBridge *fromAddress(const void *address);

private:
    Receiver m_receiver;
};
