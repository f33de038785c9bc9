#pragma once

#include <QtCore/QString>

namespace ZantoPlatform {

// One edit of a text: `length` UTF-16 units from `start` of the old text
// were replaced by `replacement`.
struct TextEditRange
{
    int start = 0;
    int length = 0;
    QString replacement;

    // The edit that turns `before` into `after`. `startLimit` (the earliest
    // position the edit may start at, as the caret or the document reports
    // it) settles runs of equal characters; -1 = no hint.
    static TextEditRange between(const QString &before, const QString &after, int startLimit = -1);
};

} // namespace ZantoPlatform
