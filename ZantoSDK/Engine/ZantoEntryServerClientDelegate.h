#pragma once

#include <QtCore/QString>

// Told the outcome of one entry-server lookup, exactly once per lookup.
class ZantoEntryServerClientDelegate
{
public:
    virtual ~ZantoEntryServerClientDelegate() = default;

    virtual void onFindRealHost(const QString &realHost, qint32 realPort) = 0;
    // The connection's failure code, or -1 when the connection closed without
    // a usable answer.
    virtual void onFindRealHostDidFail(qint32 code) = 0;
};
