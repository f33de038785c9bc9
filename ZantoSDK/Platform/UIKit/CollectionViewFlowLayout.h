#pragma once

#include "Platform/UIKit/EdgeInsets.h"

#include <QtCore/QRectF>
#include <QtCore/QSizeF>

#include <vector>

namespace ZantoPlatform {

// Places a collection's items in lines from left to right, top to bottom,
// wrapping when the next item does not fit the width. Justified lines spread
// their items over the whole width (a lone item sits in the middle);
// left-aligned lines keep the minimum spacing from the left edge. Items are
// centred vertically in their line.
class CollectionViewFlowLayout
{
public:
    enum class Alignment { Justified, Left };

    static CollectionViewFlowLayout leftAligned();

    QSizeF itemSize() const { return m_itemSize; }
    void setItemSize(const QSizeF &size) { m_itemSize = size; }
    double minimumInteritemSpacing() const { return m_interitem; }
    void setMinimumInteritemSpacing(double spacing) { m_interitem = spacing; }
    double minimumLineSpacing() const { return m_line; }
    void setMinimumLineSpacing(double spacing) { m_line = spacing; }
    EdgeInsets sectionInset() const { return m_inset; }
    void setSectionInset(const EdgeInsets &inset) { m_inset = inset; }
    Alignment alignment() const { return m_alignment; }
    void setAlignment(Alignment alignment) { m_alignment = alignment; }

    struct Result
    {
        std::vector<std::vector<QRectF>> frames; // per section, per item
        double contentHeight = 0;
    };
    // `sizes` holds every item's size, per section.
    Result layout(double width, const std::vector<std::vector<QSizeF>> &sizes) const;

private:
    QSizeF m_itemSize = QSizeF(50, 50);
    double m_interitem = 10;
    double m_line = 10;
    EdgeInsets m_inset;
    Alignment m_alignment = Alignment::Justified;
};

} // namespace ZantoPlatform
