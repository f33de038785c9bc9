#include "Pages/ZantoBridgeBody.h"

#include "Core/ZantoLog.h"
#include "Network/ZantoHttpLogRedactor.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>

using namespace Qt::Literals::StringLiterals;

namespace ZantoBridgeBody {

std::optional<QVariantMap> parse(const QString &bodyText)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bodyText.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object().toVariantMap();
}

QString textValue(const QVariantMap &body, const QString &key)
{
    const QVariant v = body.value(key);
    if (!v.isValid() || v.isNull())
        return QString();
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? u"1"_s : u"0"_s;
    return v.toString();
}

qint64 integerValue(const QVariantMap &body, const QString &key)
{
    const QString text = textValue(body, key).trimmed();
    // The leading integer of the text, 0 without one.
    static const QRegularExpression leading(u"^[+-]?\\d+"_s);
    const QRegularExpressionMatch match = leading.match(text);
    return match.hasMatch() ? match.captured().toLongLong() : 0;
}

bool boolValue(const QVariantMap &body, const QString &key, bool fallback)
{
    const QVariant v = body.value(key);
    if (!v.isValid() || v.isNull())
        return fallback;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int)
        return v.toDouble() != 0;
    const QString t = v.toString().trimmed();
    if (t.isEmpty())
        return false;
    const QChar c = t.at(0).toLower();
    return c == u'y' || c == u't' || (c.isDigit() && c != u'0') || (t.size() > 1 && c == u'0' && t.toDouble() != 0);
}

bool isPlainId(const QString &id)
{
    if (id.isEmpty() || id.size() > kMaxIdLength || id.trimmed().isEmpty() || id == u"." || id == u"..")
        return false;
    for (qsizetype i = 0; i < id.size(); ++i) {
        const QChar c = id.at(i);
        if (c.isHighSurrogate() && i + 1 < id.size() && id.at(i + 1).isLowSurrogate()) {
            if (!QChar::isPrint(QChar::surrogateToUcs4(c, id.at(i + 1))))
                return false;
            ++i;
            continue;
        }
        if (!c.isPrint() || c == u'"' || c == u'\'' || c == u'`' || c == u'\\' || c == u'/')
            return false;
    }
    return true;
}

bool isWebUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == u"http" || scheme == u"https");
}

std::optional<QStringList> imageUrls(const QVariantMap &body, qsizetype max)
{
    const QVariant list = body.value(u"urls"_s);
    if (list.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QStringList urls;
    for (const QVariant &entry : list.toList()) {
        if (urls.size() >= max)
            break;
        const QString address = entry.toString();
        if (!isWebUrl(QUrl(address))) {
            ZLOG_WARN(u"桥接:viewImages 地址已忽略:%1"_s.arg(ZantoHttpLogRedactor::redactText(address)));
            continue;
        }
        urls.append(address);
    }
    return urls;
}

} // namespace ZantoBridgeBody
