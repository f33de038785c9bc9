#pragma once

#include <ZantoSDK/ZantoGlobal.h>

#include <QtCore/QString>

// Peer text as a row or a banner shows it. Laying out a whole message of
// megabytes holds the GUI thread for seconds, while a row shows one line: the
// text is cut to a row's worth before any layout. Public, so that a host's
// own banners bound what it shows the same way.
class ZANTOSDK_EXPORT ZantoDisplayText
{
public:
    // UTF-16 units kept of a longer text.
    static constexpr qint64 kLength = 300;

    // At most `len` units, cut before a surrogate pair or an emotion code
    // ("$12$") it would halve, with "…" added when anything was left out.
    static QString cut(const QString &text, qint64 len = kLength);
};
