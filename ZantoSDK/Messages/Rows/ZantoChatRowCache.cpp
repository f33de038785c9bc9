/*
 * Keeps one row object per message and per time row, so repeated list builds reuse rows and their
 * kept layouts; keepOnly then forgets every row not in the shown list.
 */
#include "Messages/Rows/ZantoChatRowCache.h"

namespace {

qint64 timeKey(const QDateTime &time, bool isFirst)
{
    // Doubling the time frees the low bit for the first flag: 1000 ms gives 2000, or 2001 for the
    // list's first row.
    return time.toMSecsSinceEpoch() * 2 + (isFirst ? 1 : 0);
}

} // namespace

ZantoChatCellDataPtr ZantoChatRowCache::messageRow(const ZantoChatMsgDataPtr &message)
{
    // Keyed by the message object's address, not its id: a new object for the same message gets a
    // new row.
    ZantoChatCellDataPtr &row = m_messageRows[message.get()];
    if (!row) {
        row = std::make_shared<ZantoChatCellData>();
        row->data = message;
    }
    return row;
}

ZantoChatCellDataPtr ZantoChatRowCache::timeRow(const QDateTime &time, bool isFirst, bool *made)
{
    ZantoChatCellDataPtr &row = m_timeRows[timeKey(time, isFirst)];
    if (made)
        *made = !row;
    if (!row)
        row = ZantoChatCellData::timeRow(time, isFirst);
    return row;
}

qint64 ZantoChatRowCache::indexOfMessage(const QList<ZantoChatCellDataPtr> &rows, const QString &msgId)
{
    if (msgId.isEmpty())
        return -1;
    // Searches from the end, skipping rows with no data, time rows and tips; an empty id matches
    // nothing.
    for (qsizetype i = rows.size() - 1; i >= 0; --i) {
        const ZantoChatMsgDataPtr &data = rows.at(i)->data;
        if (!data || data->msgType == ZantoMsgType::TimeRow || data->msgType == ZantoMsgType::Tip)
            continue;
        if (data->msgId == msgId)
            return i;
    }
    return -1;
}

void ZantoChatRowCache::keepOnly(const QList<ZantoChatCellDataPtr> &shown)
{
    QHash<const ZantoChatMsgData *, ZantoChatCellDataPtr> messageRows;
    QHash<qint64, ZantoChatCellDataPtr> timeRows;
    for (const ZantoChatCellDataPtr &row : shown) {
        if (!row->data)
            continue;
        if (row->data->msgType == ZantoMsgType::TimeRow)
            timeRows.insert(timeKey(row->data->msgTime, row->isFisrtCellData), row);
        else
            messageRows.insert(row->data.get(), row);
    }
    m_messageRows = std::move(messageRows);
    m_timeRows = std::move(timeRows);
}
