#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>

#include <memory>

// The demonstration's channel record (not the component's session record):
// filled from the channel-list answer, kept current by unread callbacks.
struct SessionData
{
    QString sessionTitle;
    qint64 sessionType = 0;
    QString sessionTypeId;
    QString logoUrl;
    QString lastMsg;
    QDateTime lastMsgTime;
    qint64 newMsgNum = 0;
    QDateTime orderTime;
};
using SessionDataPtr = std::shared_ptr<SessionData>;
// The main screen and the channel list share one list object.
using SessionList = QList<SessionDataPtr>;
using SessionListPtr = std::shared_ptr<SessionList>;

// Row model of the channel table.
struct SessionCellData
{
    SessionDataPtr data;
};
