#include "Network/internal/ZantoHttpLogRedactor.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>

#include <functional>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qsizetype kLongValue = 256;

// Key names whose values never show; "webviewHeadParams" holds the host's
// header values for the web pages.
const QStringList &secretKeys()
{
    static const QStringList keys{u"sign"_s,      u"token"_s,   u"upToken"_s,          u"Authorization"_s,
                                  u"accessToken"_s, u"channelId"_s, u"puserId"_s, u"webviewHeadParams"_s};
    return keys;
}

// "(?:sign|token|...)" for the patterns of redactText.
QString secretKeyAlternation()
{
    QStringList escaped;
    for (const QString &key : secretKeys())
        escaped.append(QRegularExpression::escape(key));
    return u"(?:"_s + escaped.join(u'|') + u')';
}

// Values that are JSON text themselves (the signed envelope) are redacted
// inside.
QString redactString(const QString &value)
{
    const QString t = value.trimmed();
    if (t.startsWith(u'{') || t.startsWith(u'[')) {
        QJsonParseError pe;
        const QJsonDocument doc = QJsonDocument::fromJson(t.toUtf8(), &pe);
        if (pe.error == QJsonParseError::NoError && !doc.isNull()) {
            const QJsonValue inner = doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
            return ZantoHttpLogRedactor::describe(ZantoHttpLogRedactor::redactJson(inner));
        }
    }
    return ZantoHttpLogRedactor::shorten(value);
}

// Everything under a secret key: every value masked, whatever its type and
// depth; the names of nested keys stay.
QJsonValue maskAll(const QJsonValue &value)
{
    if (value.isObject()) {
        QJsonObject o = value.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            *it = maskAll(it.value());
        return o;
    }
    if (value.isArray()) {
        QJsonArray a = value.toArray();
        for (auto it = a.begin(); it != a.end(); ++it)
            *it = maskAll(*it);
        return a;
    }
    if (value.isNull() || value.isUndefined())
        return value;
    return ZantoHttpLogRedactor::mask(value.toVariant().toString());
}

// `text` with capture `group` of every match of `pattern` replaced.
QString maskCaptured(const QString &text, const QRegularExpression &pattern, int group,
                     const std::function<QString(const QString &)> &replace)
{
    QString out;
    qsizetype last = 0;
    auto it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(last, m.capturedStart(group) - last);
        out += replace(m.captured(group));
        last = m.capturedEnd(group);
    }
    out += QStringView(text).mid(last);
    return out;
}

} // namespace

bool ZantoHttpLogRedactor::isSecretKey(const QString &key)
{
    return secretKeys().contains(key, Qt::CaseInsensitive);
}

QString ZantoHttpLogRedactor::mask(const QString &value)
{
    const qsizetype n = value.size();
    if (n <= 12) // too short to show both ends without giving most of it away
        return u"***(%1)"_s.arg(n);
    return value.left(4) + u"…"_s + value.right(4) + u"(%1)"_s.arg(n);
}

QString ZantoHttpLogRedactor::shorten(const QString &value)
{
    if (value.size() <= kLongValue)
        return value;
    return value.left(64) + u"…(%1 chars)"_s.arg(value.size());
}

QVariantMap ZantoHttpLogRedactor::redactMap(const QVariantMap &map)
{
    QVariantMap out;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const QVariant &v = it.value();
        if (isSecretKey(it.key())) {
            out.insert(it.key(), maskAll(QJsonValue::fromVariant(v)).toVariant());
        } else if (v.typeId() == QMetaType::QVariantMap) {
            out.insert(it.key(), redactMap(v.toMap()));
        } else if (v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList) {
            out.insert(it.key(), redactJson(QJsonValue::fromVariant(v)).toVariant());
        } else if (v.typeId() == QMetaType::QString) {
            out.insert(it.key(), redactString(v.toString()));
        } else {
            out.insert(it.key(), v);
        }
    }
    return out;
}

QVariantMap ZantoHttpLogRedactor::redactHeaders(const QVariantMap &headers)
{
    QVariantMap out;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        out.insert(it.key(), mask(it.value().toString()));
    return out;
}

QJsonValue ZantoHttpLogRedactor::redactJson(const QJsonValue &value)
{
    if (value.isObject()) {
        QJsonObject o = value.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            if (isSecretKey(it.key()))
                *it = maskAll(it.value());
            else
                *it = redactJson(it.value());
        }
        return o;
    }
    if (value.isArray()) {
        QJsonArray a = value.toArray();
        for (auto it = a.begin(); it != a.end(); ++it)
            *it = redactJson(*it);
        return a;
    }
    if (value.isString())
        return redactString(value.toString());
    return value;
}

QString ZantoHttpLogRedactor::redactText(const QString &text)
{
    // The text may be broken JSON (an answer that did not parse): every place
    // where a secret key (in any case) is followed by a string is found on
    // its own (the look-ahead matches overlap), and the value runs to the
    // next unescaped quote or to the end of the text. Overlapping values are
    // masked as one. Numbers after a secret key are masked too.
    static const QString keys = secretKeyAlternation();
    const auto ci = QRegularExpression::CaseInsensitiveOption;
    static const QRegularExpression quotedKey(uR"re((?="%1"\s*:\s*"))re"_s.arg(keys), ci);
    static const QRegularExpression keyPrefix(uR"re("%1"\s*:\s*")re"_s.arg(keys), ci);
    static const QRegularExpression number(uR"re("%1"\s*:\s*(-?[0-9][0-9.eE+-]*))re"_s.arg(keys), ci);
    static const QRegularExpression form(uR"re((^|[&?\s])(%1)=([^&\s]*))re"_s.arg(keys), ci);
    QList<std::pair<qsizetype, qsizetype>> ranges; // [start, end) of secret values
    auto it = quotedKey.globalMatch(text);
    while (it.hasNext()) {
        const qsizetype at = it.next().capturedStart();
        const QRegularExpressionMatch key =
            keyPrefix.match(text, at, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
        if (!key.hasMatch())
            continue;
        const qsizetype start = key.capturedEnd();
        qsizetype end = start;
        while (end < text.size() && text.at(end) != u'"')
            end += text.at(end) == u'\\' ? 2 : 1;
        end = qMin(end, text.size());
        if (!ranges.isEmpty() && start <= ranges.last().second)
            ranges.last().second = qMax(ranges.last().second, end);
        else
            ranges.append({start, end});
    }
    QString out;
    qsizetype last = 0;
    for (const auto &[start, end] : ranges) {
        out += QStringView(text).mid(last, start - last);
        out += mask(text.mid(start, end - start));
        last = end;
    }
    out += QStringView(text).mid(last);

    // A number becomes the quoted text of its mask.
    out = maskCaptured(out, number, 1, [](const QString &n) { return u'"' + mask(n) + u'"'; });
    const QString result = maskCaptured(out, form, 3, [](const QString &v) { return mask(v); });
    return shorten(result);
}

QString ZantoHttpLogRedactor::describe(const QVariantMap &map)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(redactMap(map))).toJson(QJsonDocument::Compact));
}

QString ZantoHttpLogRedactor::describe(const QJsonValue &value)
{
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    return value.toVariant().toString();
}
