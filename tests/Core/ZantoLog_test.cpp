#include "Core/ZantoLog.h"
#include "Core/ZantoRuntimeState.h"
#include "Core/ZantoSDKSettings.h"
#include "Platform/NotificationCenter.h"
#include "support/TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QLoggingCategory>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QThread>
#include <QtCore/QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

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
        ZantoLogTesting::holdWriter(false);
        ZantoLogTesting::setMaxBufferedChars(0);
        ZantoSDKSettings::setLogMaxBytes(0);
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

TEST_F(ZantoLogTest, SameSecondEntriesAreNewestFirstInMemoryAndInOrderOnDisk)
{
    handleLogs(u"first"_s);
    handleLogs(u"second"_s);
    const QString file = u"2026年12月13日.txt"_s;
    const QString newestFirst = u"【09时05分03秒】\rsecond\r\r【09时05分03秒】\rfirst\r\r"_s;
    EXPECT_EQ(ZantoLogTesting::bufferedText(file), newestFirst);

    // On disk they stand in the order logged; the viewer turns them round.
    ASSERT_TRUE(ZantoLogger::writeLogToFile());
    const QString inOrder = u"【09时05分03秒】\rfirst\r\r【09时05分03秒】\rsecond\r\r"_s;
    EXPECT_EQ(dayFile(file), inOrder.toUtf8()); // UTF-8, no byte-order mark
    EXPECT_EQ(ZantoLogger::newestFirst(inOrder), newestFirst);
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

TEST_F(ZantoLogTest, FlushAppendsAndASecondFlushChangesNothing)
{
    const QString file = u"2026年12月13日.txt"_s;
    handleLogs(u"a"_s);
    ASSERT_TRUE(ZantoLogger::writeLogToFile());
    clockTime = clockTime.addSecs(2);
    handleLogs(u"b"_s);
    ASSERT_TRUE(ZantoLogger::writeLogToFile());
    const QByteArray both = u"【09时05分03秒】\ra\r\r【09时05分05秒】\rb\r\r"_s.toUtf8();
    EXPECT_EQ(dayFile(file), both);

    EXPECT_FALSE(ZantoLogger::writeLogToFile());
    EXPECT_EQ(dayFile(file), both);
    EXPECT_TRUE(ZantoLogTesting::allBufferedEntries().isEmpty());
}

// New lines go at the end of the day file as it stands: the file is never
// read back or replaced, whatever it holds.
TEST_F(ZantoLogTest, NewLinesAreAppendedToTheSameFileWhateverItHolds)
{
    const QString file = u"2026年12月13日.txt"_s;
    const QString path = dataRoot() + u"/sdkLogs/"_s + file;
    ASSERT_TRUE(QDir().mkpath(dataRoot() + u"/sdkLogs"_s));
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("\xff\xfe old bytes");
    old.close();
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);

    handleLogs(u"new"_s);
    ASSERT_TRUE(ZantoLogger::writeLogToFile());
    EXPECT_EQ(dayFile(file), QByteArray("\xff\xfe old bytes") + u"【09时05分03秒】\rnew\r\r"_s.toUtf8());
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino); // the same file, not a rewritten copy
}

// A link or a pipe put where the day file goes is never written through: it
// is replaced by a private file of its own.
TEST_F(ZantoLogTest, ADayFileThatIsNotAPlainFileIsMadeAnew)
{
    const QString file = u"2026年12月13日.txt"_s;
    const QByteArray path = QFile::encodeName(dataRoot() + u"/sdkLogs/"_s + file);
    const QByteArray outside = QFile::encodeName(dataRoot() + u"/outside.txt"_s);
    const QByteArray entry = u"【09时05分03秒】\rline\r\r"_s.toUtf8();
    ASSERT_TRUE(QDir().mkpath(dataRoot() + u"/sdkLogs"_s));
    const std::function<bool()> plants[] = {
        [&] { // a link to someone else's file
            QFile target(QFile::decodeName(outside));
            return target.open(QIODevice::WriteOnly) && target.write("theirs") == 6 && target.flush()
                && ::symlink(outside.constData(), path.constData()) == 0;
        },
        [&] { return ::symlink("/nonexistent/elsewhere.txt", path.constData()) == 0; }, // dangling
        [&] { return ::mkfifo(path.constData(), 0600) == 0; }, // nobody reads it
    };
    for (std::size_t i = 0; i < std::size(plants); ++i) {
        ::unlink(path.constData());
        ::unlink(outside.constData());
        ASSERT_TRUE(plants[i]()) << i;
        handleLogs(u"line"_s);
        ASSERT_TRUE(ZantoLogger::writeLogToFile()) << i;
        struct stat st {};
        ASSERT_EQ(::lstat(path.constData(), &st), 0) << i;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << i;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << i;
        EXPECT_EQ(dayFile(file), entry) << i;
        // The sink says so in its own log (for the next write), never on
        // the console.
        EXPECT_TRUE(ZantoLogTesting::bufferedText(file).contains(u"log file was not a plain file; made anew"_s)) << i;
        ZantoLogTesting::clearBuffer();
        if (i == 0) {
            QFile target(QFile::decodeName(outside));
            ASSERT_TRUE(target.open(QIODevice::ReadOnly));
            EXPECT_EQ(target.readAll(), "theirs");
        }
    }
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
    // Each thread's lines stand in the order they were logged.
    for (int t = 0; t < threads; ++t)
        EXPECT_GT(text.indexOf(u"t%1-%2\r"_s.arg(t).arg(perThread - 1)), text.indexOf(u"t%1-0\r"_s.arg(t)));
}

TEST_F(ZantoLogTest, AFullBufferIsWrittenByTheWriterThreadWithoutTheViewer)
{
    ZantoLogTesting::setMaxBufferedChars(2000);
    const QString file = u"2026年12月13日.txt"_s;
    const QString line(100, u'x');
    // A quarter of the bound wakes the writer thread; the lines reach the
    // file in order without the viewer asking.
    for (int i = 0; i < 5; ++i)
        handleLogs(line + QString::number(i));
    ASSERT_TRUE(waitUntil([&] { return QString::fromUtf8(dayFile(file)).contains(line + u"4\r"_s); }));
    const QString text = QString::fromUtf8(dayFile(file));
    for (int i = 0; i < 4; ++i)
        EXPECT_LT(text.indexOf(line + QString::number(i) + u"\r"_s), text.indexOf(line + QString::number(i + 1)))
            << i;
    EXPECT_TRUE(ZantoLogTesting::allBufferedEntries().isEmpty());
    // The viewer learns that the files changed.
    EXPECT_TRUE(ZantoLogger::writeLogToFile());
}

// With the writer behind, the caller never waits for the disk: lines past
// the bound are dropped and one counted line stands where they were.
TEST_F(ZantoLogTest, AFullBufferDropsNewLinesAndCountsThem)
{
    ZantoLogTesting::holdWriter(true);
    ZantoLogTesting::setMaxBufferedChars(2000);
    const QString file = u"2026年12月13日.txt"_s;
    const QString line(100, u'x');
    for (int i = 0; i < 50; ++i)
        handleLogs(line + u"-"_s + QString::number(i));
    // Nothing was written on the calling thread.
    EXPECT_FALSE(QFile::exists(dataRoot() + u"/sdkLogs/"_s + file));
    const QStringList kept = ZantoLogTesting::bufferedEntries(file);
    qsizetype buffered = 0;
    for (const QString &e : kept)
        buffered += e.size();
    EXPECT_LE(buffered, 2000);
    ASSERT_FALSE(kept.isEmpty());
    const qsizetype keptCount = kept.size();

    ASSERT_TRUE(ZantoLogger::writeLogToFile());
    clockTime = clockTime.addSecs(1);
    handleLogs(u"after"_s);
    ASSERT_TRUE(ZantoLogger::writeLogToFile());
    ZantoLogTesting::holdWriter(false);
    ZantoLogTesting::setMaxBufferedChars(0);

    const QString text = QString::fromUtf8(dayFile(file));
    const QString counted = u"【09时05分04秒】\r…%1 lines dropped\r\r【09时05分04秒】\rafter\r\r"_s.arg(50 - keptCount);
    EXPECT_TRUE(text.endsWith(counted)) << text.right(200).toStdString();
    EXPECT_TRUE(text.contains(line + u"-%1\r"_s.arg(keptCount - 1)));
    EXPECT_FALSE(text.contains(line + u"-%1\r"_s.arg(keptCount)));
    EXPECT_EQ(text.count(u"lines dropped"_s), 1);
}

TEST_F(ZantoLogTest, LongMessagesAreCutWithTheirLengthNoted)
{
    const QString file = u"2026年12月13日.txt"_s;
    QString body = u"{\"body\":\""_s + QString(1'000'000, u'a') + u"\"}"_s;
    handleLogs(body);
    // A pair of surrogates at the cut stays whole or goes whole.
    const QString emoji = u"😀"_s;
    QString pairs;
    while (pairs.size() < 10'000)
        pairs += emoji;
    handleLogs(u"x"_s + pairs);

    const QStringList entries = ZantoLogTesting::bufferedEntries(file);
    ASSERT_EQ(entries.size(), 2);
    const QString &cut = entries.at(1);
    EXPECT_LT(cut.size(), 5000);
    EXPECT_TRUE(cut.startsWith(u"【09时05分03秒】\r{\"body\":\"aaaa"_s));
    EXPECT_TRUE(cut.endsWith(u"…(%1 chars)\r\r"_s.arg(body.size()))) << cut.right(40).toStdString();
    const QString &cutPairs = entries.at(0);
    const qsizetype note = cutPairs.indexOf(u"…("_s);
    ASSERT_GT(note, 0);
    EXPECT_FALSE(cutPairs.at(note - 1).isHighSurrogate());
    EXPECT_TRUE(cutPairs.at(note - 1).isLowSurrogate());

    // Short messages stay as they are.
    ZantoLogTesting::clearBuffer();
    const QString shortBody(4000, u'b');
    handleLogs(shortBody);
    EXPECT_EQ(ZantoLogTesting::bufferedText(file), u"【09时05分03秒】\r"_s + shortBody + u"\r\r"_s);
}

// The day files together stay under the cap, the oldest day going first; a
// day that alone passes it keeps its newest half.
TEST_F(ZantoLogTest, DayFilesAreCappedOldestFirst)
{
    ZantoSDKSettings::setLogMaxBytes(10'000);
    const QString dir = dataRoot() + u"/sdkLogs"_s;
    ASSERT_TRUE(QDir().mkpath(dir));
    auto put = [&](const QString &name, qsizetype size) {
        QFile f(dir + u'/' + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'o'));
    };
    put(u"2026年12月10日.txt"_s, 4000);
    put(u"2026年12月11日.txt"_s, 4000);
    put(u"2026年12月12日.txt"_s, 4000);
    put(u"exception.txt"_s, 4000); // not a day file: never dropped

    handleLogs(u"today"_s);
    ASSERT_TRUE(ZantoLogger::writeLogToFile());
    EXPECT_EQ(QDir(dir).entryList(QDir::Files, QDir::Name),
              (QStringList{u"2026年12月11日.txt"_s, u"2026年12月12日.txt"_s, u"2026年12月13日.txt"_s,
                           u"exception.txt"_s}));

    // Today alone past the cap: its older entries go, whole entries stay.
    for (int i = 0; i < 200; ++i)
        handleLogs(u"line %1 "_s.arg(i) + QString(100, u'z'));
    ASSERT_TRUE(ZantoLogger::writeLogToFile());
    EXPECT_EQ(QDir(dir).entryList(QDir::Files, QDir::Name),
              (QStringList{u"2026年12月13日.txt"_s, u"exception.txt"_s}));
    const QString today = QString::fromUtf8(dayFile(u"2026年12月13日.txt"_s));
    EXPECT_LE(today.toUtf8().size(), 10'000);
    EXPECT_TRUE(today.startsWith(u"【09时05分03秒】\rline "_s)) << today.left(40).toStdString();
    EXPECT_TRUE(today.endsWith(u"line 199 "_s + QString(100, u'z') + u"\r\r"_s));
    EXPECT_FALSE(today.contains(u"\rtoday\r"_s));
    ZantoSDKSettings::setLogMaxBytes(0);
}

// stderr is a pipe that nobody reads, as under a service or a launcher: the
// echo is off by default, and when it is on the GUI thread logs on while the
// pipe is full. Once the pipe is read again, the lines it could not take are
// counted there.
TEST_F(ZantoLogTest, ConsoleEchoNeverWaitsForAPipeNobodyReads)
{
    NotificationCenter::defaultCenter().removeObserver(&observer);
    StderrToFifo console(dataRoot() + u"/console"_s);
    ASSERT_TRUE(console.ready());

    handleLogs(u"quiet: echo is off by default"_s);

    QLoggingCategory::setFilterRules(u"zanto.echo.debug=true"_s);
    constexpr int kLines = 10'000;
    int logged = 0;
    int ticks = 0;
    QTimer watchdog;
    watchdog.setInterval(5);
    QObject::connect(&watchdog, &QTimer::timeout, &watchdog, [&] { ++ticks; });
    QTimer chunks; // the GUI thread logs a few hundred lines a turn
    QObject::connect(&chunks, &QTimer::timeout, &chunks, [&] {
        for (int i = 0; i < 500 && logged < kLines; ++i, ++logged)
            handleLogs(u"line %1 of the backlog, with a few more words, as long as a real line is"_s.arg(logged));
    });
    watchdog.start();
    chunks.start(0);
    bool completed = false;
    const bool rescued = rescuedFromFifo(console.path(), [&] {
        completed = waitUntil([&] { return logged == kLines && ticks > 0; }, 120'000);
    }, 30);
    chunks.stop();
    watchdog.stop();
    EXPECT_TRUE(completed);
    EXPECT_FALSE(rescued) << "the caller waited for the console";

    // The console reads again: what it took comes in order, and the lines
    // it could not take are counted before the next one.
    QByteArray seen;
    const auto readPipe = [&] { seen += console.readAvailable(); };
    // Lines logged while the pipe is still full go too, so one is logged
    // every turn until one arrives.
    const bool after = waitUntil(
        [&] {
            readPipe();
            if (seen.contains("after [DEBUG] the console reads again\n"))
                return true;
            handleLogs(u"after\r[DEBUG] the console reads again"_s);
            return false;
        },
        30'000);

    QLoggingCategory::setFilterRules(QString());

    ASSERT_TRUE(after) << seen.right(200).toStdString();
    EXPECT_TRUE(seen.startsWith("line 0 of the backlog, with a few more words, as long as a real line is\nline 1 "));
    EXPECT_FALSE(seen.contains("quiet"));
    EXPECT_TRUE(seen.contains(" lines dropped from the console\nafter "));
}

// A host's process with the log on and no log viewer: what reaches today's
// file (the lines are logged with the real clock).
class ZantoLogWriterTest : public ZantoTestCase
{
protected:
    // The lines "line <i>" of today's file, in the order they stand; -1 for
    // the marker line.
    QList<int> lineNumbers() const
    {
        QList<int> numbers;
        const QString text = QString::fromUtf8(dayFile());
        static const QRegularExpression line(u"】\r(line (\\d+)|marker)\r\r"_s);
        for (auto it = line.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            numbers.append(m.captured(2).isEmpty() ? -1 : m.captured(2).toInt());
        }
        return numbers;
    }

    QByteArray dayFile() const
    {
        // The child's day: the one of now, or of a moment ago around midnight.
        QByteArray bytes;
        for (const QDateTime &at : {QDateTime::currentDateTime(), QDateTime::currentDateTime().addSecs(-60)}) {
            QFile f(dataRoot() + u"/sdkLogs/"_s + ZantoLogTesting::dayFileName(at));
            if (f.open(QIODevice::ReadOnly))
                bytes = f.readAll() + bytes;
            if (!bytes.isEmpty())
                break;
        }
        return bytes;
    }

    static QList<int> upTo(int n)
    {
        QList<int> out;
        for (int i = 0; i < n; ++i)
            out.append(i);
        return out;
    }
};

// The lines of a process that ends cleanly at once, before any timed write:
// by returning from main, by exit() with the application alive, logged on a
// worker thread.
TEST_F(ZantoLogWriterTest, TheFileHoldsTheLinesAfterACleanExit)
{
    for (const char *mode : {"return", "exit", "thread"}) {
        SCOPED_TRACE(mode);
        QDir(dataRoot() + u"/sdkLogs"_s).removeRecursively();
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QStringLiteral(ZANTO_LOG_WRITER), {dataRoot(), QString::fromLatin1(mode), u"500"_s});
        ASSERT_TRUE(child.waitForFinished(60000));
        ASSERT_EQ(child.exitStatus(), QProcess::NormalExit);
        ASSERT_EQ(child.exitCode(), 0);
        EXPECT_EQ(lineNumbers(), upTo(500));
    }
}

// Killed while it logs: the lines reach the file while the process runs (no
// exit, no viewer), and a SIGKILL loses only what came after the last write,
// never a line in the middle.
TEST_F(ZantoLogWriterTest, ASigkillLosesOnlyTheLastLines)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QStringLiteral(ZANTO_LOG_WRITER), {dataRoot(), u"stream"_s});
    ASSERT_TRUE(child.waitForStarted(10000));
    int reported = -1;
    const auto readReported = [&] {
        while (child.canReadLine())
            reported = std::max(reported, child.readLine().trimmed().toInt());
    };
    // The marker (line 200) on disk; then every line the child had logged
    // by then reaches the file too, while it goes on logging.
    ASSERT_TRUE(waitUntil([&] { return lineNumbers().contains(-1); }, 60000)) << "no line reached the file";
    child.waitForReadyRead(100);
    readReported();
    const int loggedBefore = reported;
    ASSERT_GE(loggedBefore, 200);
    ASSERT_TRUE(waitUntil([&] { return lineNumbers().contains(loggedBefore); }, 60000));
    ASSERT_EQ(child.state(), QProcess::Running);
    child.kill();
    ASSERT_TRUE(child.waitForFinished(10000));

    QList<int> numbers = lineNumbers();
    ASSERT_GE(numbers.size(), loggedBefore + 1);
    numbers[200] = 200; // the marker's place
    EXPECT_EQ(numbers, upTo(int(numbers.size()))) << "a line is missing or out of order";
}

// The disk stalls (the writer thread is stuck in its write): the GUI thread
// logs on, past the bound lines are counted, and once the disk answers
// everything kept reaches the file.
TEST_F(ZantoLogWriterTest, TheGuiThreadNeverWaitsForAStuckWrite)
{
    ZantoLogTesting::setTimedWrites(true);
    ZantoLogTesting::setMaxBufferedChars(200'000);
    ZantoLogTesting::stallWrites(true);
    // Were the logging thread to wait for the stuck write, this lets the
    // write go after a while so that the case fails instead of hanging.
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool rescued = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!finished.wait_for(lock, std::chrono::seconds(30), [&] { return done; })) {
            rescued = true;
            ZantoLogTesting::stallWrites(false);
        }
    });
    handleLogs(u"before the stall"_s);
    const bool stalled = waitUntil([] { return ZantoLogTesting::writeStalled(); }, 30000);
    for (int i = 0; i < 20'000; ++i)
        handleLogs(u"line %1 while the disk is stuck, as long as a real line is"_s.arg(i));
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    finished.notify_all();
    watchdog.join();
    ZantoLogTesting::stallWrites(false);
    ASSERT_TRUE(stalled) << "the writer thread never wrote";
    EXPECT_FALSE(rescued) << "the logging thread waited for the disk";

    // Lines logged while the buffer is still full go too, so one is logged
    // every turn until one arrives.
    ASSERT_TRUE(waitUntil(
        [&] {
            if (dayFile().contains("after the stall"))
                return true;
            handleLogs(u"after the stall"_s);
            return false;
        },
        30000));
    const QString text = QString::fromUtf8(dayFile());
    EXPECT_TRUE(text.contains(u"before the stall"_s));
    EXPECT_TRUE(text.contains(u"line 0 while"_s));
    EXPECT_TRUE(text.contains(u" lines dropped\r\r"_s));
    ZantoLogTesting::setMaxBufferedChars(0);
    ZantoLogTesting::setTimedWrites(false);
}
