#include "Network/ZantoHttpLogRedactor.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

// Longer text shows only its start and its length.
constexpr qsizetype kLongValue = 256;
constexpr qsizetype kShownOfLong = 64;
// Shorter values show nothing but their length: four characters of a short
// secret are too much of it.
constexpr qsizetype kShowTailFrom = 16;

// Key names whose values never show; "webviewHeadParams" holds the host's
// header values for the web pages.
const QStringList &secretKeys()
{
    static const QStringList keys{u"sign"_s,        u"token"_s,     u"upToken"_s,  u"Authorization"_s,
                                  u"accessToken"_s, u"channelId"_s, u"puserId"_s,  u"Set-Cookie"_s,
                                  u"Cookie"_s,      u"password"_s,  u"webviewHeadParams"_s};
    return keys;
}

// "(?:sign|token|...)" of `keys` for the patterns of maskSecrets.
QString alternation(const QStringList &keys)
{
    QStringList escaped;
    for (const QString &key : keys)
        escaped.append(QRegularExpression::escape(key));
    return u"(?:"_s + escaped.join(u'|') + u')';
}

const QString &secretKeyPattern()
{
    static const QString pattern = alternation(secretKeys());
    return pattern;
}

// Values that are JSON text themselves (the signed envelope) are redacted
// inside; any other string is scanned as text.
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
    return ZantoHttpLogRedactor::redactText(value);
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

// A secret value in a text: [start, end), and whether its mask goes in
// quotes (a number in JSON becomes a string).
struct Secret
{
    qsizetype start;
    qsizetype end;
    bool quoted;
};

// Capture 1 of every match of `pattern` in `text`.
void collect(const QString &text, const QRegularExpression &pattern, bool quoted, QList<Secret> &out)
{
    auto it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out.append({m.capturedStart(1), m.capturedEnd(1), quoted});
    }
}

// The values after a quoted secret key in text that may be broken JSON:
// every place where such a key is followed by a string is found on its own
// (the look-ahead matches overlap), and the value runs to the next
// unescaped quote or to the end of the text.
void collectQuoted(const QString &text, QList<Secret> &out)
{
    const auto ci = QRegularExpression::CaseInsensitiveOption;
    static const QRegularExpression quotedKey(uR"re((?="%1"\s*:\s*"))re"_s.arg(secretKeyPattern()), ci);
    static const QRegularExpression keyPrefix(uR"re("%1"\s*:\s*")re"_s.arg(secretKeyPattern()), ci);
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
        out.append({start, qMin(end, text.size()), false});
    }
}

} // namespace

bool ZantoHttpLogRedactor::isSecretKey(const QString &key)
{
    return secretKeys().contains(key, Qt::CaseInsensitive);
}

QString ZantoHttpLogRedactor::mask(const QString &value)
{
    const qsizetype n = value.size();
    if (n < kShowTailFrom)
        return u"***(%1)"_s.arg(n);
    const qsizetype tail = value.at(n - 4).isLowSurrogate() ? 3 : 4; // never half a pair
    return u"…"_s + value.right(tail) + u"(%1)"_s.arg(n);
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
    // Only what the line shows is scanned, never all of a picture's data.
    if (text.size() <= kLongValue)
        return maskSecrets(text);
    return maskSecrets(text.left(kShownOfLong)) + u"…(%1 chars)"_s.arg(text.size());
}

QString ZantoHttpLogRedactor::maskSecrets(const QString &text)
{
    // Every pattern below needs one of these; most values (names, message
    // text) have none, and an answer holds thousands of them.
    if (!text.contains(u'=') && !text.contains(u':') && !text.contains(u"bearer"_s, Qt::CaseInsensitive)
        && !text.contains(u"basic"_s, Qt::CaseInsensitive))
        return text;
    const QString &keys = secretKeyPattern();
    // A name stands alone: "x-token", "tokens" and "design" are no secret keys.
    static const QString before = uR"re((?<![A-Za-z0-9_-]))re"_s;
    const auto ci = QRegularExpression::CaseInsensitiveOption;
    // "key": 123 in JSON.
    static const QRegularExpression number(uR"re("%1"\s*:\s*(-?[0-9][0-9.eE+-]*))re"_s.arg(keys), ci);
    // Header lines whose whole value is the secret: a scheme and its
    // credentials, a list of cookies.
    static const QString headerKeys = alternation({u"Authorization"_s, u"Set-Cookie"_s, u"Cookie"_s});
    static const QRegularExpression headerLine(before + uR"re(%1[ \t]*:[ \t]*([^\r\n"]+))re"_s.arg(headerKeys), ci);
    // key=value (URL query, form) and key: value, the value optionally quoted.
    static const QRegularExpression pair(before + uR"re(%1[ \t]*[=:][ \t]*"?([^\s&;,"'<>#]+))re"_s.arg(keys), ci);
    // Credentials after their scheme anywhere in the text.
    static const QRegularExpression credentials(before + uR"re((?:Bearer|Basic)[ \t]+([A-Za-z0-9._~+/=-]{8,}))re"_s,
                                                ci);
    // The password of scheme://user:password@host.
    static const QRegularExpression urlPassword(uR"re([A-Za-z][A-Za-z0-9+.-]*://[^/\s:@]*:([^/\s@]+)@)re"_s);

    QList<Secret> secrets;
    collectQuoted(text, secrets);
    collect(text, number, true, secrets);
    collect(text, headerLine, false, secrets);
    collect(text, pair, false, secrets);
    collect(text, credentials, false, secrets);
    collect(text, urlPassword, false, secrets);
    if (secrets.isEmpty())
        return text;

    // Overlapping values are masked as one.
    std::sort(secrets.begin(), secrets.end(), [](const Secret &a, const Secret &b) { return a.start < b.start; });
    QList<Secret> merged{secrets.first()};
    for (const Secret &s : std::as_const(secrets)) {
        if (s.start <= merged.last().end)
            merged.last().end = qMax(merged.last().end, s.end);
        else
            merged.append(s);
    }
    QString out;
    qsizetype last = 0;
    for (const Secret &s : std::as_const(merged)) {
        out += QStringView(text).sliced(last, s.start - last);
        const QString masked = mask(text.mid(s.start, s.end - s.start));
        out += s.quoted ? u'"' + masked + u'"' : masked;
        last = s.end;
    }
    out += QStringView(text).sliced(last);
    return out;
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
