/*
 * Adapts ZantoSocketServer to the session-state interface the socket client reads. Every answer is
 * fetched from the server at the moment of the call, so nothing is cached here.
 */
#pragma once

#include "Engine/ZantoSocketServer.h"
#include "Engine/ZantoTesvoSessionState.h"

// What the socket client reads of the session, answered from the session
// service's own state.
class ZantoSocketServer::SessionState : public ZantoTesvoSessionState
{
public:
    // Only a reference is kept, so the server must outlive this object.
    explicit SessionState(ZantoSocketServer &server)
        : m_server(server)
    {
    }

    bool networkEnabled() const override { return m_server.networkEnabled(); }
    bool enableSocket() const override { return m_server.enableSocket(); }
    bool isActive() const override { return m_server.isActive(); }
    // This is the one write the interface allows, and it goes straight to the server.
    void setIsActive(bool active) override { m_server.setIsActive(active); }
    bool checkAlive() const override { return m_server.checkAlive(); }
    bool logined() const override { return m_server.logined(); }
    QString uniqueId() const override { return m_server.uniqueId(); }
    // The domain and port are read afresh from pramaConfig on each call.
    QString entryDomain() const override { return m_server.pramaConfig().entryDomain; }
    qint32 entryPort() const override { return m_server.pramaConfig().entryPort; }
    bool applicationActive() const override;

private:
    ZantoSocketServer &m_server;
};
