#include "Platform/DataRoot.h"
#include "Platform/UserDefaults.h"
#include "PlatformTestSupport.h"
#include "support/TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <cstdlib>

#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::UserDefaults;

class UserDefaultsTest : public ZantoTestCase
{
protected:
    void SetUp() override
    {
        ZantoTestCase::SetUp();
        UserDefaults::reload();
    }

    static QByteArray fileBytes()
    {
        QFile f(UserDefaults::filePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The file as the case wants it, once what the settings still had on
    // its way landed.
    static void writeFile(const QByteArray &bytes)
    {
        UserDefaults::flush();
        QFile f(UserDefaults::filePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    static QStringList asideFiles()
    {
        return QDir(ZantoPlatform::DataRoot::path())
            .entryList({UserDefaults::fileName() + u".*"_s}, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }
};

TEST_F(UserDefaultsTest, RoundTripThroughTheFileWithKeysAsGiven)
{
    const QString urlKey = u"https://open.example.com/api|appUser/42"_s;
    const QVariantMap groups{{u"g1"_s, QVariantMap{{u"name"_s, u"组"_s}, {u"count"_s, 3}}}};
    ASSERT_TRUE(UserDefaults::setValue(u"ZANTO_CONFIG_DATABASE_VERSION"_s, 2));
    ASSERT_TRUE(UserDefaults::setValue(urlKey, u"q-1"_s));
    ASSERT_TRUE(UserDefaults::setValue(u"u1-ZANTO_CONFIG_GROUP_INFO"_s, groups));
    ASSERT_TRUE(UserDefaults::setValue(u"millis"_s, qint64(1767225600123)));
    ASSERT_TRUE(UserDefaults::setValue(u"flag"_s, true));
    ASSERT_TRUE(UserDefaults::setValue(u"list"_s, QVariantList{1, u"two"_s}));

    // The file is plain JSON with exactly those keys ("/" not mangled).
    UserDefaults::flush();
    const QJsonObject onDisk = QJsonDocument::fromJson(fileBytes()).object();
    EXPECT_EQ(onDisk.value(urlKey).toString(), u"q-1"_s);
    EXPECT_EQ(onDisk.value(u"ZANTO_CONFIG_DATABASE_VERSION"_s).toInteger(), 2);
    EXPECT_EQ(onDisk.size(), 6);
    const auto perms = QFile::permissions(UserDefaults::filePath());
    EXPECT_TRUE(perms.testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_FALSE(perms & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
                          | QFileDevice::WriteOther));

    // A fresh read from disk gives the same values and types back.
    UserDefaults::reload();
    EXPECT_EQ(UserDefaults::value(u"ZANTO_CONFIG_DATABASE_VERSION"_s).toInt(), 2);
    EXPECT_EQ(UserDefaults::value(urlKey).toString(), u"q-1"_s);
    EXPECT_EQ(UserDefaults::value(u"u1-ZANTO_CONFIG_GROUP_INFO"_s).toMap(), groups);
    EXPECT_EQ(UserDefaults::value(u"millis"_s).toLongLong(), 1767225600123);
    EXPECT_EQ(UserDefaults::value(u"millis"_s).typeId(), QMetaType::LongLong);
    EXPECT_EQ(UserDefaults::value(u"flag"_s).typeId(), QMetaType::Bool);
    EXPECT_EQ(UserDefaults::value(u"list"_s).toList().size(), 2);
    EXPECT_FALSE(UserDefaults::value(u"absent"_s).isValid());

    // Nil removes: an invalid variant and a null text alike.
    ASSERT_TRUE(UserDefaults::setValue(u"flag"_s, QVariant()));
    ASSERT_TRUE(UserDefaults::setValue(urlKey, QString()));
    UserDefaults::reload();
    EXPECT_FALSE(UserDefaults::contains(u"flag"_s));
    EXPECT_FALSE(UserDefaults::contains(urlKey));
    EXPECT_TRUE(UserDefaults::setValue(u"empty"_s, u""_s)); // empty text is a value
    EXPECT_TRUE(UserDefaults::contains(u"empty"_s));

    // Written atomically: nothing but the settings file is left behind.
    UserDefaults::flush();
    EXPECT_TRUE(asideFiles().isEmpty());
    const QStringList all = QDir(dataRoot()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(all, QStringList{UserDefaults::fileName()});
}

TEST_F(UserDefaultsTest, FollowsTheDataRoot)
{
    const QString mine = dataRoot();
    UserDefaults::setValue(u"k"_s, u"first"_s);
    QTemporaryDir other;
    ZantoPlatform::DataRoot::setPath(other.path());
    EXPECT_FALSE(UserDefaults::value(u"k"_s).isValid());
    UserDefaults::setValue(u"k"_s, u"second"_s);
    ZantoPlatform::DataRoot::setPath(mine);
    EXPECT_EQ(UserDefaults::value(u"k"_s).toString(), u"first"_s);
    ZantoPlatform::DataRoot::setPath(other.path());
    EXPECT_EQ(UserDefaults::value(u"k"_s).toString(), u"second"_s);
    ZantoPlatform::DataRoot::setPath(mine);
}

// A change is read back at once, whatever the file holds yet; the file gets
// the newest state behind the caller, and a change made under one data root
// goes to that root's file even when the root changes before it is written.
TEST_F(UserDefaultsTest, ChangesAreReadAtOnceAndReachTheFileOfTheirRootBehindTheCaller)
{
    const QString first = dataRoot();
    for (int i = 0; i < 300; ++i) {
        ASSERT_TRUE(UserDefaults::setValue(u"count"_s, i));
        ASSERT_EQ(UserDefaults::value(u"count"_s).toInt(), i);
    }
    ASSERT_TRUE(UserDefaults::setValue(u"root"_s, u"first"_s));
    QTemporaryDir other;
    ZantoPlatform::DataRoot::setPath(other.path());
    ASSERT_TRUE(UserDefaults::setValue(u"root"_s, u"other"_s));
    UserDefaults::flush();

    const auto onDisk = [](const QString &root) {
        QFile f(root + u'/' + UserDefaults::fileName());
        return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
    };
    EXPECT_EQ(onDisk(first).value(u"count"_s).toInt(), 299);
    EXPECT_EQ(onDisk(first).value(u"root"_s).toString(), u"first"_s);
    EXPECT_EQ(onDisk(other.path()).value(u"root"_s).toString(), u"other"_s);
    EXPECT_FALSE(onDisk(other.path()).contains(u"count"_s));
    EXPECT_EQ(fileMode(other.path() + u'/' + UserDefaults::fileName()), 0600u);
    // No temporary file is left beside either.
    for (const QString &root : {first, other.path()})
        EXPECT_EQ(QDir(root).entryList(QDir::Files | QDir::Hidden), QStringList{UserDefaults::fileName()});
    ZantoPlatform::DataRoot::setPath(first);
}

// A write that fails (a folder with files in it where the file goes) is
// logged; the value stays in memory, and the next change writes everything
// once the file can be written again.
TEST_F(UserDefaultsTest, FailedWriteIsLoggedAndTheNextChangeWritesEverything)
{
    ASSERT_TRUE(UserDefaults::setValue(u"a"_s, 1));
    UserDefaults::flush();
    PlatformLogCapture log;
    const QString path = UserDefaults::filePath();
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkpath(path + u"/in-the-way"_s));
    EXPECT_TRUE(UserDefaults::setValue(u"b"_s, 2));
    UserDefaults::flush();
    // The writer logs after it marked the change written.
    EXPECT_TRUE(waitUntil([&log] { return log.captured().join(u'\n').contains(u"settings file write failed"_s); },
                          kGenerousWaitMs))
        << log.captured().join(u'\n').toStdString();
    EXPECT_EQ(UserDefaults::value(u"b"_s).toInt(), 2);
    ASSERT_TRUE(QDir(path).removeRecursively());
    EXPECT_TRUE(UserDefaults::setValue(u"c"_s, 3));
    UserDefaults::reload();
    EXPECT_EQ(UserDefaults::value(u"a"_s).toInt(), 1);
    EXPECT_EQ(UserDefaults::value(u"b"_s).toInt(), 2);
    EXPECT_EQ(UserDefaults::value(u"c"_s).toInt(), 3);
}

// A process that changes a setting and exits at once still leaves it in
// the file: what is not written yet is written at exit.
TEST_F(UserDefaultsTest, WhatIsNotWrittenYetIsWrittenAtExit)
{
    if (qEnvironmentVariableIsSet("ZANTO_SETTINGS_EXIT_CHILD")) {
        // The child: a burst of changes, then exit without any flush of ours.
        QDir(dataRoot()).removeRecursively(); // the case's own root goes unused
        ZantoPlatform::DataRoot::setPath(qEnvironmentVariable("ZANTO_SETTINGS_EXIT_CHILD"));
        for (int i = 0; i <= 50; ++i)
            UserDefaults::setValue(u"last"_s, i);
        std::exit(0);
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"ZANTO_SETTINGS_EXIT_CHILD"_s, dataRoot() + u"/child"_s);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {u"--gtest_filter=UserDefaultsTest.WhatIsNotWrittenYetIsWrittenAtExit"_s});
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
    QFile f(dataRoot() + u"/child/"_s + UserDefaults::fileName());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(f.readAll()).object().value(u"last"_s).toInt(), 50);
}

TEST_F(UserDefaultsTest, BadFilesAreMovedAsideAndLoggedNeverOverwritten)
{
    struct Case
    {
        const char *what;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"invalid JSON", QByteArray("{\"ZANTO_CONFIG_DATABASE_VERSION\": 2,")},
        {"non-UTF-8 bytes", QByteArray("{\"k\": \"\xff\xfe\xc3\x28\"}")},
        {"array at the top", QByteArray("[1, 2]")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString &f : asideFiles())
            QFile::remove(QDir(dataRoot()).filePath(f));
        writeFile(c.bytes);
        UserDefaults::reload();
        PlatformLogCapture log;

        // Documented answer for a bad file: nothing stored.
        EXPECT_FALSE(UserDefaults::value(u"ZANTO_CONFIG_DATABASE_VERSION"_s).isValid());
        ASSERT_EQ(log.captured().size(), 1);
        EXPECT_TRUE(log.captured().first().startsWith(u"WARN settings file"_s)) << log.captured().first().toStdString();
        EXPECT_TRUE(log.captured().first().contains(u"moved aside"_s));

        // The bad bytes are kept beside, untouched by the next write.
        const QStringList aside = asideFiles();
        ASSERT_EQ(aside.size(), 1);
        EXPECT_TRUE(aside.first().contains(u".corrupt-"_s));
        ASSERT_TRUE(UserDefaults::setValue(u"new"_s, 1));
        QFile kept(QDir(dataRoot()).filePath(aside.first()));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), c.bytes);
        EXPECT_EQ(UserDefaults::value(u"new"_s).toInt(), 1);
    }
}

TEST_F(UserDefaultsTest, UnreadableFileIsMovedAside)
{
    // A directory where the file should be cannot be read (also as root).
    ASSERT_TRUE(QDir().mkpath(UserDefaults::filePath()));
    QFile inner(UserDefaults::filePath() + u"/keep"_s);
    ASSERT_TRUE(inner.open(QIODevice::WriteOnly));
    inner.close();
    UserDefaults::reload();
    PlatformLogCapture log;

    EXPECT_FALSE(UserDefaults::value(u"k"_s).isValid());
    ASSERT_EQ(log.captured().size(), 1);
    EXPECT_TRUE(log.captured().first().contains(u"unreadable"_s));
    const QStringList aside = asideFiles();
    ASSERT_EQ(aside.size(), 1);
    EXPECT_TRUE(QFile::exists(QDir(dataRoot()).filePath(aside.first()) + u"/keep"_s));
    EXPECT_TRUE(UserDefaults::setValue(u"k"_s, 5));
    UserDefaults::reload();
    EXPECT_EQ(UserDefaults::value(u"k"_s).toInt(), 5);
}

TEST_F(UserDefaultsTest, FileThatCannotBeMovedAsideIsNotOverwritten)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root ignores directory permissions";
    writeFile("{broken");
    UserDefaults::reload();
    QFile::setPermissions(dataRoot(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    PlatformLogCapture log;
    EXPECT_FALSE(UserDefaults::setValue(u"k"_s, 1));
    QFile::setPermissions(dataRoot(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(fileBytes(), QByteArray("{broken"));
    EXPECT_GE(log.captured().size(), 2);
    EXPECT_EQ(UserDefaults::value(u"k"_s).toInt(), 1); // kept in memory for this run
}

// A link or a pipe in the settings file's place is never read or written
// through, and nothing waits on it: the settings start empty (with a log
// line), the next write replaces it with a private file of its own, and the
// outside file stays as it was.
TEST_F(UserDefaultsTest, SettingsFileIsNeverReadOrWrittenThroughALinkOrAPipe)
{
    const QString path = UserDefaults::filePath();
    const QTemporaryDir elsewhere;
    const QString outside = elsewhere.path() + u"/settings.json"_s;
    const QByteArray theirs = R"({"theirs":"outside"})";
    for (const Intruder kind : kIntruders) {
        SCOPED_TRACE(intruderName(kind));
        ASSERT_TRUE(plantIntruder(kind, path, outside, theirs));
        PlatformLogCapture log;
        QVariant before;
        bool written = false;
        const bool rescued = rescuedFromFifo(path, [&] {
            UserDefaults::reload();
            before = UserDefaults::value(u"theirs"_s);
            written = UserDefaults::setValue(u"mine"_s, u"inside"_s);
            UserDefaults::reload();
        });
        EXPECT_FALSE(rescued) << "waited on the pipe";
        EXPECT_FALSE(before.isValid()) << before.toString().toStdString();
        EXPECT_TRUE(written);
        EXPECT_EQ(UserDefaults::value(u"mine"_s).toString(), u"inside"_s);
        EXPECT_FALSE(QFileInfo(path).isSymLink());
        EXPECT_TRUE(QFileInfo(path).isFile());
        EXPECT_EQ(fileMode(path), 0600u);
        if (kind != Intruder::DanglingLink) {
            EXPECT_TRUE(log.captured().join(u'\n').contains(u"not a plain file"_s))
                << log.captured().join(u'\n').toStdString();
        }
        if (kind == Intruder::LinkToOutside) {
            QFile target(outside);
            ASSERT_TRUE(target.open(QIODevice::ReadOnly));
            EXPECT_EQ(target.readAll(), theirs);
        }
        ASSERT_TRUE(UserDefaults::remove(u"mine"_s));
        UserDefaults::flush();
    }
}
