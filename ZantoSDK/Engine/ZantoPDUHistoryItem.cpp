/*
 * Pairs a sent unit, held through shared ownership, with the time it entered the acknowledgement
 * table.
 */
#include "Engine/ZantoPDUHistoryItem.h"

#include "Engine/ZantoBasePDU.h"

ZantoPDUHistoryItem::ZantoPDUHistoryItem() = default;

ZantoPDUHistoryItem::ZantoPDUHistoryItem(const std::shared_ptr<ZantoBasePDU> &basePDU, const QDateTime &pduTime)
    : m_pduTime(pduTime)
    , m_basePDU(basePDU)
{
}

ZantoPDUHistoryItem::~ZantoPDUHistoryItem() = default;
