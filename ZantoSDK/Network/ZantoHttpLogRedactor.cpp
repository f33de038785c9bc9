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

// What a key name says about its value.
enum class KeyKind {
    Plain,
    Secret,
    // Secret only as a string: "channelId" holds the push binding's device
    // token there, while a channel's own id is a number.
    SecretString,
    // "sign" (and "bearer") as a key of its own: secret in a query, a pair
    // or JSON, but in "key: value" text only when the value looks like a
    // token ("sign: here" is prose).
    SecretWhenTokenShaped,
    // "code": the OAuth authorisation code when its value looks random
    // ("SplxlOBeZQQYbYS6WxSbIA"); a status or channel code ("200", "5",
    // "ERR_TIMEOUT") stays.
    SecretWhenRandom,
    // A plural ("tokens", "max_tokens", "sessions"): a small whole number
    // under it is a count ("tokens=3"), anything else is masked.
    SecretUnlessCount,
    // "sid": a session id as a URL's query parameter ("?sid=..."); in prose
    // ("sid=abc") too short a word to tell.
    SecretInQuery,
};

// Words that make any key name secret, with whatever stands before or after
// them ("access_token", "X-Auth-Token", "userPassword", "apiKey").
const QStringList &secretWords()
{
    static const QStringList words{u"token"_s,   u"secret"_s,  u"password"_s,   u"passwd"_s,
                                   u"pwd"_s,     u"credential"_s, u"session"_s, u"ticket"_s,
                                   u"cookie"_s,  u"signature"_s,  u"apikey"_s,
                                   u"jwt"_s,     u"assertion"_s, u"sessid"_s};
    return words;
}

// Words whose values are typed by people and may hold any character: a
// value under them runs to the next blank or "&", not to the first symbol.
bool typedSecretKey(const QString &key)
{
    const QString flat = key.toLower();
    return flat.contains(u"password"_s) || flat.contains(u"passwd"_s) || flat.contains(u"pwd"_s);
}

// A count rather than a secret: a whole number of at most six digits.
bool isCount(QStringView value)
{
    static const QRegularExpression count(uR"re(\A[0-9]{1,6}\z)re"_s);
    return count.match(value).hasMatch();
}

// The words of a key name: split at separators, lower-to-upper case changes
// and digits ("X-Api-Key" -> x api key, "sigV4" -> sig v 4).
QStringList keyWords(const QString &key)
{
    QStringList words;
    QString word;
    QChar previous;
    for (const QChar c : key) {
        const bool boundary = !c.isLetterOrNumber() || (c.isUpper() && previous.isLower())
            || (c.isDigit() != previous.isDigit() && !word.isEmpty());
        if (boundary && !word.isEmpty()) {
            words.append(word.toLower());
            word.clear();
        }
        if (c.isLetterOrNumber())
            word += c;
        previous = c;
    }
    if (!word.isEmpty())
        words.append(word.toLower());
    return words;
}

// A key as its writer meant it: "\u005f" escapes (at any level of JSON in
// JSON) and percent-encoding ("access%5Ftoken", also encoded twice) undone,
// so that an escaped name is tested like a plain one.
QString decodedKey(const QString &key)
{
    if (!key.contains(u'%') && !key.contains(u'\\'))
        return key;
    static const QRegularExpression unicodeEscape(uR"re(\\+u([0-9A-Fa-f]{4}))re"_s);
    QString out;
    qsizetype last = 0;
    for (auto it = unicodeEscape.globalMatch(key); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(key).sliced(last, m.capturedStart() - last);
        out += QChar(char16_t(m.capturedView(1).toUShort(nullptr, 16)));
        last = m.capturedEnd();
    }
    out += QStringView(key).sliced(last);
    for (int round = 0; round < 3 && out.contains(u'%'); ++round) {
        const QString once = QString::fromUtf8(QByteArray::fromPercentEncoding(out.toUtf8()));
        if (once == out)
            break;
        out = once;
    }
    return out;
}

KeyKind keyKind(const QString &rawKey)
{
    if (rawKey.isEmpty() || rawKey.size() > 200)
        return KeyKind::Plain;
    const QString key = decodedKey(rawKey);
    if (key.isEmpty() || key.size() > 64)
        return KeyKind::Plain;
    const QString lower = key.toLower();
    if (lower == u"sign"_s || lower == u"bearer"_s)
        return KeyKind::SecretWhenTokenShaped;
    if (lower == u"code"_s)
        return KeyKind::SecretWhenRandom;
    if (lower == u"channelid"_s)
        return KeyKind::SecretString;
    // The push device token, and the host's header values for the web pages.
    if (lower == u"puserid"_s || lower == u"webviewheadparams"_s)
        return KeyKind::Secret;
    const QStringList words = keyWords(key);
    const QString flat = words.join(QString());
    for (const QString &word : secretWords()) {
        if (flat.endsWith(word + u's'))
            return KeyKind::SecretUnlessCount;
        if (flat.contains(word))
            return KeyKind::Secret;
    }
    // "auth" in "Authorization", "authKey", "oauth", not in "author" or
    // "authority".
    static const QRegularExpression auth(uR"re(auth(?!or(?!i[sz])))re"_s);
    if (auth.match(flat).hasMatch())
        return KeyKind::Secret;
    // "sig" only as a word of its own ("sig", "X-Sig"), never in "signal".
    if (words.contains(u"sig"_s))
        return KeyKind::Secret;
    // "sid" likewise, never in "side" or "sId".
    if (words.contains(u"sid"_s))
        return KeyKind::SecretInQuery;
    return KeyKind::Plain;
}

// A credential rather than a word: long enough, of token characters, with a
// digit, a symbol of base64, or both cases ("dXNlcjpwYXNz", not "question").
bool tokenShaped(QStringView value)
{
    static const QRegularExpression token(uR"re(\A[A-Za-z0-9._~+/=-]{8,}\z)re"_s);
    if (!token.match(value).hasMatch())
        return false;
    bool digit = false, symbol = false, upper = false, lower = false;
    for (const QChar c : value) {
        digit |= c.isDigit();
        symbol |= c == u'+' || c == u'/' || c == u'=' || c == u'_' || c == u'-' || c == u'.' || c == u'~';
        upper |= c.isUpper();
        lower |= c.isLower();
    }
    return digit || symbol || (upper && lower);
}

// Random rather than a word or a status: long enough, of token
// characters, with letters and digits or both cases.
bool randomShaped(QStringView value)
{
    static const QRegularExpression token(uR"re(\A[A-Za-z0-9._~+/=-]{8,}\z)re"_s);
    if (!token.match(value).hasMatch())
        return false;
    bool digit = false, letter = false, upper = false, lower = false;
    for (const QChar c : value) {
        digit |= c.isDigit();
        letter |= c.isLetter();
        upper |= c.isUpper();
        lower |= c.isLower();
    }
    return (digit && letter) || (upper && lower && value.size() >= 16);
}

bool isNumber(QStringView value)
{
    static const QRegularExpression number(uR"re(\A-?[0-9][0-9.eE+-]*\z)re"_s);
    return number.match(value).hasMatch();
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

// Whether the value under `key` in a parsed answer or a dictionary is
// masked.
bool secretValue(const QString &key, const QJsonValue &value)
{
    switch (keyKind(key)) {
    case KeyKind::Plain:
    case KeyKind::SecretInQuery:
        return false;
    case KeyKind::SecretString:
        return value.isString();
    case KeyKind::SecretWhenRandom:
        return value.isString() && randomShaped(value.toString());
    case KeyKind::SecretUnlessCount:
        return !isCount(value.toVariant().toString());
    case KeyKind::Secret:
    case KeyKind::SecretWhenTokenShaped:
        return true;
    }
    return true;
}

// A secret value in a text: [start, end), and what its mask is wrapped in
// (a number in JSON becomes a string).
struct Secret
{
    qsizetype start;
    qsizetype end;
    QString wrap;
};

// The end of the bracketed value that starts at `at` ('{' or '['): its
// matching bracket, brackets inside strings not counted; the end of the
// text when it is cut short.
qsizetype bracketEnd(const QString &text, qsizetype at)
{
    int depth = 0;
    bool inString = false;
    for (qsizetype i = at; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\\') {
            ++i;
            continue;
        }
        if (c == u'"')
            inString = !inString;
        if (inString)
            continue;
        if (c == u'{' || c == u'[')
            ++depth;
        else if ((c == u'}' || c == u']') && --depth == 0)
            return i + 1;
    }
    return text.size();
}

// Values after quoted keys: JSON ("key": ...), JSON escaped inside a
// string (\"key\": \"...\"), maps printed with single quotes ('key': ...),
// in text that may be cut short. Strings, numbers and whole nested values
// of a secret key are masked; null stays.
void collectQuoted(const QString &text, QList<Secret> &out)
{
    // A key may hold "\\u" escapes ("\\u0074oken"), decoded before the test.
    static const QRegularExpression quotedKey(
        uR"re((\\*)(["'])((?:[^"'\\\r\n]|\\+u[0-9A-Fa-f]{4}){1,64})\1\2\s*:\s*)re"_s);
    auto it = quotedKey.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const KeyKind kind = keyKind(m.captured(3));
        if (kind == KeyKind::Plain || kind == KeyKind::SecretInQuery)
            continue;
        const QString quote = m.captured(1) + m.captured(2); // how strings are quoted at this level
        const qsizetype at = m.capturedEnd();
        if (QStringView(text).sliced(at).startsWith(quote)) {
            const qsizetype start = at + quote.size();
            qsizetype end = start;
            if (m.captured(1).isEmpty()) {
                while (end < text.size() && text.at(end) != m.captured(2).at(0))
                    end += text.at(end) == u'\\' ? 2 : 1;
            } else {
                end = text.indexOf(quote, start);
                if (end < 0)
                    end = text.size();
            }
            end = qMin(end, text.size());
            const QStringView value = QStringView(text).sliced(start, end - start);
            if ((kind != KeyKind::SecretWhenRandom || randomShaped(value))
                && (kind != KeyKind::SecretUnlessCount || !isCount(value)))
                out.append({start, end, QString()});
            continue;
        }
        if (kind == KeyKind::SecretString || kind == KeyKind::SecretWhenRandom)
            continue;
        if (at < text.size() && (text.at(at) == u'{' || text.at(at) == u'[')) {
            out.append({at, bracketEnd(text, at), quote});
            continue;
        }
        static const QRegularExpression scalar(uR"re(-?[0-9][0-9.eE+-]*|true|false)re"_s);
        const QRegularExpressionMatch value =
            scalar.match(text, at, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
        if (value.hasMatch() && (kind != KeyKind::SecretUnlessCount || !isCount(value.capturedView())))
            out.append({at, value.capturedEnd(), quote});
    }
}

// key=value (URL query, form) and key: value, the value optionally quoted;
// a header line whose value is a scheme and credentials, or a list of
// cookies, is masked to its end.
void collectPairs(const QString &text, QList<Secret> &out)
{
    // A key name stands alone: it starts after no name character. Only the
    // key and its sign are taken, so that a key inside the value before it
    // ("https://h/x?token=...") is found too.
    // A name character may be percent-encoded ("access%5Ftoken"), and in an
    // encoded address inside a value ("redirect=https%3A%2F%2Fh%3Ftoken%3D...")
    // so are the delimiters around the pair.
    static const QRegularExpression pair(
        uR"re((?:(?<![A-Za-z0-9_.\-])|(?<=%3[Ff]|%26|%3[Dd]|%2[Ff]|%20|%22|%3[Bb]|%2[Cc]))((?:[A-Za-z_]|%ENC)(?:[A-Za-z0-9_.\-]|%ENC){0,63})[ \t]*([=:]|%3[Dd]|%3[Aa])[ \t]*)re"_s
            .replace(u"%ENC"_s, uR"re(%(?:2[DdEe]|3[0-9]|[46][1-9A-Fa-f]|[57][0-9Aa]|5[Ff]))re"_s));
    static const QRegularExpression valuePattern(uR"re(("?)([^\s&;,"'<>#]+))re"_s);
    static const QRegularExpression encodedValuePattern(uR"re(()((?:(?!%26|%23|%22|%20|%2[Cc]|%3[Bb])[^\s&;,"'<>#])+))re"_s);
    static const QRegularExpression wholeLine(uR"re([^\r\n"]+)re"_s);
    // A typed password: quoted, to its closing quote; else to the next
    // blank or "&" (or the end of an escaped string), whatever it holds.
    static const QRegularExpression typedValuePattern(uR"re(()("[^"\r\n]*"|'[^'\r\n]*'|[^\s&"\\]+))re"_s);
    auto it = pair.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const bool encoded = m.captured(2).size() > 1;
        const QRegularExpressionMatch v = (encoded ? encodedValuePattern : valuePattern)
                                              .match(text, m.capturedEnd(), QRegularExpression::NormalMatch,
                                                     QRegularExpression::AnchorAtOffsetMatchOption);
        if (!v.hasMatch())
            continue;
        const QString key = decodedKey(m.captured(1));
        const KeyKind kind = keyKind(key);
        if (kind != KeyKind::Plain && !encoded && typedSecretKey(key)) {
            const QRegularExpressionMatch typed = typedValuePattern.match(
                text, m.capturedEnd(), QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
            if (typed.hasMatch()) {
                const bool quoted = typed.capturedLength(2) >= 2
                    && (typed.captured(2).front() == u'"' || typed.captured(2).front() == u'\'');
                const qsizetype start = typed.capturedStart(2) + (quoted ? 1 : 0);
                const qsizetype end = typed.capturedEnd(2) - (quoted ? 1 : 0);
                if (end > start)
                    out.append({start, end, QString()});
                continue;
            }
        }
        const QStringView value = v.capturedView(2);
        const bool colon = m.captured(2) == u":"_s || m.captured(2).endsWith(u'a', Qt::CaseInsensitive);
        switch (kind) {
        case KeyKind::Plain:
            continue;
        case KeyKind::SecretString:
            if (isNumber(value))
                continue;
            break;
        case KeyKind::SecretWhenRandom:
            if (!randomShaped(value))
                continue;
            break;
        case KeyKind::SecretUnlessCount:
            if (isCount(value))
                continue;
            break;
        case KeyKind::SecretInQuery: {
            const QStringView before = QStringView(text).first(m.capturedStart(1));
            if (!before.endsWith(u'?') && !before.endsWith(u'&') && !before.endsWith(u"%3F"_s, Qt::CaseInsensitive)
                && !before.endsWith(u"%26"_s))
                continue;
            break;
        }
        case KeyKind::SecretWhenTokenShaped:
            if (colon && !tokenShaped(value))
                continue;
            break;
        case KeyKind::Secret:
            break;
        }
        const QString lower = key.toLower();
        const bool headerValue = colon && v.captured(1).isEmpty()
            && (lower.endsWith(u"authorization"_s) || lower == u"cookie"_s || lower == u"set-cookie"_s);
        if (headerValue) {
            const QRegularExpressionMatch line = wholeLine.match(text, v.capturedStart(2));
            out.append({v.capturedStart(2), line.capturedEnd(), QString()});
            continue;
        }
        out.append({v.capturedStart(2), v.capturedEnd(2), QString()});
    }
}

// Credentials after their scheme anywhere in the text, however the scheme is
// joined to them ("Bearer abc", "Bearer:abc", "bearer=abc", "Bearer%20abc",
// "Bearer+abc"). A plain word after it is prose: "standard bearer position",
// "basic question" (base64 of "user:password" is no plain word).
void collectCredentials(const QString &text, QList<Secret> &out)
{
    static const QRegularExpression credentials(
        uR"re((?<![A-Za-z0-9_-])(Bearer|Basic)(?:[ \t]*[:=][ \t]*|[ \t]+|%20|\+)(\\*")?([A-Za-z0-9._~+/=-]{8,}))re"_s,
        QRegularExpression::CaseInsensitiveOption);
    for (auto it = credentials.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QStringView value = m.capturedView(3);
        const bool bearer = m.captured(1).compare(u"bearer"_s, Qt::CaseInsensitive) == 0;
        // A bearer token may be any long run of token characters.
        if (tokenShaped(value) || (bearer && value.size() >= kShowTailFrom))
            out.append({m.capturedStart(3), m.capturedEnd(3), QString()});
    }
}

// The secrets of a Digest credential or challenge ("Digest username=\"li\",
// nonce=\"...\", response=\"...\""): response, nonce, cnonce and opaque,
// quoted or not, also inside escaped JSON.
void collectDigest(const QString &text, QList<Secret> &out)
{
    static const QRegularExpression scheme(uR"re((?<![A-Za-z0-9_-])Digest[ \t]+)re"_s,
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression param(
        uR"re(\G[ \t]*,?[ \t]*([A-Za-z][A-Za-z0-9_*-]*)[ \t]*=[ \t]*(?:(\\*")((?:(?!\2).)*)\2|([^,\s"\\]*)))re"_s);
    for (auto it = scheme.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        qsizetype at = m.capturedEnd();
        for (;;) {
            const QRegularExpressionMatch p = param.match(text, at);
            if (!p.hasMatch() || p.capturedEnd() == at)
                break;
            const QString name = p.captured(1).toLower();
            if (name == u"response"_s || name == u"nonce"_s || name == u"cnonce"_s || name == u"opaque"_s) {
                const int group = p.capturedStart(3) >= 0 && !p.captured(2).isEmpty() ? 3 : 4;
                if (p.capturedLength(group) > 0)
                    out.append({p.capturedStart(group), p.capturedEnd(group), QString()});
            }
            at = p.capturedEnd();
        }
    }
}

// Narrows [begin, end) past the blanks and escaped line breaks ("\\n")
// at both ends, so that a mask keeps the lines around it.
void trimBreaks(const QString &text, qsizetype &begin, qsizetype &end)
{
    const auto escapedBreakAt = [&text](qsizetype at) {
        return at + 1 < text.size() && text.at(at) == u'\\' && (text.at(at + 1) == u'n' || text.at(at + 1) == u'r');
    };
    for (;;) {
        if (begin < end && text.at(begin).isSpace())
            ++begin;
        else if (begin + 1 < end && escapedBreakAt(begin))
            begin += 2;
        else
            break;
    }
    for (;;) {
        if (end > begin && text.at(end - 1).isSpace())
            --end;
        else if (end - 2 >= begin && escapedBreakAt(end - 2))
            end -= 2;
        else
            break;
    }
}

// Secrets known by their shape wherever they stand: a JSON web token (also
// one cut short after its payload) and the body of a PEM block (a private
// key; a block cut short is masked to the end of the text).
void collectByShape(const QString &text, QList<Secret> &out)
{
    static const QRegularExpression jwt(
        uR"re((?<![A-Za-z0-9_-])eyJ[A-Za-z0-9_-]{5,}\.[A-Za-z0-9_-]{4,}(?:\.[A-Za-z0-9_-]*)?)re"_s);
    for (auto it = jwt.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out.append({m.capturedStart(), m.capturedEnd(), QString()});
    }
    static const QRegularExpression pemBegin(uR"re(-----BEGIN [A-Z0-9 ]{1,64}-----)re"_s);
    for (auto it = pemBegin.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const qsizetype start = m.capturedEnd();
        qsizetype begin = start;
        qsizetype end = text.indexOf(u"-----END"_s, start);
        if (end < 0)
            end = text.size();
        trimBreaks(text, begin, end);
        if (end > begin)
            out.append({begin, end, QString()});
    }
}

// A multipart form field whose name is secret (name="token",
// name="password"): its body, from the blank line after its headers to the
// next boundary. Line breaks may be real or escaped ("\\r\\n" in JSON).
void collectMultipart(const QString &text, QList<Secret> &out)
{
    if (!text.contains(u"name="_s, Qt::CaseInsensitive))
        return;
    static const QRegularExpression field(
        uR"re((?<![A-Za-z0-9_-])name=(\\*)"([^"\\\r\n]{1,64})\1"(?:[^\r\n\\]|\\+")*(?:(?:\r?\n|\\r\\n|\\n)(?:[^\r\n\\]|\\+")+)*?(?:\r?\n|\\r\\n|\\n)(?:\r?\n|\\r\\n|\\n))re"_s,
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression boundary(uR"re((?:\r?\n|\\r\\n|\\n)--)re"_s);
    for (auto it = field.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (keyKind(m.captured(2)) == KeyKind::Plain)
            continue;
        const qsizetype start = m.capturedEnd();
        const QRegularExpressionMatch next = boundary.match(text, start);
        const qsizetype end = next.hasMatch() ? next.capturedStart() : text.size();
        if (end > start)
            out.append({start, end, QString()});
    }
}

} // namespace

bool ZantoHttpLogRedactor::isSecretKey(const QString &key)
{
    return keyKind(key) != KeyKind::Plain;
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
        if (secretValue(it.key(), QJsonValue::fromVariant(v))) {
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
            if (secretValue(it.key(), it.value()))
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
        && !text.contains(u"basic"_s, Qt::CaseInsensitive) && !text.contains(u"eyJ"_s)
        && !text.contains(u"-----BEGIN"_s))
        return text;
    // The password of scheme://user:password@host.
    // The password may hold "@" itself: it runs to the last "@" before the
    // path, query or fragment.
    static const QRegularExpression urlPassword(uR"re([A-Za-z][A-Za-z0-9+.-]*://[^/\s:@]*:([^/\s?#]+)@)re"_s);

    QList<Secret> secrets;
    collectQuoted(text, secrets);
    collectPairs(text, secrets);
    collectCredentials(text, secrets);
    collectDigest(text, secrets);
    collectByShape(text, secrets);
    collectMultipart(text, secrets);
    for (auto it = urlPassword.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        secrets.append({m.capturedStart(1), m.capturedEnd(1), QString()});
    }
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
        out += s.wrap + masked + s.wrap;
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
