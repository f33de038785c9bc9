#include "Pages/ZantoWebBridge.h"

ZantoWebBridge::ZantoWebBridge(Receiver receiver, QObject *parent)
    : QObject(parent)
    , m_receiver(std::move(receiver))
{
}

void ZantoWebBridge::post(const QString &name, const QString &body, bool foreignFrame)
{
    if (m_receiver)
        m_receiver(name, body, foreignFrame);
}
