#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QTimeZone>
#include <QtCore/QVariant>

class ZantoDateFormatter;

// Time stamps and the friendly time texts of the lists and the conversation.
//
// A time value is either a date (QDateTime) or milliseconds since 1970 as a
// number or its decimal text; anything else is read as the integer value of
// its "%@" text. Calendar fields are local time, whole seconds (cut off).
// "Now" and the zone come from a test hook when one is set.
class ZantoDateUtil
{
public:
    static ZantoDateFormatter &sharedFormatterInstance();
    // List-style: "HH:MM" today, "昨天 HH:MM", "MM-DD HH:MM", "YYYY-MM-DD HH:MM".
    static QString getCommonFriendlyTime(const QVariant &time);
    // Conversation-style: "刚刚", "1分钟前", "N分钟前", then "今天 H:MM",
    // "昨天 H:MM", "M-D H:MM", "YYYY-M-D H:MM".
    static QString getChatFriendlyTime(const QVariant &time);
    // strftime text of the time in local time (at most 255 bytes; empty when
    // longer).
    static QString getTimeStyle(const QVariant &time, const QString &format);
    // The instant of a time value, in UTC (a date is returned as given).
    static QDateTime toDate(const QVariant &time);
    // Seconds since 1970 of milliseconds (integer value / 1000.0).
    static double getTimeInterval(const QVariant &millis);
    // Whole seconds since 1970 (cut off).
    static double getTime(const QVariant &time);
    // Milliseconds since 1970 as decimal text.
    static QString currentTimeMillis();
    static QString toMillisWithDate(const QDateTime &date);
    // Absolute difference in whole seconds (cut off).
    static int differSeconds(const QDateTime &date, const QDateTime &other);
    // Milliseconds of a monotonic clock (counted from its first use), for
    // intervals: a wall clock set back or forward does not move it. No test
    // hook. Any thread.
    static qint64 monotonicMs();

    // The clock and the zone the helpers use.
    static QDateTime now();
    static QDateTime toDisplayZone(const QDateTime &date);
    // Test hook: a fixed "now" and a fixed zone; an invalid value returns to
    // the real clock and the local zone.
    static void setNowForTesting(const QDateTime &now);
    static void setTimeZoneForTesting(const QTimeZone &zone);
};
