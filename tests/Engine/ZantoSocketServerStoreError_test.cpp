// Another process that holds the data root's database makes the start-up
// answer once, with an error the host can show, instead of every later
// store call failing with "database is locked".
#include "SessionTestSupport.h"

#include "Databases/ZantoDatabaseQueue.h"
#include "Engine/ZantoSocketServerDelegate.h"

#include "Core/ZantoConfigUtil.h"
#include "Platform/DataRoot.h"
#include "Platform/UserDefaults.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QDirIterator>
#include <QtCore/QFileInfo>
#include <QtCore/QThreadPool>

#include <functional>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

class StartupHost : public ZantoSocketServerDelegate
{
public:
    void initSDKSuccess() override { ++successes; }
    void initSDKError(const QString &message) override { errors.append(message); }
    void sdkError(ZantoSDKErrorCode code, const QString &message) override { codes.append({code, message}); }
    void sdkNotice(ZantoSDKNoticeCode code, const QString &message, const QString &detail) override
    {
        notices.append({code, message, detail});
    }

    struct Notice
    {
        ZantoSDKNoticeCode code;
        QString message;
        QString detail;
    };
    int successes = 0;
    QStringList errors;
    QList<std::pair<ZantoSDKErrorCode, QString>> codes;
    QList<Notice> notices;
};

// A file this process cannot write for as long as it lives: its permissions
// for anyone but root, whom they do not stop; the immutable attribute for
// root (where the file system has it).
class ReadOnlyFile
{
public:
    explicit ReadOnlyFile(const QString &path)
        : m_path(QFile::encodeName(path))
    {
        if (::geteuid() != 0) {
            m_made = ::chmod(m_path.constData(), 0400) == 0;
            return;
        }
        m_made = setImmutable(true);
    }
    ~ReadOnlyFile()
    {
        if (m_made && ::geteuid() != 0)
            ::chmod(m_path.constData(), 0600);
        else if (m_made)
            setImmutable(false);
    }
    ReadOnlyFile(const ReadOnlyFile &) = delete;
    ReadOnlyFile &operator=(const ReadOnlyFile &) = delete;
    bool made() const { return m_made; }

private:
    bool setImmutable(bool on) const
    {
        const int fd = ::open(m_path.constData(), O_RDONLY | O_CLOEXEC);
        int flags = 0;
        const bool done = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0
            && (flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
        if (fd >= 0)
            ::close(fd);
        return done;
    }

    QByteArray m_path;
    bool m_made = false;
};

class StoreErrorAtStartupTest : public SessionTestCase
{
protected:
    // The data root's most recently written file.
    QFileInfo newestFile() const
    {
        QFileInfo newest;
        QDirIterator it(dataRoot(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo file(it.next());
            if (!newest.exists() || file.lastModified() > newest.lastModified())
                newest = file;
        }
        return newest;
    }
};

TEST_F(StoreErrorAtStartupTest, SecondProcessOnTheDataRootIsTheStartUpsOneError)
{
    // The other process has the file first. The set-up's background check
    // keeps this process's connection open until it ends: a start-up would
    // take that one rather than open the file.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(120000));
    ZantoDatabaseUtil::resetConnections();
    const OtherProcessHoldingStore other(ZantoDatabaseQueue::defaultPath());
    ASSERT_TRUE(other.held());

    // The other process's settings, as it left them.
    ZantoConfigUtil::setValue(ZANTO_CONFIG_REAL_SEAVER_INFO, u"10.0.0.1:8000"_s);
    ZantoConfigUtil::setValue(ZANTO_CONFIG_DEVICE_UNIQUEID, QVariant());
    ZantoPlatform::UserDefaults::flush(); // in the file, as it left them
    const QFileInfo settingsBefore = newestFile();

    StartupHost host;
    server->setDelegate(&host);
    server->initSDKEnvironment(u"bench"_s, u"http://127.0.0.1:9"_s);
    EXPECT_TRUE(waitUntil([&] { return !host.errors.isEmpty(); }, 10000));
    ASSERT_EQ(host.errors.size(), 1);
    ASSERT_EQ(host.codes.size(), 1);
    EXPECT_EQ(host.codes.constFirst().first, ZantoSDKErrorCode::InitDataRootInUse);
    EXPECT_EQ(host.codes.constFirst().second, host.errors.constFirst());
    EXPECT_TRUE(host.errors.constFirst().contains(u"另一个进程"_s)) << host.errors.constFirst().toStdString();
    EXPECT_EQ(host.successes, 0);
    EXPECT_FALSE(server->inited());
    // Nothing of the data root was written to.
    EXPECT_EQ(ZantoConfigUtil::getValue(ZANTO_CONFIG_REAL_SEAVER_INFO).toString(), u"10.0.0.1:8000"_s);
    EXPECT_FALSE(ZantoConfigUtil::getValue(ZANTO_CONFIG_DEVICE_UNIQUEID).isValid());
    const QFileInfo settingsAfter = newestFile();
    EXPECT_EQ(settingsAfter.filePath(), settingsBefore.filePath());
    EXPECT_EQ(settingsAfter.lastModified(), settingsBefore.lastModified());
    server->setDelegate(nullptr);
}

// A store whose file this process cannot write: the start-up goes on (what
// it holds can be read), but the host hears at once, with its own code and a
// clear text, that nothing received can be stored; a slice received then is
// neither stored nor acknowledged, and the host is not told again while it
// lasts.
TEST_F(StoreErrorAtStartupTest, AReadOnlyStoreIsToldAtTheStartAndStoresNothing)
{
    addChatChannel();
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(120000));
    ZantoDatabaseUtil::resetConnections();
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(120000));
    const ReadOnlyFile readOnly(ZantoDatabaseQueue::defaultPath());
    if (!readOnly.made())
        GTEST_SKIP() << "this file system cannot make the store's file read-only for this process";

    StartupHost host;
    server->setDelegate(&host);
    server->initSDKEnvironment(u"bench"_s, u"http://127.0.0.1:9"_s);
    const auto told = [&] {
        int n = 0;
        for (const auto &[code, message] : std::as_const(host.codes))
            n += code == ZantoSDKErrorCode::InitStoreReadOnly ? 1 : 0;
        return n;
    };
    ASSERT_TRUE(waitUntil([&] { return told() > 0; }, 10000));
    for (const auto &[code, message] : std::as_const(host.codes)) {
        if (code == ZantoSDKErrorCode::InitStoreReadOnly)
            EXPECT_TRUE(message.contains(u"只读"_s)) << message.toStdString();
    }
    // The start-up is not refused for it.
    for (const QString &error : std::as_const(host.errors))
        EXPECT_FALSE(error.contains(u"只读"_s)) << error.toStdString();

    server->onReceiveSliceBegin();
    receiveChat(body(u"peer"_s, u"singleChat"_s));
    endSlice();
    EXPECT_EQ(storeScalar(u"SELECT COUNT(*) FROM message"_s), 0);
    EXPECT_EQ(told(), 1);
    server->setDelegate(nullptr);
}

// What the store found at start-up is said to the host once, as a notice
// with a code of its kind (no failure: the start-up goes on with a new
// store), with the store's own account as its detail: never two notices of
// one incident that contradict each other.
TEST_F(StoreErrorAtStartupTest, StoreFoundAtStartUpIsOneNoticeWithTheCodeOfItsKind)
{
    const struct
    {
        const char *name;
        // Leaves the data root's store as the start finds it.
        std::function<void(const QString &path)> prepare;
        ZantoSDKNoticeCode code;
        QString detail;
    } cases[] = {
        {"emptied or deleted behind the settings' back", [](const QString &) {}, ZantoSDKNoticeCode::StoreFoundEmpty,
         u"empty or missing"_s},
        {"not a database file",
         [](const QString &path) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write(QByteArray(8192, 'x'));
         },
         ZantoSDKNoticeCode::StoreSetAside, u"is not a database file. It was kept aside as"_s},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString root = dataRoot() + u"/case-%1"_s.arg(++n);
        ASSERT_TRUE(QDir().mkpath(root));
        ZantoPlatform::DataRoot::setPath(root);
        ZantoDatabaseUtil::resetConnections();
        ZantoConfigUtil::setDatabaseVersion(ZantoDatabaseUtil::kCurrentVersion); // set up before
        c.prepare(ZantoDatabaseQueue::defaultPath());

        StartupHost host;
        server->setDelegate(&host);
        server->initSDKEnvironment(u"bench"_s, u"http://127.0.0.1:9"_s);
        // The store's notices of a start come together.
        EXPECT_TRUE(waitUntil([&] { return !host.notices.isEmpty(); }, 10000));
        ASSERT_EQ(host.notices.size(), 1);
        EXPECT_EQ(host.notices.constFirst().code, c.code);
        EXPECT_FALSE(host.notices.constFirst().message.isEmpty());
        EXPECT_TRUE(host.notices.constFirst().detail.contains(c.detail))
            << host.notices.constFirst().detail.toStdString();
        // No failure of its own: the only one is the platform's, which this
        // case leaves unreachable.
        for (const QString &error : std::as_const(host.errors))
            EXPECT_NE(error, host.notices.constFirst().message);
        for (const auto &[code, message] : std::as_const(host.codes))
            EXPECT_EQ(code, ZantoSDKErrorCode::InitPlatformUnreachable) << message.toStdString();
        EXPECT_TRUE(ZantoDatabaseUtil::shareDatabaseUtil()->isReady());
        server->setDelegate(nullptr);
    }
}

} // namespace
