/*
 * Checks the friendly texts for chat and list times, strftime-style and pattern formatting, and
 * conversions between dates, millisecond counts and seconds. The fixture pins the zone to a fixed
 * UTC+8 and the clock to 2024-03-15 14:30 through the testing hooks. TearDown clears both, so the
 * last two tests, which use no fixture, see the real clock and local time. A time may be passed as
 * a QDateTime, as milliseconds, or as milliseconds in text, and each form must give the same
 * result.
 */
#include "Core/ZantoDateUtil.h"
#include "Core/ZantoDateFormatter.h"

#include <QtCore/QTimeZone>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// A fixed zone without daylight saving, so the texts do not depend on the
// machine running the tests.
const QTimeZone kZone(8 * 3600);

QDateTime at(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0)
{
    // Every test date is built in the fixed zone, so its wall-clock fields are the ones the util
    // reads.
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), kZone);
}

class DateUtilTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZantoDateUtil::setTimeZoneForTesting(kZone);
        setNow(at(2024, 3, 15, 14, 30));
    }
    void TearDown() override
    {
        // A null QDateTime and a default QTimeZone remove the hooks.
        ZantoDateUtil::setNowForTesting(QDateTime());
        ZantoDateUtil::setTimeZoneForTesting(QTimeZone());
    }
    void setNow(const QDateTime &now) { ZantoDateUtil::setNowForTesting(now); }
    QDateTime now() const { return ZantoDateUtil::now(); }
};

} // namespace

TEST_F(DateUtilTest, ChatTimeThresholds)
{
    struct Case
    {
        qint64 secondsAgo;
        const char16_t *text;
    };
    // Now is 14:30:00. Up to 30 s reads as just now, and 31 s to 3600 s gives whole minutes cut
    // down: 119 s is 1 minute, 3600 s is 60. Beyond an hour, the same date gives today with an
    // unpadded hour, the previous date gives yesterday, and older dates give M-d. So 14.5 h ago is
    // 0:00 today, and one minute more is 23:59 yesterday.
    const Case cases[] = {
        {-300, u"刚刚"}, // a time in the future
        {0, u"刚刚"},
        {30, u"刚刚"},
        {31, u"1分钟前"},
        {60, u"1分钟前"},
        {61, u"1分钟前"},
        {119, u"1分钟前"},
        {120, u"2分钟前"},
        {3599, u"59分钟前"},
        {3600, u"60分钟前"},
        {3601, u"今天 13:29"},
        {5 * 3600 + 25 * 60, u"今天 9:05"},
        {14 * 3600 + 30 * 60, u"今天 0:00"},
        {14 * 3600 + 30 * 60 + 60, u"昨天 23:59"},
        {38 * 3600 + 30 * 60, u"昨天 0:00"},
        {38 * 3600 + 30 * 60 + 1, u"3-13 23:59"},
    };
    for (const Case &c : cases) {
        // Seconds are subtracted from now, so a negative count is a time in the future.
        const QDateTime time = now().addSecs(-c.secondsAgo);
        const QString expected = QString::fromUtf16(c.text);
        // Every form of a time value gives the same text.
        EXPECT_EQ(ZantoDateUtil::getChatFriendlyTime(time), expected) << c.secondsAgo;
        EXPECT_EQ(ZantoDateUtil::getChatFriendlyTime(time.toMSecsSinceEpoch()), expected) << c.secondsAgo;
        EXPECT_EQ(ZantoDateUtil::getChatFriendlyTime(QString::number(time.toMSecsSinceEpoch())), expected)
            << c.secondsAgo;
    }
}

TEST_F(DateUtilTest, ChatTimeCalendarForms)
{
    // Earlier this year gives M-d H:mm, and another year adds the year, with month, day and hour
    // unpadded.
    EXPECT_EQ(ZantoDateUtil::getChatFriendlyTime(at(2024, 1, 2, 8, 7)), u"1-2 8:07"_s);
    EXPECT_EQ(ZantoDateUtil::getChatFriendlyTime(at(2023, 12, 31, 23, 0)), u"2023-12-31 23:00"_s);
    EXPECT_EQ(ZantoDateUtil::getChatFriendlyTime(at(2019, 6, 5, 4, 3)), u"2019-6-5 4:03"_s);

    // The year is compared first: 31 December seen on 1 January is not "yesterday".
    setNow(at(2024, 1, 1, 0, 30));
    EXPECT_EQ(ZantoDateUtil::getChatFriendlyTime(at(2023, 12, 31, 23, 0)), u"2023-12-31 23:00"_s);

    // Day of the year across the end of a leap February.
    setNow(at(2024, 3, 1, 10, 0));
    // 2024-03-01 is day 61 of the year and 2024-02-29 is day 60, a difference of one, so it is
    // yesterday.
    EXPECT_EQ(ZantoDateUtil::getChatFriendlyTime(at(2024, 2, 29, 22, 0)), u"昨天 22:00"_s);
}

TEST_F(DateUtilTest, FractionsAreCutOffNotRounded)
{
    setNow(at(2024, 3, 15, 14, 30, 0, 900));
    // 30.5 s before a whole second: cut off, the time is 31 whole seconds ago.
    EXPECT_EQ(ZantoDateUtil::getChatFriendlyTime(at(2024, 3, 15, 14, 29, 29, 500)), u"1分钟前"_s);
    // Now is 14:30:00.900, so 14:29:30.000 is 30.9 s earlier, which cuts to 30 and stays just now.
    EXPECT_EQ(ZantoDateUtil::getChatFriendlyTime(at(2024, 3, 15, 14, 29, 30, 0)), u"刚刚"_s);
    // getTime drops the milliseconds: .999 still gives the whole second.
    EXPECT_DOUBLE_EQ(ZantoDateUtil::getTime(at(2024, 3, 15, 14, 29, 30, 999)),
                     double(at(2024, 3, 15, 14, 29, 30).toSecsSinceEpoch()));
}

TEST_F(DateUtilTest, ListTimeForms)
{
    struct Case
    {
        QDateTime time;
        const char16_t *text;
    };
    // List times pad hours and months to two digits and never say just now. Ten seconds ago reads
    // 14:29, and a later time on today's date reads 23:00.
    const Case cases[] = {
        {at(2024, 3, 15, 14, 29, 50), u"14:29"}, // no "just now" in lists
        {at(2024, 3, 15, 9, 5), u"09:05"},
        {at(2024, 3, 15, 23, 0), u"23:00"},
        {at(2024, 3, 14, 23, 59), u"昨天 23:59"},
        {at(2024, 3, 14, 0, 0), u"昨天 00:00"},
        {at(2024, 3, 13, 8, 7), u"03-13 08:07"},
        {at(2024, 12, 24, 8, 7), u"12-24 08:07"},
        {at(2023, 12, 31, 23, 0), u"2023-12-31 23:00"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZantoDateUtil::getCommonFriendlyTime(c.time.toMSecsSinceEpoch()), QString::fromUtf16(c.text))
            << qPrintable(c.time.toString(Qt::ISODate));
}

TEST_F(DateUtilTest, CalendarFieldsComeFromTheZone)
{
    // 2024-03-14 23:30 here is 15:30 UTC; now (2024-03-15 07:00 here) is 23:00 UTC on the 14th.
    setNow(at(2024, 3, 15, 7, 0));
    // The message is 23:30 on the 14th here but 15:30 on the 14th in UTC, and now is 07:00 on the
    // 15th here but 23:00 on the 14th in UTC. So the same instant is yesterday in one zone and
    // today in the other: the day is taken from the set zone.
    const QDateTime message = at(2024, 3, 14, 23, 30);
    EXPECT_EQ(ZantoDateUtil::getChatFriendlyTime(message), u"昨天 23:30"_s);
    EXPECT_EQ(ZantoDateUtil::getCommonFriendlyTime(message), u"昨天 23:30"_s);

    ZantoDateUtil::setTimeZoneForTesting(QTimeZone::utc());
    EXPECT_EQ(ZantoDateUtil::getChatFriendlyTime(message), u"今天 15:30"_s);
    EXPECT_EQ(ZantoDateUtil::getCommonFriendlyTime(message), u"15:30"_s);
}

TEST_F(DateUtilTest, TimeStyleUsesStrftime)
{
    const QDateTime time = at(2024, 3, 5, 7, 8, 9);
    // %m and %d pad with a zero, while %-m, %-d and %-H drop the padding.
    EXPECT_EQ(ZantoDateUtil::getTimeStyle(time, u"%Y年%m月%d日"_s), u"2024年03月05日"_s);
    EXPECT_EQ(ZantoDateUtil::getTimeStyle(time.toMSecsSinceEpoch(), u"【%H时%M分%S秒】"_s), u"【07时08分09秒】"_s);
    EXPECT_EQ(ZantoDateUtil::getTimeStyle(time, u"%-m/%-d %-H"_s), u"3/5 7"_s);
    // Longer than the 256-byte buffer: no text rather than a cut one.
    EXPECT_EQ(ZantoDateUtil::getTimeStyle(time, QString(300, u'x')), u""_s);
}

TEST_F(DateUtilTest, ConversionsBetweenDatesAndMillis)
{
    const QDateTime time = at(2024, 3, 15, 14, 30, 0, 123);
    const qint64 ms = time.toMSecsSinceEpoch();
    EXPECT_EQ(ZantoDateUtil::toDate(ms), time);
    EXPECT_EQ(ZantoDateUtil::toDate(QString::number(ms)), time);
    EXPECT_EQ(ZantoDateUtil::toDate(time), time);
    // An invalid QVariant gives the epoch, 0 ms.
    EXPECT_EQ(ZantoDateUtil::toDate(QVariant()).toMSecsSinceEpoch(), 0);

    // Milliseconds to seconds keeps the fraction: 1700000000123 ms is 1700000000.123 s. getTime
    // instead cuts to whole seconds.
    EXPECT_DOUBLE_EQ(ZantoDateUtil::getTimeInterval(u"1700000000123"_s), 1700000000.123);
    EXPECT_DOUBLE_EQ(ZantoDateUtil::getTimeInterval(qlonglong(1700000000123)), 1700000000.123);
    EXPECT_DOUBLE_EQ(ZantoDateUtil::getTimeInterval(1.7e12), 1700000000.0);
    EXPECT_DOUBLE_EQ(ZantoDateUtil::getTime(u"1700000000999"_s), 1700000000.0);

    EXPECT_EQ(ZantoDateUtil::currentTimeMillis(), QString::number(now().toMSecsSinceEpoch()));
    EXPECT_EQ(ZantoDateUtil::toMillisWithDate(time), QString::number(ms));
    // An invalid date gives the text 0.
    EXPECT_EQ(ZantoDateUtil::toMillisWithDate(QDateTime()), u"0"_s);

    // differSeconds ignores order and cuts fractions: 2.9 s gives 2.
    EXPECT_EQ(ZantoDateUtil::differSeconds(time, time.addMSecs(2900)), 2);
    EXPECT_EQ(ZantoDateUtil::differSeconds(time.addMSecs(2900), time), 2);
    EXPECT_EQ(ZantoDateUtil::differSeconds(time, time.addDays(1)), 86400);
}

TEST_F(DateUtilTest, SharedFormatterIsOneInstanceWithSettablePattern)
{
    ZantoDateFormatter &formatter = ZantoDateUtil::sharedFormatterInstance();
    // Both calls return the same address, so setDateFormat on one changes the pattern every caller
    // sees.
    EXPECT_EQ(&formatter, &ZantoDateUtil::sharedFormatterInstance());

    const QDateTime time = at(2024, 3, 5, 7, 8, 9, 45);
    formatter.setDateFormat(u"yyyyMMddHHmmss"_s);
    EXPECT_EQ(formatter.stringFromDate(time), u"20240305070809"_s);
    // A UTC copy of the time formats as the zone's wall clock, not as UTC.
    EXPECT_EQ(formatter.stringFromDate(time.toUTC()), u"20240305070809"_s); // shown in the zone
    formatter.setDateFormat(u"yyyyMMdd/HH"_s);
    EXPECT_EQ(formatter.stringFromDate(time), u"20240305/07"_s);
    // The static overload takes its own pattern: SSS gives milliseconds, and quoted text is kept
    // literally.
    EXPECT_EQ(ZantoDateFormatter::stringFromDate(time, u"HH:mm:ss.SSS 'S'"_s), u"07:08:09.045 S"_s);
    // An invalid date gives a null text.
    EXPECT_EQ(formatter.stringFromDate(QDateTime()), QString());
}

TEST(DateUtilRealClock, NowFollowsTheSystemClockWithoutTheHook)
{
    // Without the fixture no hook is set, so the value must fall between two readings of the
    // system clock.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const qint64 now = ZantoDateUtil::currentTimeMillis().toLongLong();
    EXPECT_GE(now, before);
    EXPECT_LE(now, QDateTime::currentMSecsSinceEpoch());
}

TEST(DateUtilRealClock, WithoutTheHookTextsAreLocalTime)
{
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(1700000000123);
    // With no zone hook, both strftime and the formatter show local time, even for a UTC input.
    EXPECT_EQ(ZantoDateUtil::getTimeStyle(time, u"%Y-%m-%d %H:%M:%S"_s),
              time.toLocalTime().toString(u"yyyy-MM-dd HH:mm:ss"_s));
    EXPECT_EQ(ZantoDateUtil::sharedFormatterInstance().stringFromDate(time.toUTC(), u"yyyyMMddHHmmss"_s),
              time.toLocalTime().toString(u"yyyyMMddHHmmss"_s));
}
