/*
 * Encodes and decodes the JSON body that follows the common header, and reads typed values out of
 * it. The body is kept twice: as the raw bytes that go on the wire, and as a parsed object cached
 * on first read. Each setter, and each successful decode of a non-empty body, replaces the bytes
 * and clears or refills the cache so the two agree. textValue and integerValue go through
 * getParamDict, so a body that does not parse reads as empty text and 0 for every key.
 */
#include "Engine/ZantoBaseJsonPDU.h"

#include "Core/ZantoLog.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonValue>

#include <cmath>
#include <limits>

using namespace Qt::Literals::StringLiterals;

ZantoBaseJsonPDU::ZantoBaseJsonPDU() = default;

bool ZantoBaseJsonPDU::encode(QByteArray &buffer)
{
    // The header must go first, because encodeFinish below overwrites the first four bytes of the
    // buffer with its total size.
    if (!ZantoBasePDU::encode(buffer))
        return false;
    if (!m_jsonData.isEmpty()) {
        appendint(qint32(m_jsonData.size()), buffer);
        appendData(m_jsonData, buffer);
    } else {
        appendint(0, buffer);
    }
    // Runs after the body so the size covers everything. For example, a 26-byte header with no
    // addressee field, 4 length bytes and 10 JSON bytes give 40.
    encodeFinish(buffer);
    return encodeSucceeded();
}

bool ZantoBaseJsonPDU::decode(const QByteArray &data)
{
    if (!ZantoBasePDU::decode(data))
        return false;
    const qint32 n = decodeintFrom(data);
    // A negative length is refused here; a length claiming more bytes than remain fails inside
    // decodeDataFrom below.
    if (decodeFailed() || n < 0)
        return false;
    if (n >= 1) {
        QByteArray json = decodeDataFrom(data, n);
        if (decodeFailed())
            return false;
        m_jsonData = json;
        // Drops the object parsed from an earlier body so getParamDict parses the new text.
        m_jsonDict.reset();
    }
    return true;
}

void ZantoBaseJsonPDU::setParamdict(const QJsonObject &dict)
{
    // Stores both forms at once, so reading the object back needs no parse.
    m_jsonData = QJsonDocument(dict).toJson(QJsonDocument::Compact);
    m_jsonDict = dict;
}

void ZantoBaseJsonPDU::setParamdict(const QVariantMap &dict)
{
    setParamdict(QJsonObject::fromVariantMap(dict));
}

void ZantoBaseJsonPDU::setParamJson(const QByteArray &json)
{
    m_jsonData = json;
    m_jsonDict.reset();
}

std::optional<QJsonObject> ZantoBaseJsonPDU::getParamDict()
{
    if (m_jsonDict)
        return m_jsonDict;
    if (m_jsonData.isEmpty()) {
        m_jsonDict = QJsonObject();
        return m_jsonDict;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(m_jsonData, &error);
    // Valid JSON that is an array or a scalar is refused too, since the readers look keys up in an
    // object.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        const QString reason = error.error != QJsonParseError::NoError
            ? error.errorString() : u"not a JSON object"_s;
        ZLOG_DEBUG(u"JSON字符串转成对象出错，原因：%1"_s.arg(reason));
        // Nothing is cached on failure, so each later call parses and logs again.
        return std::nullopt;
    }
    m_jsonDict = doc.object();
    return m_jsonDict;
}

QString ZantoBaseJsonPDU::textValue(const QString &key)
{
    const std::optional<QJsonObject> dict = getParamDict();
    if (!dict)
        return {};
    const QJsonValue value = dict->value(key);
    if (value.isString())
        return value.toString();
    if (value.isDouble()) {
        const double d = value.toDouble();
        // Whole numbers below 2^53 in size, where every integer is exact in a double, print
        // without a fraction. So 12.0 gives "12", 1.5 gives "1.5", and 1e16 takes the general form
        // "1e+16".
        if (std::trunc(d) == d && std::fabs(d) < 9.007199254740992e15)
            return QString::number(qint64(d));
        return QString::number(d);
    }
    return {};
}

qint64 ZantoBaseJsonPDU::integerValue(const QString &key)
{
    const std::optional<QJsonObject> dict = getParamDict();
    if (!dict)
        return 0;
    const QJsonValue value = dict->value(key);
    if (value.isDouble()) {
        // Integral values come back exactly; a floating-point number counts by
        // its integer part.
        const qint64 exact = value.toInteger(std::numeric_limits<qint64>::min());
        if (exact != std::numeric_limits<qint64>::min())
            return exact;
        const double d = value.toDouble();
        // Doubles beyond about ±9.2e18 do not fit qint64, so they read as 0, as do NaN and
        // infinity. Others truncate toward zero: 2.7 reads 2 and -2.7 reads -2.
        if (!std::isfinite(d) || std::fabs(d) >= 9.2e18)
            return 0;
        return qint64(d);
    }
    if (value.isString()) {
        // Leading number of the text, as a lenient reader of text ids would.
        const QString text = value.toString().trimmed();
        qsizetype end = 0;
        if (end < text.size() && (text.at(end) == u'-' || text.at(end) == u'+'))
            ++end;
        while (end < text.size() && text.at(end).isDigit() && text.at(end).unicode() < 128)
            ++end;
        bool ok = false;
        // " 42abc" reads 42. "abc" or a lone "-" leaves nothing to convert and reads 0, as does a
        // digit run too long for qint64. Non-ASCII digits end the run.
        const qint64 number = text.left(end).toLongLong(&ok);
        return ok ? number : 0;
    }
    if (value.isBool())
        return value.toBool() ? 1 : 0;
    return 0;
}
