#pragma once

#include "Core/ZantoMessageRecords.h"

#include <QtCore/QString>

#include <memory>

// One notice of the assistant list with its display tag and its row heights,
// measured once when the page is read.
class ZantoMsgDetailCellData
{
public:
    bool isPay = false;
    ZantoMsgDetailDataPtr data;
    QString tagCode; // null when the notice has no tag
    double height = 0;
    double titleHeight = 0;
    double contentHeight = 0;

    void cellHeight();

    // "cash" of the body as a number (0 when missing or not numeric).
    static double cashOf(const ZantoMsgDetailData &data);
    // The amount text: "-12.50" for a negative amount, "+3.00" otherwise.
    static QString amountText(double cash);
};

using ZantoMsgDetailCellDataPtr = std::shared_ptr<ZantoMsgDetailCellData>;
