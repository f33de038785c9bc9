/*
 * Emptiness and URL-form tests; blankness goes through ZantoStringUtil::trim(), and the numeric
 * test through ZantoValueCoerce::isNumericText().
 */
#include "Core/ZantoValidators.h"

#include "Core/ZantoStringUtil.h"
#include "Core/ZantoValueCoerce.h"

#include <QtCore/QUrl>

using namespace Qt::Literals::StringLiterals;

bool ZantoValidators::isEmpty(const QString &text)
{
    // Null is tested first; any other text is blank when trimming white space, line breaks and
    // U+2006 leaves nothing.
    return text.isNull() || ZantoStringUtil::trim(text).isEmpty();
}

bool ZantoValidators::isNotEmpty(const QString &text)
{
    return !isEmpty(text);
}

bool ZantoValidators::isEmptyArray(const QVariantList &array)
{
    return array.isEmpty();
}

bool ZantoValidators::isEmptyArray(const QStringList &array)
{
    return array.isEmpty();
}

bool ZantoValidators::isEmptyArray(const QJsonArray &array)
{
    return array.isEmpty();
}

bool ZantoValidators::isNotEmptyArray(const QVariantList &array)
{
    return !isEmptyArray(array);
}

bool ZantoValidators::isNotEmptyArray(const QStringList &array)
{
    return !isEmptyArray(array);
}

bool ZantoValidators::isNotEmptyArray(const QJsonArray &array)
{
    return !isEmptyArray(array);
}

bool ZantoValidators::isEmptyDictionary(const QVariantMap &dictionary)
{
    return dictionary.isEmpty();
}

bool ZantoValidators::isEmptyDictionary(const QJsonObject &dictionary)
{
    return dictionary.isEmpty();
}

bool ZantoValidators::isHttpUrl(const QString &text)
{
    return !text.isNull() && text.startsWith(u"http"_s);
}

bool ZantoValidators::isHttpOrHttpsUrl(const QString &text)
{
    if (text.isEmpty())
        return false;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    return (scheme == u"http"_s || scheme == u"https"_s) && !url.host().isEmpty();
}

bool ZantoValidators::isNumeric(const QString &text)
{
    return !text.isNull() && ZantoValueCoerce::isNumericText(text);
}

bool ZantoValidators::isEmojiInputMode()
{
    return false;
}

bool ZantoValidators::is32bit()
{
    return false;
}
