/*
 * Small helpers shared by the store managers: a blank-text test, MD5 ids, JSON object round trips
 * and the row offset of a paged query.
 */
#include "Databases/internal/ZantoStoreSupport.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QJsonDocument>

using namespace Qt::Literals::StringLiterals;

namespace ZantoStore {

bool isBlank(const QString &text)
{
    if (text.isEmpty())
        return true;
    for (const QChar c : text) {
        if (!c.isSpace() && c != QChar(0x2006))
            return false;
    }
    return true;
}

QString md5Hex(const QString &text)
{
    QByteArray utf8 = text.toUtf8();
    // Bytes after the first NUL are dropped before hashing, so "ab\0c" hashes the same as "ab".
    const qsizetype nul = utf8.indexOf('\0');
    if (nul >= 0)
        utf8.truncate(nul);
    return QString::fromLatin1(QCryptographicHash::hash(utf8, QCryptographicHash::Md5).toHex());
}

QString idText(const QString &id)
{
    return id.isNull() ? u"(null)"_s : id;
}

std::optional<QJsonObject> parseObject(const QString &json)
{
    if (json.isEmpty())
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    // Valid JSON whose top level is an array or a scalar also answers nullopt.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

QString toJsonText(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

qint64 pageOffset(int pageSize, int pageNum)
{
    // The product wraps in 32 bits: pageSize 100000 at pageNum 30000 gives 3000000000, which reads
    // back as -1294967296.
    return qint32(quint32(pageNum) * quint32(pageSize));
}

} // namespace ZantoStore
