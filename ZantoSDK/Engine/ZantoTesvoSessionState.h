#pragma once

#include <QtCore/QString>

// The session state the socket client reads (and the one flag it sets). The
// session service implements it; the client owns none of it.
class ZantoTesvoSessionState
{
public:
    virtual ~ZantoTesvoSessionState() = default;

    virtual bool networkEnabled() const = 0;  // reachability
    virtual bool enableSocket() const = 0;    // the host wants a socket
    virtual bool isActive() const = 0;        // the component's foreground flag
    virtual void setIsActive(bool active) = 0;
    virtual bool checkAlive() const = 0;      // YES once the first login call came
    virtual bool logined() const = 0;
    virtual QString uniqueId() const = 0;     // device id for the login unit
    virtual QString entryDomain() const = 0;  // runtime parameters
    virtual qint32 entryPort() const = 0;
    // Whether the application itself is active (in the foreground) now.
    virtual bool applicationActive() const = 0;
};
