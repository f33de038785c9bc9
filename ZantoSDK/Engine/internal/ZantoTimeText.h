#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QString>

// The 14-byte local time text ("yyyyMMddHHmmss", no length byte) of the
// login and find-entry units.
namespace ZantoTimeText {

constexpr qsizetype Length = 14;

inline QString now()
{
    // QDateTime::toString(format) uses the C locale: always ASCII digits.
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
}

// Copies the text's bytes into the field only when they are exactly 14.
inline void assign(const QString &text, QByteArray &field)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.size() == Length)
        field = bytes;
}

} // namespace ZantoTimeText
