#pragma once

#include <QtCore/QtGlobal>

// A list page that a host screen can embed (the conversation list, a notice
// channel's message list): the page openers find it among the host's
// children by session type and refresh it.
class ZantoEmbeddedPage
{
public:
    virtual ~ZantoEmbeddedPage() = default;
    virtual qint64 sessionType() const = 0;
    // Reloads the rows from the store.
    virtual void refreshData() = 0;
};
