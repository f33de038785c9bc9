#pragma once

#include <QtCore/QString>

// What the conversation screen tells about the conversation it shows, so
// that the stack helpers recognise a screen of the same conversation. The
// conversation screen implements it; either id may be null.
class ZantoChatScreenIdentity
{
public:
    virtual ~ZantoChatScreenIdentity() = default;
    virtual QString groupId() const = 0;
    virtual QString toQevUserId() const = 0;
};
