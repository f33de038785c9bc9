#pragma once

#include <QtCore/QDateTime>

#include <memory>

class ZantoBasePDU;

// A sent unit waiting in the acknowledgement table for the server's answer.
class ZantoPDUHistoryItem
{
public:
    ZantoPDUHistoryItem();
    ZantoPDUHistoryItem(const std::shared_ptr<ZantoBasePDU> &basePDU, const QDateTime &pduTime);
    ~ZantoPDUHistoryItem();

    // When the unit was put into the table.
    QDateTime pduTime() const { return m_pduTime; }
    void setPduTime(const QDateTime &pduTime) { m_pduTime = pduTime; }
    std::shared_ptr<ZantoBasePDU> basePDU() const { return m_basePDU; }
    void setBasePDU(const std::shared_ptr<ZantoBasePDU> &basePDU) { m_basePDU = basePDU; }

private:
    QDateTime m_pduTime;
    std::shared_ptr<ZantoBasePDU> m_basePDU;
};
