/*
 * Holds one settable date pattern behind a mutex and formats dates with it or with a given
 * pattern. Before formatting, the pattern's unquoted S letters become Qt's z. The date is then
 * shown in the display zone with C-locale digits.
 */
#include "Core/ZantoDateFormatter.h"

#include "Core/ZantoDateUtil.h"

#include <QtCore/QLocale>

void ZantoDateFormatter::setDateFormat(const QString &format)
{
    QMutexLocker lock(&m_mutex);
    m_format = format;
}

QString ZantoDateFormatter::dateFormat() const
{
    QMutexLocker lock(&m_mutex);
    return m_format;
}

QString ZantoDateFormatter::stringFromDate(const QDateTime &date) const
{
    // The pattern is copied under the lock and used after it is released, so a concurrent
    // setDateFormat only affects later calls.
    return stringFromDate(date, dateFormat());
}

QString ZantoDateFormatter::stringFromDate(const QDateTime &date, const QString &format)
{
    if (!date.isValid() || format.isEmpty())
        return {};
    // Fractions of a second are "S" in these patterns and "z" for Qt.
    QString qtFormat = format;
    bool quoted = false;
    // A quote mark toggles literal text, so S inside quotes stays; e.g. "HH:mm:ss.SSS" becomes
    // "HH:mm:ss.zzz".
    for (QChar &c : qtFormat) {
        if (c == u'\'')
            quoted = !quoted;
        else if (!quoted && c == u'S')
            c = u'z';
    }
    return QLocale::c().toString(ZantoDateUtil::toDisplayZone(date), qtFormat);
}
