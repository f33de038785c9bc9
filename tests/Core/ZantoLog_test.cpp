#include "Core/ZantoLog.h"
#include "Core/ZantoRuntimeState.h"
#include "Platform/NotificationCenter.h"
#include "support/TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QThread>

#include <memory>
#include <vector>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::NotificationCenter;

namespace {

QDateTime local(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime);
}

} // namespace

class ZantoLogTest : public ZantoTestCase
{
protected:
    void SetUp() override
    {
        ZantoTestCase::SetUp();
        ZantoLogTesting::clearBuffer();
        ZantoLogTesting::setClock([this]() { return clockTime; });
        NotificationCenter::defaultCenter().addObserver(
            ZantoHasLogsNotification(), &observer,
            [this](const ZantoPlatform::Notification &n) { notes.push_back(n); });
    }
    void TearDown() override
    {
        NotificationCenter::defaultCenter().removeObserver(&observer);
        ZantoLogTesting::setClock({});
        ZantoLogTesting::clearBuffer();
        ZantoTestCase::TearDown();
    }

    QByteArray dayFile(const QString &name) const
    {
        QFile f(dataRoot() + u"/sdkLogs/"_s + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QDateTime clockTime = local(2026, 12, 13, 9, 5, 3);
    QObject observer;
    std::vector<ZantoPlatform::Notification> notes;
};

TEST_F(ZantoLogTest, EntryLayoutFileNameAndNotification)
{
    handleLogs(u"ZantoSocketServer::isConnected[1780]\r[DEBUG] 已连接"_s);

    const QString file = u"2026年12月13日.txt"_s;
    EXPECT_EQ(ZantoLogTesting::dayFileName(clockTime), file);
    EXPECT_EQ(ZantoLogTesting::bufferedText(file),
              u"【09时05分03秒】\rZantoSocketServer::isConnected[1780]\r[DEBUG] 已连接\r\r"_s);

    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].name, u"ZantoHasLogsNotification"_s);
    EXPECT_EQ(notes[0].object.toMap(), (QVariantMap{{u"fileName"_s, file}}));
    EXPECT_TRUE(notes[0].userInfo.isEmpty());

    // The macros put the caller's "Class::method[line]\r[LEVEL] " in front.
    ZLOG_WARN(u"x"_s);
    const QString newest = ZantoLogTesting::bufferedEntries(file).first();
    EXPECT_TRUE(newest.startsWith(u"【09时05分03秒】\r"_s));
    EXPECT_TRUE(newest.contains(u"]\r[WARN] x\r\r"_s)) << newest.toStdString();
}

TEST_F(ZantoLogTest, SameSecondEntriesAreNewestFirstInMemoryAndOnDisk)
{
    handleLogs(u"first"_s);
    handleLogs(u"second"_s);
    const QString file = u"2026年12月13日.txt"_s;
    const QString expected = u"【09时05分03秒】\rsecond\r\r【09时05分03秒】\rfirst\r\r"_s;
    EXPECT_EQ(ZantoLogTesting::bufferedText(file), expected);

    ASSERT_TRUE(ZantoLogger::writeLogToFile());
    EXPECT_EQ(dayFile(file), expected.toUtf8()); // UTF-8, no byte-order mark
    const auto perms = QFile::permissions(dataRoot() + u"/sdkLogs/"_s + file);
    EXPECT_FALSE(perms & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup
                          | QFileDevice::WriteOther));
}

TEST_F(ZantoLogTest, JustAfterMidnightGoesToTheNewDaysFile)
{
    clockTime = local(2026, 12, 31, 23, 59, 59);
    handleLogs(u"old year"_s);
    clockTime = local(2027, 1, 1, 0, 0, 1);
    handleLogs(u"new year"_s);
    EXPECT_EQ(ZantoLogTesting::bufferedText(u"2026年12月31日.txt"_s), u"【23时59分59秒】\rold year\r\r"_s);
    EXPECT_EQ(ZantoLogTesting::bufferedText(u"2027年01月01日.txt"_s), u"【00时00分01秒】\rnew year\r\r"_s);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[1].object.toMap().value(u"fileName"_s).toString(), u"2027年01月01日.txt"_s);

    ASSERT_TRUE(ZantoLogger::writeLogToFile());
    const QStringList files = QDir(dataRoot() + u"/sdkLogs"_s).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(files, (QStringList{u"2026年12月31日.txt"_s, u"2027年01月01日.txt"_s}));
}

TEST_F(ZantoLogTest, FlushPrependsAndASecondFlushChangesNothing)
{
    const QString file = u"2026年12月13日.txt"_s;
    handleLogs(u"a"_s);
    ASSERT_TRUE(ZantoLogger::writeLogToFile());
    clockTime = clockTime.addSecs(2);
    handleLogs(u"b"_s);
    ASSERT_TRUE(ZantoLogger::writeLogToFile());
    const QByteArray both = u"【09时05分05秒】\rb\r\r【09时05分03秒】\ra\r\r"_s.toUtf8();
    EXPECT_EQ(dayFile(file), both);

    EXPECT_FALSE(ZantoLogger::writeLogToFile());
    EXPECT_EQ(dayFile(file), both);
    EXPECT_TRUE(ZantoLogTesting::allBufferedEntries().isEmpty());
}

TEST_F(ZantoLogTest, OldContentThatIsNotUtf8IsKeptBehindTheNewLines)
{
    const QString file = u"2026年12月13日.txt"_s;
    ASSERT_TRUE(QDir().mkpath(dataRoot() + u"/sdkLogs"_s));
    QFile old(dataRoot() + u"/sdkLogs/"_s + file);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("\xff\xfe old bytes");
    old.close();

    handleLogs(u"new"_s);
    ASSERT_TRUE(ZantoLogger::writeLogToFile());
    EXPECT_EQ(dayFile(file), u"【09时05分03秒】\rnew\r\r"_s.toUtf8() + QByteArray("\xff\xfe old bytes"));
}

TEST_F(ZantoLogTest, SwitchedOffLeavesEverythingUntouched)
{
    handleLogs(u"kept"_s);
    ASSERT_TRUE(ZantoLogger::writeLogToFile());
    const QByteArray before = dayFile(u"2026年12月13日.txt"_s);
    notes.clear();

    ZantoRuntimeState::setEnableLog(false);
    handleLogs(u"dropped"_s);
    ZLOG_ERROR(u"dropped too"_s);
    EXPECT_TRUE(ZantoLogTesting::allBufferedEntries().isEmpty());
    EXPECT_TRUE(notes.empty());
    EXPECT_FALSE(ZantoLogger::writeLogToFile());
    EXPECT_EQ(dayFile(u"2026年12月13日.txt"_s), before);
}

TEST_F(ZantoLogTest, NilMessageAndObserverThatFlushesDuringDelivery)
{
    // The log viewer flushes from inside the notification: no deadlock, and
    // the entry is on disk when the observer returns.
    QObject viewer;
    NotificationCenter::defaultCenter().addObserver(ZantoHasLogsNotification(), &viewer,
                                                    [](const ZantoPlatform::Notification &) {
                                                        ZantoLogger::writeLogToFile();
                                                    });
    handleLogs(QString());
    EXPECT_EQ(dayFile(u"2026年12月13日.txt"_s), u"【09时05分03秒】\r\r\r"_s.toUtf8());
    NotificationCenter::defaultCenter().removeObserver(&viewer);
}

TEST_F(ZantoLogTest, ManyThreadsLoggingWhileFlushingLoseNoLine)
{
    // The fixture's observer is not made for other threads.
    NotificationCenter::defaultCenter().removeObserver(&observer);
    constexpr int threads = 4;
    constexpr int perThread = 250;
    std::vector<std::unique_ptr<QThread>> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back(QThread::create([t]() {
            for (int i = 0; i < perThread; ++i)
                handleLogs(u"t%1-%2"_s.arg(t).arg(i));
        }));
        workers.back()->start();
    }
    for (int i = 0; i < 20; ++i)
        ZantoLogger::writeLogToFile();
    for (auto &w : workers)
        ASSERT_TRUE(w->wait(20000));
    ZantoLogger::writeLogToFile();

    const QString text = QString::fromUtf8(dayFile(u"2026年12月13日.txt"_s));
    EXPECT_EQ(text.count(u"【09时05分03秒】"_s), threads * perThread);
    // Each thread's lines stand newest first.
    for (int t = 0; t < threads; ++t)
        EXPECT_LT(text.indexOf(u"t%1-%2\r"_s.arg(t).arg(perThread - 1)), text.indexOf(u"t%1-0\r"_s.arg(t)));
}

TEST_F(ZantoLogTest, FullBufferIsWrittenOutOrLosesItsOldestLinesWhenItCannotBe)
{
    ZantoLogTesting::setMaxBufferedChars(2000);
    const QString file = u"2026年12月13日.txt"_s;
    const QString line(100, u'x');
    for (int i = 0; i < 50; ++i)
        handleLogs(line + QString::number(i));
    // Written out behind the viewer's back; nothing lost, the buffer small.
    EXPECT_FALSE(dayFile(file).isEmpty());
    const QString all = QString::fromUtf8(dayFile(file)) + ZantoLogTesting::bufferedText(file);
    for (int i = 0; i < 50; ++i)
        EXPECT_TRUE(all.contains(line + QString::number(i) + u"\r"_s)) << i;
    qsizetype buffered = 0;
    for (const QString &e : ZantoLogTesting::allBufferedEntries())
        buffered += e.size();
    EXPECT_LE(buffered, 2000);

    // A log directory that cannot be created: the oldest lines go instead.
    ZantoLogTesting::clearBuffer();
    ASSERT_TRUE(QDir(dataRoot() + u"/sdkLogs"_s).removeRecursively());
    QFile blocker(dataRoot() + u"/sdkLogs"_s);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    for (int i = 0; i < 50; ++i)
        handleLogs(line + u"-"_s + QString::number(i));
    const QStringList kept = ZantoLogTesting::bufferedEntries(file);
    ASSERT_FALSE(kept.isEmpty());
    EXPECT_TRUE(kept.first().contains(line + u"-49"_s)); // newest kept
    EXPECT_FALSE(ZantoLogTesting::bufferedText(file).contains(line + u"-0\r"_s));
    buffered = 0;
    for (const QString &e : kept)
        buffered += e.size();
    EXPECT_LE(buffered, 2000);
    ZantoLogTesting::setMaxBufferedChars(0);
}
