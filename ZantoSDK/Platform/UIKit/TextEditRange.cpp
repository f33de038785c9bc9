/*
 * Finds the one replacement that turns `before` into `after` by trimming the longest common
 * prefix, then the longest common suffix that does not reach into that prefix. What lies between
 * them in the old text is the replaced range, and the middle of the new text is the replacement.
 */
#include "Platform/UIKit/TextEditRange.h"

#include <algorithm>

namespace ZantoPlatform {

TextEditRange TextEditRange::between(const QString &before, const QString &after, int startLimit)
{
    const int oldLen = int(before.size());
    const int newLen = int(after.size());
    int prefix = 0;
    const int maxPrefix = std::min(oldLen, newLen);
    while (prefix < maxPrefix && before.at(prefix) == after.at(prefix))
        ++prefix;
    // Example: "aab" to "aaab" gives prefix 2, so the edit is start 2, replacement "a". With
    // startLimit 1, prefix becomes 1, the suffix grows to 2, and the edit is start 1, length 0,
    // replacement "a".
    if (startLimit >= 0)
        prefix = std::min(prefix, startLimit);
    int suffix = 0;
    const int maxSuffix = std::min(oldLen, newLen) - prefix;
    while (suffix < maxSuffix && before.at(oldLen - 1 - suffix) == after.at(newLen - 1 - suffix))
        ++suffix;
    // Never split a surrogate pair: widen the edit to whole characters.
    while (prefix > 0 && before.at(prefix - 1).isHighSurrogate() &&
           (prefix < oldLen && before.at(prefix).isLowSurrogate()))
        --prefix;
    while (suffix > 0 && oldLen - suffix < oldLen && before.at(oldLen - suffix).isLowSurrogate()
           && oldLen - suffix - 1 >= prefix && before.at(oldLen - suffix - 1).isHighSurrogate())
        --suffix;
    TextEditRange range;
    range.start = prefix;
    range.length = oldLen - prefix - suffix;
    range.replacement = after.mid(prefix, newLen - prefix - suffix);
    return range;
}

} // namespace ZantoPlatform
