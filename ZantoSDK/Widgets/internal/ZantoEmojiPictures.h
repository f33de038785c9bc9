#pragma once

#include "Widgets/ZantoAttributedText.h"

#include <QtCore/QStringView>
#include <QtGui/QFont>

// Colour emoji as pictures. Laying out a text that holds a colour emoji
// glyph decodes the glyph's bitmap from the emoji font again for every
// layout (its metrics are not cached for colour glyphs), which made each
// message row with an emoji cost several times a plain one. Each emoji is
// drawn once per font into a picture, and texts hold it as an attachment
// of the glyph's own box, so the row looks the same and lays out as fast
// as plain text.
namespace ZantoEmojiPictures {

// Whether `text` may hold a colour emoji (a cheap scan that never misses
// one; false for most texts).
bool mayHoldEmoji(QStringView text);

// Whether the grapheme cluster `cluster` is shown from the emoji font:
// pictographs and flags from the supplementary planes, and anything asked
// for in emoji presentation (U+FE0F, keycaps).
bool isEmojiCluster(QStringView cluster);

// `text` with every emoji cluster replaced by its picture in `font`;
// highlights and other attachments are kept.
void replaceEmoji(ZantoAttributedText &text, const QFont &font);

} // namespace ZantoEmojiPictures
