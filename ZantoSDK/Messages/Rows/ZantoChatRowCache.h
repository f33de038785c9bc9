#pragma once

#include "Messages/Rows/ZantoChatCellData.h"
#include "Core/ZantoChannelRecords.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMap>

#include <optional>

// The row models of the messages a conversation list shows, kept across
// rebuilds so that a message is laid out once per width. Time rows are kept
// by their time and by whether they open the list.
class ZantoChatRowCache
{
public:
    // The message's row model, made on first use; laying it out is the
    // caller's.
    ZantoChatCellDataPtr messageRow(const ZantoChatMsgDataPtr &message);
    // The time row for a time, made on first use (`made` tells which).
    ZantoChatCellDataPtr timeRow(const QDateTime &time, bool isFirst, bool *made = nullptr);
    void remove(const ZantoChatMsgData *message) { m_messageRows.remove(message); }
    // Forgets every model that `shown` does not hold.
    void keepOnly(const QList<ZantoChatCellDataPtr> &shown);

    // The index in `rows` of the message `msgId` (time rows and hidden
    // kinds skipped), searched from the newest; -1 when absent.
    static qint64 indexOfMessage(const QList<ZantoChatCellDataPtr> &rows, const QString &msgId);

private:
    QHash<const ZantoChatMsgData *, ZantoChatCellDataPtr> m_messageRows;
    QHash<qint64, ZantoChatCellDataPtr> m_timeRows; // ms * 2, + 1 for the first row
};
