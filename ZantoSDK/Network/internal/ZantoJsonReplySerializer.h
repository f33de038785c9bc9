#pragma once

#include "Network/ZantoHttpError.h"

#include <QtCore/QByteArray>
#include <QtCore/QJsonValue>
#include <QtCore/QString>

// How replies of the platform are read: decoded with their declared charset,
// parsed strictly (raw control characters and unknown escapes are errors, as
// the platform's own parser has them), repaired once when they do not parse.
class ZantoJsonReplySerializer
{
public:
    struct Result
    {
        QJsonValue value{QJsonValue::Undefined}; // an object or an array; Undefined when no object
        ZantoHttpError error;  // code 3840 when the text does not parse
    };

    static Result parse(const QByteArray &body, const QByteArray &charset);
    static Result parseText(const QString &text);

    // The repair applied once to a text that does not parse.
    static QString repair(const QString &text);

    // Empty when the text is strict JSON as far as strings go; otherwise the
    // parser's description ("Unescaped control character around character
    // N.", "Invalid escape sequence around character N.").
    static QString strictStringCheck(const QString &text);
};
