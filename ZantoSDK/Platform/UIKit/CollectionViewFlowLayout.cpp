/*
 * Places items in lines, section after section from top to bottom, for a given width. Each line
 * takes items while they fit in the width minus the side insets, is as tall as its tallest item,
 * and centres every item vertically within it. Justified alignment spreads every line but the last
 * to both edges and centres a lone item; any other alignment keeps interitem spacing from the left
 * inset. The result is one frame per item and the total content height.
 */
#include "Platform/UIKit/CollectionViewFlowLayout.h"

#include <algorithm>

namespace ZantoPlatform {

CollectionViewFlowLayout CollectionViewFlowLayout::leftAligned()
{
    CollectionViewFlowLayout layout;
    layout.setAlignment(Alignment::Left);
    return layout;
}

CollectionViewFlowLayout::Result CollectionViewFlowLayout::layout(double width,
                                                                  const std::vector<std::vector<QSizeF>> &sizes) const
{
    Result result;
    result.frames.resize(sizes.size());
    double y = 0;
    // A little slack so that items computed to fill the width exactly
    // (spacing = (w - n * item) / (n - 1)) stay on one line.
    constexpr double kSlack = 0.01;
    for (size_t s = 0; s < sizes.size(); ++s) {
        const std::vector<QSizeF> &items = sizes[s];
        std::vector<QRectF> &frames = result.frames[s];
        frames.resize(items.size());
        // Each section adds its own top and bottom inset; line spacing goes only between lines,
        // never after a section's last line.
        y += m_inset.top;
        const double left = m_inset.left;
        const double available = std::max(0.0, width - m_inset.left - m_inset.right);
        size_t first = 0;
        while (first < items.size()) {
            // Gather one line.
            size_t end = first;
            double used = 0;
            double lineHeight = 0;
            while (end < items.size()) {
                const double w = items[end].width();
                // The first item of a line always goes on it, even if it is wider than the
                // available width, so a line is never empty and the loop always advances.
                const double need = end == first ? w : used + m_interitem + w;
                if (end > first && need > available + kSlack)
                    break;
                used = need;
                lineHeight = std::max(lineHeight, items[end].height());
                ++end;
            }
            const size_t count = end - first;
            double spacing = m_interitem;
            double x = left;
            const bool lastLine = end == items.size();
            if (m_alignment == Alignment::Justified) {
                if (count == 1) {
                    // A lone item is centred, also on the last line.
                    x = left + (available - items[first].width()) / 2;
                } else if (!lastLine) {
                    double widths = 0;
                    for (size_t i = first; i < end; ++i)
                        widths += items[i].width();
                    // With 300 available and three items 80 wide: spacing = (300 - 240) / 2 = 30,
                    // so the items start at left, left + 110 and left + 220, and the last one ends
                    // at the right edge.
                    spacing = (available - widths) / double(count - 1);
                }
            }
            for (size_t i = first; i < end; ++i) {
                const QSizeF sz = items[i];
                frames[i] = QRectF(x, y + (lineHeight - sz.height()) / 2, sz.width(), sz.height());
                x += sz.width() + spacing;
            }
            y += lineHeight;
            first = end;
            if (first < items.size())
                y += m_line;
        }
        y += m_inset.bottom;
    }
    result.contentHeight = y;
    return result;
}

} // namespace ZantoPlatform
