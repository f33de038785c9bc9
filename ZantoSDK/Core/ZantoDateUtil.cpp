/*
 * Turns time values into instants, whole seconds and friendly texts. A value is taken as a
 * QDateTime or as milliseconds since 1970. It is cut to whole seconds, broken into calendar fields
 * in the local zone or a fixed zone, and then formatted with strftime. A mutex-guarded test clock
 * can fix both "now" and the zone. now() and toDisplayZone() read it, and every helper that needs
 * the current time or calendar fields goes through them.
 */
#include "Core/ZantoDateUtil.h"

#include "Core/ZantoDateFormatter.h"
#include "Core/ZantoValueCoerce.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QMutex>

#include <cmath>
#include <ctime>
#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace {

// An invalid now or zone means the real clock and the local zone are used.
struct TestClock
{
    QMutex mutex;
    QDateTime now;
    QTimeZone zone;
};

TestClock &testClock()
{
    static TestClock clock;
    return clock;
}

QTimeZone testZone()
{
    TestClock &clock = testClock();
    QMutexLocker lock(&clock.mutex);
    return clock.zone;
}

// Seconds since 1970 of a time value: a date directly, anything else as
// milliseconds.
double secondsOf(const QVariant &time)
{
    // An invalid date counts as second 0.
    if (time.typeId() == QMetaType::QDateTime) {
        const QDateTime date = time.toDateTime();
        return date.isValid() ? double(date.toMSecsSinceEpoch()) / 1000.0 : 0.0;
    }
    // Any other value goes through ZantoValueCoerce::toInteger as milliseconds, e.g. "1500" gives
    // 1.5.
    return double(ZantoValueCoerce::toInteger(time)) / 1000.0;
}

qint64 wholeSeconds(double seconds)
{
    if (!std::isfinite(seconds))
        return 0;
    // Truncation is toward zero, so -1.5 gives -1; NaN and infinities give 0.
    return qint64(std::trunc(seconds));
}

// Calendar fields of a moment, as localtime() gives them, or in the zone of
// the test hook.
struct tm brokenDown(qint64 seconds)
{
    struct tm fields = {};
    const QTimeZone zone = testZone();
    if (!zone.isValid()) {
        const time_t t = time_t(seconds);
        // Without a test zone the C library's local zone is used.
        localtime_r(&t, &fields);
        return fields;
    }
    const QDateTime dt = QDateTime::fromSecsSinceEpoch(seconds, zone);
    const QDate date = dt.date();
    const QTime clock = dt.time();
    fields.tm_year = date.year() - 1900;
    fields.tm_mon = date.month() - 1;
    fields.tm_mday = date.day();
    fields.tm_hour = clock.hour();
    fields.tm_min = clock.minute();
    fields.tm_sec = clock.second();
    // dayOfWeek runs 1 (Monday) to 7 (Sunday), so % 7 maps Sunday to 0 as struct tm expects.
    fields.tm_wday = date.dayOfWeek() % 7;
    fields.tm_yday = date.dayOfYear() - 1;
    fields.tm_isdst = zone.isDaylightTime(dt) ? 1 : 0;
    fields.tm_gmtoff = dt.offsetFromUtc();
    // tm_zone points into this per-thread buffer and stays valid only until the next brokenDown
    // call on the same thread.
    thread_local QByteArray abbreviation;
    abbreviation = zone.abbreviation(dt).toUtf8();
    fields.tm_zone = abbreviation.constData();
    return fields;
}

QString formatFields(const struct tm &fields, const QString &format)
{
    char buffer[256];
    const QByteArray pattern = format.toUtf8();
    // strftime returns 0 when the text does not fit in 255 bytes plus the terminator, which gives
    // an empty result.
    const size_t written = strftime(buffer, sizeof buffer, pattern.constData(), &fields);
    return QString::fromUtf8(buffer, qsizetype(written));
}

} // namespace

ZantoDateFormatter &ZantoDateUtil::sharedFormatterInstance()
{
    static ZantoDateFormatter formatter;
    return formatter;
}

QString ZantoDateUtil::getCommonFriendlyTime(const QVariant &time)
{
    const struct tm nowFields = brokenDown(wholeSeconds(secondsOf(now())));
    const struct tm fields = brokenDown(wholeSeconds(secondsOf(time)));
    // Dec 31 seen on Jan 1 falls in a different year, so it gets the full date rather than "昨天".
    if (nowFields.tm_year != fields.tm_year)
        return formatFields(fields, u"%Y-%m-%d %H:%M"_s);
    if (nowFields.tm_yday == fields.tm_yday)
        return formatFields(fields, u"%H:%M"_s);
    if (nowFields.tm_yday - 1 == fields.tm_yday)
        return formatFields(fields, u"昨天 %H:%M"_s);
    return formatFields(fields, u"%m-%d %H:%M"_s);
}

QString ZantoDateUtil::getChatFriendlyTime(const QVariant &time)
{
    const qint64 nowSeconds = wholeSeconds(secondsOf(now()));
    const qint64 seconds = wholeSeconds(secondsOf(time));
    const qint64 elapsed = nowSeconds - seconds;
    // A time in the future gives a negative elapsed value and so "刚刚".
    if (elapsed < 31)
        return u"刚刚"_s;
    if (elapsed < 61)
        return u"1分钟前"_s;
    // Example: 125 seconds gives 125 / 60 = 2, "2分钟前"; exactly 3600 gives "60分钟前".
    if (elapsed <= 3600)
        return QString::number(elapsed / 60) + u"分钟前"_s;
    const struct tm nowFields = brokenDown(nowSeconds);
    const struct tm fields = brokenDown(seconds);
    if (nowFields.tm_year != fields.tm_year)
        return formatFields(fields, u"%Y-%-m-%-d %-H:%M"_s);
    if (nowFields.tm_yday == fields.tm_yday)
        return formatFields(fields, u"今天 %-H:%M"_s);
    if (nowFields.tm_yday - 1 == fields.tm_yday)
        return formatFields(fields, u"昨天 %-H:%M"_s);
    return formatFields(fields, u"%-m-%-d %-H:%M"_s);
}

QString ZantoDateUtil::getTimeStyle(const QVariant &time, const QString &format)
{
    return formatFields(brokenDown(wholeSeconds(secondsOf(time))), format);
}

QDateTime ZantoDateUtil::toDate(const QVariant &time)
{
    if (time.typeId() == QMetaType::QDateTime)
        return time.toDateTime();
    // An instant: UTC needs no zone look-up (local time re-reads the zone
    // file on every conversion); display goes through toDisplayZone.
    return QDateTime::fromMSecsSinceEpoch(ZantoValueCoerce::toInteger(time), Qt::UTC);
}

double ZantoDateUtil::getTimeInterval(const QVariant &millis)
{
    return double(ZantoValueCoerce::toInteger(millis)) / 1000.0;
}

double ZantoDateUtil::getTime(const QVariant &time)
{
    return double(wholeSeconds(secondsOf(time)));
}

qint64 ZantoDateUtil::monotonicMs()
{
    // Started on the first call (thread-safe static initialisation), so the first call returns
    // about 0.
    static const QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

QString ZantoDateUtil::currentTimeMillis()
{
    // Goes through now(), so the test clock applies.
    return QString::number(now().toMSecsSinceEpoch());
}

QString ZantoDateUtil::toMillisWithDate(const QDateTime &date)
{
    return QString::number(date.isValid() ? date.toMSecsSinceEpoch() : 0);
}

int ZantoDateUtil::differSeconds(const QDateTime &date, const QDateTime &other)
{
    const qint64 a = date.isValid() ? date.toMSecsSinceEpoch() : 0;
    const qint64 b = other.isValid() ? other.toMSecsSinceEpoch() : 0;
    const qint64 seconds = (a > b ? a - b : b - a) / 1000;
    // Invalid dates count as 0 ms, and the result is capped at the int maximum.
    return int(qMin<qint64>(seconds, std::numeric_limits<int>::max()));
}

QDateTime ZantoDateUtil::now()
{
    {
        TestClock &clock = testClock();
        QMutexLocker lock(&clock.mutex);
        // The inner scope releases the lock before the real clock is read.
        if (clock.now.isValid())
            return clock.now;
    }
    // An instant; callers that show it convert it with toDisplayZone.
    return QDateTime::currentDateTimeUtc();
}

QDateTime ZantoDateUtil::toDisplayZone(const QDateTime &date)
{
    const QTimeZone zone = testZone();
    return zone.isValid() ? date.toTimeZone(zone) : date.toLocalTime();
}

void ZantoDateUtil::setNowForTesting(const QDateTime &now)
{
    TestClock &clock = testClock();
    QMutexLocker lock(&clock.mutex);
    clock.now = now;
}

void ZantoDateUtil::setTimeZoneForTesting(const QTimeZone &zone)
{
    TestClock &clock = testClock();
    QMutexLocker lock(&clock.mutex);
    clock.zone = zone;
}
