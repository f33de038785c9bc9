/*
 * Tells the text encodings of a byte buffer apart, then decodes or re-encodes the buffer. detect()
 * checks byte-order marks first, then whether the whole buffer decodes as UTF-8 without error,
 * then GB 18030. decode() and reencodeGb18030ToUtf16() both start from detect(), so the order of
 * these checks decides what every caller gets.
 */
#include "Widgets/internal/ZantoTextDecoding.h"

#include <QtCore/QStringDecoder>
#include <QtCore/QStringEncoder>

namespace ZantoTextDecoding {

namespace {

// Whole-buffer decoding: a sequence cut at the end counts as an error.
std::optional<QString> decodeStrict(const QByteArray &bytes, QStringDecoder decoder)
{
    // A decoder that is not valid counts as a failed decode, so detect() moves on to the next
    // candidate.
    if (!decoder.isValid())
        return std::nullopt;
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QStringDecoder gb18030Decoder()
{
    // Qt 6.4 reaches GB 18030 through ICU.
    return QStringDecoder("GB18030", QStringConverter::Flag::Stateless);
}

} // namespace

Encoding detect(const QByteArray &bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return Encoding::Utf8Bom;
    if (bytes.startsWith("\xFF\xFE"))
        return Encoding::Utf16LE;
    if (bytes.startsWith("\xFE\xFF"))
        return Encoding::Utf16BE;
    // UTF-8 is tried before GB 18030 because ASCII and much UTF-8 also decode as GB 18030. An
    // empty buffer decodes without error and so reports Utf8.
    if (decodeStrict(bytes, QStringDecoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless)))
        return Encoding::Utf8;
    if (decodeStrict(bytes, gb18030Decoder()))
        return Encoding::Gb18030;
    return Encoding::Unknown;
}

QString decode(const QByteArray &bytes)
{
    switch (detect(bytes)) {
    case Encoding::Utf8Bom:
        // The mark is cut off before decoding. Errors are not checked here, so bad bytes become
        // U+FFFD.
        return QStringDecoder(QStringConverter::Utf8).decode(bytes.mid(3));
    case Encoding::Utf16LE:
        return QStringDecoder(QStringConverter::Utf16LE).decode(bytes.mid(2));
    case Encoding::Utf16BE:
        return QStringDecoder(QStringConverter::Utf16BE).decode(bytes.mid(2));
    case Encoding::Gb18030:
        return gb18030Decoder().decode(bytes);
    case Encoding::Utf8:
    case Encoding::Unknown:
        break;
    }
    // Unknown bytes fall back to UTF-8 decoding with replacement characters, so the caller still
    // gets text.
    return QStringDecoder(QStringConverter::Utf8).decode(bytes);
}

std::optional<QByteArray> reencodeGb18030ToUtf16(const QByteArray &bytes)
{
    // Unicode files (a byte-order mark, or valid UTF-8, which often also
    // decodes as GB 18030) would be turned into mojibake: leave them.
    if (detect(bytes) != Encoding::Gb18030)
        return std::nullopt;
    const std::optional<QString> text = decodeStrict(bytes, gb18030Decoder());
    if (!text)
        return std::nullopt;
    // WriteBom puts FF FE before the text, so detect() later reports the result as Utf16LE.
    QStringEncoder encoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    QByteArray out = encoder.encode(*text);
    return out;
}

} // namespace ZantoTextDecoding
