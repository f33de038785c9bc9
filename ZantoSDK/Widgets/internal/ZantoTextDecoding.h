#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <optional>

// Encodings of the plain-text documents people send each other: UTF-8
// (with or without a byte-order mark), UTF-16 with a byte-order mark, and
// GB 18030 from older Chinese systems.
namespace ZantoTextDecoding {

enum class Encoding {
    Utf8Bom,
    Utf16LE,  // with byte-order mark FF FE
    Utf16BE,  // with byte-order mark FE FF
    Utf8,     // valid UTF-8 without a mark (plain ASCII included)
    Gb18030,  // not UTF-8, but valid GB 18030
    Unknown,  // none of these
};

Encoding detect(const QByteArray &bytes);

// The text of a document for display; undecodable bytes become U+FFFD.
QString decode(const QByteArray &bytes);

// The GB 18030 to UTF-16 re-encoding of a text document: the UTF-16LE bytes
// with a byte-order mark, or nothing when the bytes are not GB 18030 text
// (already Unicode, or not text at all), which then stay as they are.
std::optional<QByteArray> reencodeGb18030ToUtf16(const QByteArray &bytes);

} // namespace ZantoTextDecoding
