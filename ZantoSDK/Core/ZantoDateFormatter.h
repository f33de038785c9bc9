#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QMutex>
#include <QtCore/QString>

// A date formatter with a settable pattern, shared through
// ZantoDateUtil::sharedFormatterInstance(). Patterns use the letters y, M, d,
// H, m, s (and S for fractions of a second), e.g. "yyyyMMddHHmmss" or
// "yyyyMMdd/HH"; dates are shown in local time (or the zone fixed by
// ZantoDateUtil's test hook) with C-locale digits.
class ZantoDateFormatter
{
public:
    ZantoDateFormatter() = default;
    ZantoDateFormatter(const ZantoDateFormatter &) = delete;
    ZantoDateFormatter &operator=(const ZantoDateFormatter &) = delete;

    void setDateFormat(const QString &format);
    QString dateFormat() const;
    QString stringFromDate(const QDateTime &date) const;

    // Formats with the given pattern without touching the shared one; prefer
    // this where two callers could interleave set and use.
    static QString stringFromDate(const QDateTime &date, const QString &format);

private:
    mutable QMutex m_mutex;
    QString m_format;
};
