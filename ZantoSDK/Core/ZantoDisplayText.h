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

    // A user's or group's name as it is laid out: without the explicit
    // direction controls (embeddings, overrides, isolates, U+202A-U+202E and
    // U+2066-U+2069), so that a name shows its characters in the order they
    // were typed and cannot turn the text around it, then cut like text.
    static QString name(const QString &name, qint64 len = kLength);
};
