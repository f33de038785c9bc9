#pragma once

#include <QtCore/QString>

// Sizes as people read them: "39 B", "12 KB", "1.2 MB". Messages carry the
// sender's own size text ("39.00B", "1.23MB"), which the rows show in this
// form; a text that is no size is shown as it came.
class ZantoSizeText
{
public:
    static QString fromBytes(qint64 bytes);
    static QString plain(const QString &sizeText);
};
