#pragma once

#include <QtCore/QObject>

#include <functional>

// The object the page's bridge script talks to over the web channel. The
// channel publishes every slot and property of a published object: this one
// has the single entry `post` and nothing else.
class ZantoWebBridge : public QObject
{
    Q_OBJECT
public:
    // name, JSON text of the body, and whether the body came from another
    // frame's script realm (a child frame reaching into the page).
    using Receiver = std::function<void(const QString &name, const QString &body, bool foreignFrame)>;

    explicit ZantoWebBridge(Receiver receiver, QObject *parent = nullptr);

public Q_SLOTS:
    void post(const QString &name, const QString &body, bool foreignFrame);

private:
    Receiver m_receiver;
};
