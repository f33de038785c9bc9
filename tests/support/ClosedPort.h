#pragma once

#include <QtCore/QtGlobal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

// A loopback port that refuses every connection for the whole run. A socket
// of this process holds it bound and never listens: a port that was only
// free for a moment could be taken by another test's server running
// beside, or be picked as an outgoing connection's own port, which then
// connects to itself.
inline quint16 closedPort()
{
    static const quint16 port = [] {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            qFatal("no loopback port could be held for refused connections");
        return quint16(ntohs(address.sin_port)); // the socket stays open on purpose
    }();
    return port;
}
