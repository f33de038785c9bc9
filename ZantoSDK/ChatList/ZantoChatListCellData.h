#pragma once

#include "Core/ZantoConversationRecords.h"

#include <QtCore/QList>

#include <memory>

// One row of the conversation list: the stored conversation and the flags
// the list computes when it loads.
struct ZantoChatListCellData
{
    ZantoChatListDataPtr data;
    bool isQEVGroup = false; // a group chat ("groupChat")
    bool silent = false;     // muted
    bool top = false;        // pinned
    QString draft;           // what the user typed and has not sent (list text)
};

using ZantoChatListCellDataPtr = std::shared_ptr<ZantoChatListCellData>;
using ZantoChatListCellDataList = QList<ZantoChatListCellDataPtr>;
