/*
 * Writes and reads the common header of every unit and supplies the big-endian primitives the unit
 * kinds build their bodies from. Encoding appends to a caller's buffer and latches a failure flag
 * that oversized short fields set; encodeFinish must run last to patch the total size into the
 * first four bytes. Decoding walks one cursor, m_range, through the received bytes, with take()
 * guarding each read. Once one read fails every later read fails too, so callers may check
 * decodeFailed once after a run of reads. The addressee field between header and body appears only
 * where isAppCommandAndVersion2 holds, on both sides alike.
 */
#include "Engine/ZantoBasePDU.h"

#include "Core/ZantoLog.h"
#include "Core/ZantoRuntimeState.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QUuid>
#include <QtCore/QtEndian>

#include <cstring>

using namespace Qt::Literals::StringLiterals;

namespace {
constexpr qsizetype MaxShortField = 255;
}

ZantoBasePDU::ZantoBasePDU()
    : m_sequence(createGUID())
{
}

ZantoBasePDU::~ZantoBasePDU() = default;

QString ZantoBasePDU::sequence() const
{
    return QString::fromLatin1(m_sequence.toHex());
}

QByteArray ZantoBasePDU::createGUID()
{
    return QUuid::createUuid().toRfc4122();
}

bool ZantoBasePDU::encode(QByteArray &buffer)
{
    m_encodeFailed = false;
    // Placeholder for the total length, which encodeFinish overwrites once the body is in. With
    // the 2-byte version, 4-byte command and 16-byte sequence, the header comes to 26 bytes.
    appendint(ZantoTesvo::HeaderLength, buffer);
    appendshort(m_version, buffer);
    appendint(qint32(m_command), buffer);
    // Always 16 bytes on the wire, whatever a caller stored.
    QByteArray sequence = m_sequence.left(ZantoTesvo::SequenceLength);
    // A 10-byte sequence gets 6 zero bytes appended; a 20-byte one was already cut to 16 above.
    sequence.append(ZantoTesvo::SequenceLength - sequence.size(), '\0');
    appendData(sequence, buffer);

    if (isAppCommandAndVersion2(m_command, m_version)) {
        // A null name writes a single zero length byte and logs. An empty but non-null name, as
        // stringToData makes from "", goes through appendShortBytes and writes the same zero byte
        // silently.
        if (!m_toUserName.isNull()) {
            appendShortBytes(m_toUserName, buffer);
        } else {
            appendByte(0, buffer);
            // Written for nearly every unit sent: skip building the line
            // when nothing would be logged.
            if (ZantoRuntimeState::enableLog())
                ZLOG_DEBUG(u"toUserName is nil"_s);
        }
    }
    return !m_encodeFailed;
}

void ZantoBasePDU::encodeFinish(QByteArray &buffer) const
{
    if (buffer.size() < 4)
        return;
    // Writes the size of the whole buffer, so the buffer must hold exactly this unit from offset
    // 0. A buffer shorter than the length field is left alone.
    qToBigEndian<qint32>(qint32(buffer.size()), buffer.data());
}

void ZantoBasePDU::appendshort(qint16 value, QByteArray &buffer) const
{
    char bytes[2];
    qToBigEndian<qint16>(value, bytes);
    buffer.append(bytes, 2);
}

void ZantoBasePDU::appendint(qint32 value, QByteArray &buffer) const
{
    char bytes[4];
    qToBigEndian<qint32>(value, bytes);
    buffer.append(bytes, 4);
}

void ZantoBasePDU::appendByte(quint8 value, QByteArray &buffer) const
{
    buffer.append(char(value));
}

void ZantoBasePDU::appendBytes(const char *bytes, qsizetype count, QByteArray &buffer) const
{
    // A null pointer or a count of zero or less appends nothing.
    if (bytes && count > 0)
        buffer.append(bytes, count);
}

void ZantoBasePDU::appendData(const QByteArray &data, QByteArray &buffer) const
{
    buffer.append(data);
}

bool ZantoBasePDU::appendString(const QString &text, QByteArray &buffer)
{
    return appendShortBytes(text.toUtf8(), buffer);
}

bool ZantoBasePDU::appendShortBytes(const QByteArray &bytes, QByteArray &buffer)
{
    // A length byte cannot say more than 255; writing all the bytes anyway
    // would desynchronise the peer's reading of everything after the field.
    if (bytes.size() > MaxShortField) {
        ZLOG_ERROR(u"field of %1 bytes does not fit a one-byte length, unit not encoded"_s.arg(bytes.size()));
        m_encodeFailed = true;
        return false;
    }
    // For example, "abc" becomes the bytes 03 61 62 63.
    appendByte(quint8(bytes.size()), buffer);
    buffer.append(bytes);
    return true;
}

bool ZantoBasePDU::decode(const QByteArray &data)
{
    // Each decode starts at offset 0 with a clear failure flag, so one object can decode several
    // units in turn.
    m_range = {};
    m_decodeFailed = false;
    const qint32 length = decodeintFrom(data);
    // The leading length must equal the whole of data, so data is exactly one unit. Trailing bytes
    // of a following unit, or a short read, fail here.
    if (m_decodeFailed || length != data.size())
        return false;
    // Not checked one by one: a failed read returns 0 and sets the sticky flag, which the final
    // return reports.
    m_version = decodeshortFrom(data);
    m_command = quint32(decodeintFrom(data));
    QByteArray sequence(ZantoTesvo::SequenceLength, '\0');
    if (!decodeBytesFrom(data, sequence.data(), sequence.size()))
        return false;
    m_sequence = sequence;
    if (isAppCommandAndVersion2(m_command, m_version)) {
        const quint8 n = decodeByteFrom(data);
        if (n > 0)
            m_toUserName = decodeDataFrom(data, n);
    }
    return !m_decodeFailed;
}

quint64 ZantoBasePDU::remaining(const QByteArray &data) const
{
    const quint64 size = quint64(data.size());
    return m_range.location >= size ? 0 : size - m_range.location;
}

bool ZantoBasePDU::take(const QByteArray &data, quint64 count)
{
    // The failure flag is sticky: once set, every later read refuses, even one that would fit.
    if (m_decodeFailed || count > remaining(data)) {
        m_decodeFailed = true;
        // A length of 0 marks that the last read consumed nothing.
        m_range.length = 0;
        return false;
    }
    return true;
}

qint16 ZantoBasePDU::decodeshortFrom(const QByteArray &data)
{
    if (!take(data, 2))
        return 0;
    const qint16 value = qFromBigEndian<qint16>(data.constData() + m_range.location);
    m_range.location += 2;
    m_range.length = 2;
    return value;
}

qint32 ZantoBasePDU::decodeintFrom(const QByteArray &data)
{
    if (!take(data, 4))
        return 0;
    const qint32 value = qFromBigEndian<qint32>(data.constData() + m_range.location);
    m_range.location += 4;
    m_range.length = 4;
    return value;
}

quint8 ZantoBasePDU::decodeByteFrom(const QByteArray &data)
{
    if (!take(data, 1))
        return 0;
    const quint8 value = quint8(data.at(qsizetype(m_range.location)));
    m_range.location += 1;
    m_range.length = 1;
    return value;
}

bool ZantoBasePDU::decodeBytesFrom(const QByteArray &data, char *destination, qsizetype count)
{
    if (count < 0 || !destination) {
        m_decodeFailed = true;
        return false;
    }
    if (!take(data, quint64(count)))
        return false;
    std::memcpy(destination, data.constData() + m_range.location, size_t(count));
    m_range.location += quint64(count);
    m_range.length = quint64(count);
    return true;
}

QByteArray ZantoBasePDU::decodeDataFrom(const QByteArray &data, qint64 count)
{
    if (count < 0) {
        m_decodeFailed = true;
        return {};
    }
    if (!take(data, quint64(count)))
        return {};
    // take already proved that count bytes exist after the cursor, so mid copies exactly those.
    QByteArray out = data.mid(qsizetype(m_range.location), qsizetype(count));
    m_range.location += quint64(count);
    m_range.length = quint64(count);
    return out;
}

QString ZantoBasePDU::decodeStringFrom(const QByteArray &data)
{
    const quint8 n = decodeByteFrom(data);
    if (m_decodeFailed)
        return {};
    // A length byte of 5 followed by only 3 bytes gives empty text and a failed decode.
    return QString::fromUtf8(decodeDataFrom(data, n));
}

bool ZantoBasePDU::isAppCommandAndVersion2(quint32 command, qint16 version) const
{
    return !m_ignoreToUserName && carriesAddressee(command, version);
}

bool ZantoBasePDU::carriesAddressee(quint32 command, qint16 version)
{
    // Version 19 never carries the field. At version 20, commands 1 to 256 and 0x80000000 to
    // 0x80000100 do not, while command 0, command 257 and 0x80000101 do.
    if (version < 20)
        return false;
    if (command >= 1 && command <= 256)
        return false;
    if (command >= 0x80000000u && command <= 0x80000100u)
        return false;
    return true;
}

void ZantoBasePDU::setToUserName(const QString &name)
{
    m_toUserName = stringToData(name);
}

QByteArray ZantoBasePDU::stringToData(const QString &text)
{
    if (text.isNull())
        return {};
    // Characters UTF-8 cannot carry (unpaired surrogates) are dropped.
    QString clean;
    clean.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A high surrogate followed by a low one is a pair and kept whole. A lone half of either
        // kind is dropped, so "a", U+D800, "b" becomes "ab".
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            clean.append(c);
            clean.append(text.at(++i));
        } else if (!c.isSurrogate()) {
            clean.append(c);
        }
    }
    QByteArray bytes = clean.toUtf8();
    // Non-null input always gives non-null bytes, even for "", so encode treats such a name as
    // present.
    if (bytes.isNull())
        bytes = QByteArray("");
    return bytes;
}

qint16 ZantoBasePDU::convertShort(qint16 value)
{
    // Swaps the bytes on little-endian hosts and returns the value unchanged on big-endian ones.
    return qToBigEndian(value);
}

qint32 ZantoBasePDU::convertInt(qint32 value)
{
    return qToBigEndian(value);
}

QString ZantoBasePDU::md5(const QString &text)
{
    // A null string gives a null result rather than the hash of no bytes.
    if (text.isNull())
        return {};
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString ZantoBasePDU::md5(const char *bytes, qsizetype count)
{
    // A null pointer hashes zero bytes, whatever count says.
    const QByteArrayView view(bytes, bytes ? count : 0);
    return QString::fromLatin1(QCryptographicHash::hash(view, QCryptographicHash::Md5).toHex());
}
