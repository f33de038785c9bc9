#pragma once

#include "Engine/ZantoTesvoHeader.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

// Read cursor of a unit being decoded: `location` is the offset of the next
// byte, `length` the width of the last read.
struct ZantoDecodeRange
{
    quint64 location = 0;
    quint64 length = 0;
};

// Base of every unit on the message-server and entry-server sockets: the
// 26-byte big-endian header, the addressee field where the presence rule asks
// for it, and the primitives the unit kinds write and read their bodies with.
//
// Decoding reads bytes from the network: every reader checks the remaining
// data first; a read that would run past the end reads nothing, answers 0 or
// empty and marks the decode as failed, so `decode()` answers false.
class ZantoBasePDU
{
public:
    ZantoBasePDU();
    virtual ~ZantoBasePDU();
    ZantoBasePDU(const ZantoBasePDU &) = default;
    ZantoBasePDU &operator=(const ZantoBasePDU &) = default;

    // The message id: the 16 sequence bytes as 32 lowercase hex digits.
    QString sequence() const;
    static QByteArray createGUID();

    // Appends the header and, where the presence rule holds, the addressee
    // field. Unit kinds append their body after it and call encodeFinish().
    // Answers false when a field cannot be written faithfully (a text over 255
    // bytes); the bytes must not be sent then.
    virtual bool encode(QByteArray &buffer);
    void encodeFinish(QByteArray &buffer) const;

    void appendshort(qint16 value, QByteArray &buffer) const;
    void appendint(qint32 value, QByteArray &buffer) const;
    void appendByte(quint8 value, QByteArray &buffer) const;
    void appendBytes(const char *bytes, qsizetype count, QByteArray &buffer) const;
    void appendData(const QByteArray &data, QByteArray &buffer) const;
    // One length byte, then the UTF-8 bytes. More than 255 bytes cannot be
    // expressed: nothing is appended and the encode fails.
    bool appendString(const QString &text, QByteArray &buffer);
    // The same for raw bytes (fields the kinds keep as bytes).
    bool appendShortBytes(const QByteArray &bytes, QByteArray &buffer);

    // Reads and checks the header and the addressee field of exactly one
    // unit; the body starts at the cursor afterwards.
    virtual bool decode(const QByteArray &data);

    qint16 decodeshortFrom(const QByteArray &data);
    qint32 decodeintFrom(const QByteArray &data);
    quint8 decodeByteFrom(const QByteArray &data);
    bool decodeBytesFrom(const QByteArray &data, char *destination, qsizetype count);
    QByteArray decodeDataFrom(const QByteArray &data, qint64 count);
    QString decodeStringFrom(const QByteArray &data);
    // True once a read ran past the end of its data.
    bool decodeFailed() const { return m_decodeFailed; }

    // Whether a unit of this command and version carries the addressee field
    // (never while ignoreToUserName is set).
    bool isAppCommandAndVersion2(quint32 command, qint16 version) const;
    // The rule itself, for units no object stands for (the stream's framing).
    static bool carriesAddressee(quint32 command, qint16 version);

    QByteArray toUserName() const { return m_toUserName; }
    void setToUserName(const QString &name);

    static QByteArray stringToData(const QString &text);
    static qint16 convertShort(qint16 value);
    static qint32 convertInt(qint32 value);
    static QString md5(const QString &text);
    static QString md5(const char *bytes, qsizetype count);

    quint32 m_Cmd() const { return m_command; }
    void setM_Cmd(quint32 command) { m_command = command; }
    qint16 m_Version() const { return m_version; }
    void setM_Version(qint16 version) { m_version = version; }
    ZantoDecodeRange m_decodeRange() const { return m_range; }
    void setM_decodeRange(ZantoDecodeRange range) { m_range = range; }
    QByteArray m_Sequence() const { return m_sequence; }
    void setM_Sequence(const QByteArray &sequence) { m_sequence = sequence; }
    bool ignoreToUserName() const { return m_ignoreToUserName; }
    void setIgnoreToUserName(bool ignore) { m_ignoreToUserName = ignore; }

protected:
    // Unit kinds answer this at the end of their encode().
    bool encodeSucceeded() const { return !m_encodeFailed; }
    void markEncodeFailed() { m_encodeFailed = true; }
    // Bytes left after the cursor in `data`.
    quint64 remaining(const QByteArray &data) const;

private:
    bool take(const QByteArray &data, quint64 count);

    quint32 m_command = 0;
    qint16 m_version = 20;
    ZantoDecodeRange m_range;
    QByteArray m_sequence;
    QByteArray m_toUserName;
    bool m_ignoreToUserName = false;
    bool m_encodeFailed = false;
    bool m_decodeFailed = false;
};
