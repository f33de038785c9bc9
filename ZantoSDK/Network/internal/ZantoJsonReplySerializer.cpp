/*
 * Turns a reply body into a JSON object or array. parse decodes the bytes, and parseText tries a
 * strict parse and then one parse of a repaired copy, logging a redacted copy of the text when
 * both fail. Each parse runs strictStringCheck over the string literals first and only then hands
 * the UTF-8 bytes to QJsonDocument. Errors carry JsonNotParseable and a description in the
 * platform parser's wording, which parseText later matches by substring.
 */
#include "Network/internal/ZantoJsonReplySerializer.h"

#include "Core/ZantoLog.h"
#include "Network/ZantoHttpLogRedactor.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QStringDecoder>

using namespace Qt::Literals::StringLiterals;

namespace {

bool isHex(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Gives Qt parse errors the platform's wording. A top-level string such as "abc" fails as
// IllegalValue and gets the fragments message; any other error gets the generic message with Qt's
// reason and offset.
QString describeParseError(const QString &text, const QJsonParseError &e)
{
    if (e.error == QJsonParseError::IllegalEscapeSequence)
        return u"Invalid escape sequence around character %1."_s.arg(e.offset);
    if (e.error == QJsonParseError::IllegalValue && text.trimmed().startsWith(u'"'))
        return u"JSON text did not start with array or object and option to allow fragments not set."_s;
    return u"The data couldn’t be read because it isn’t in the correct format. (%1 around character %2.)"_s
        .arg(e.errorString())
        .arg(e.offset);
}

// One strict parse: strings checked by hand (Qt accepts what the platform
// rejects), the rest by QJsonDocument.
ZantoJsonReplySerializer::Result parseOnce(const QString &text)
{
    ZantoJsonReplySerializer::Result r;
    const QString strict = ZantoJsonReplySerializer::strictStringCheck(text);
    if (!strict.isEmpty()) {
        r.error = ZantoHttpError::make(ZantoHttpError::JsonNotParseable, strict);
        return r;
    }
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &pe);
    if (pe.error != QJsonParseError::NoError) {
        r.error = ZantoHttpError::make(ZantoHttpError::JsonNotParseable, describeParseError(text, pe));
        return r;
    }
    if (doc.isObject())
        r.value = doc.object();
    else if (doc.isArray())
        r.value = doc.array();
    return r;
}

} // namespace

// Outside strings nothing is checked. The reported position is the UTF-16 index of the control
// character or backslash: for a quote, a, b and then a raw tab, counting the quote as 0, it is 3.
QString ZantoJsonReplySerializer::strictStringCheck(const QString &text)
{
    bool inString = false;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (!inString) {
            if (c == u'"')
                inString = true;
            continue;
        }
        if (c == u'"') {
            inString = false;
        } else if (c.unicode() < 0x20) {
            return u"Unescaped control character around character %1."_s.arg(i);
        } else if (c == u'\\') {
            if (i + 1 >= n)
                return u"Invalid escape sequence around character %1."_s.arg(i);
            const QChar e = text.at(i + 1);
            if (e == u'u') {
                if (i + 5 >= n || !isHex(text.at(i + 2)) || !isHex(text.at(i + 3)) || !isHex(text.at(i + 4))
                    || !isHex(text.at(i + 5)))
                    return u"Invalid escape sequence around character %1."_s.arg(i);
                i += 5;
            } else if (QStringView(u"\"\\/bfnrt").contains(e)) {
                ++i;
            } else {
                return u"Invalid escape sequence around character %1."_s.arg(i);
            }
        }
    }
    return QString();
}

QString ZantoJsonReplySerializer::repair(const QString &text)
{
    QString out;
    out.reserve(text.size() + 8);
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c.unicode() < 0x20) {
            ZLOG_DEBUG(u"发现特殊字符=%1，unicode值为%2=%3"_s.arg(i).arg(c).arg(c.unicode()));
            continue;
        }
        if (c != u'\\') {
            out.append(c);
            continue;
        }
        if (i + 1 < n && text.at(i + 1) == u'\\')
            continue; // the second backslash is looked at by the next turn
        if (i + 1 < n && (text.at(i + 1) == u'n' || text.at(i + 1) == u'r')) {
            out.append(c);
            continue;
        }
        out.append(u"\\\\"_s);
        if (i + 1 < n) {
            const QChar next = text.at(i + 1);
            ZLOG_DEBUG(u"发现特殊符号=%1，unicode值为%2=%3"_s.arg(i + 1).arg(next).arg(next.unicode()));
        }
    }
    return out;
}

ZantoJsonReplySerializer::Result ZantoJsonReplySerializer::parse(const QByteArray &body, const QByteArray &charset)
{
    QString text;
    // An empty charset, or one QStringDecoder does not know, falls back to UTF-8.
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid())
            text = decoder(body);
        else
            text = QString::fromUtf8(body);
    } else {
        text = QString::fromUtf8(body);
    }
    return parseText(text);
}

ZantoJsonReplySerializer::Result ZantoJsonReplySerializer::parseText(const QString &text)
{
    // Empty text or a single space counts as an empty reply: the result is a default Result with
    // an Undefined value, and nothing is parsed or logged.
    if (text.isEmpty() || text == u" "_s)
        return {};

    Result first = parseOnce(text);
    if (!first.error.isError())
        return first;

    const QString repaired = repair(text);
    // Text made only of control characters repairs to nothing and is also treated as empty.
    if (repaired.isEmpty())
        return {};
    Result second = parseOnce(repaired);
    if (!second.error.isError())
        return second;

    // The text as received may carry tokens and signatures.
    ZLOG_DEBUG(u"错误的JSON:%1"_s.arg(ZantoHttpLogRedactor::redactText(text)));
    if (second.error.description.contains(u"Unescaped control character"_s))
        ZLOG_DEBUG(u"JSON解析错误：含有转义控制字符"_s);
    else if (second.error.description.contains(u"Invalid escape sequence around character"_s))
        ZLOG_DEBUG(u"JSON解析错误：含有非法逃逸序列字符"_s);
    // The failure of the repaired text is returned, so its error offset counts in the repaired
    // text, not the received one.
    return second;
}
