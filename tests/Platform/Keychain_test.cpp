/*
 * Tests the Keychain on its fallback backend: only the "IDFV" item is stored as an owner-only file
 * under the data root's Keychain folder, and other items are kept in memory, separately for each
 * data root. Invalid names are refused with one log line each. The device id file is neither read
 * nor written through a symbolic link or a pipe planted at the file or at its folder. The fixture
 * pins the fallback backend for each test and restores automatic selection afterwards.
 */
#include "Platform/DataRoot.h"
#include "Platform/Keychain.h"
#include "PlatformTestSupport.h"
#include "support/TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <optional>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::Keychain;

class KeychainTest : public ZantoTestCase
{
protected:
    void SetUp() override
    {
        ZantoTestCase::SetUp();
        // Never the developer's own keyring.
        Keychain::setBackend(Keychain::Backend::Fallback);
    }
    void TearDown() override
    {
        Keychain::setBackend(Keychain::Backend::Auto);
        ZantoTestCase::TearDown();
    }

    // Searches every file under the current data root, hidden ones and subfolders included, for
    // the given bytes; files that fail to open are skipped rather than counted.
    static bool anyFileUnderRootHolds(const QByteArray &needle)
    {
        QDirIterator it(ZantoPlatform::DataRoot::path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly) && f.readAll().contains(needle))
                return true;
        }
        return false;
    }
};

TEST_F(KeychainTest, DeviceIdGoesToAnOwnerOnlyFileThatOutlivesTheProcessState)
{
    EXPECT_FALSE(Keychain::load(u"IDFV"_s).has_value());
    ASSERT_TRUE(Keychain::save(u"IDFV"_s, "device-1"));
    const QString path = dataRoot() + u"/Keychain/IDFV"_s;
    ASSERT_TRUE(QFile::exists(path));
    // The file must give no read or write access to group or others.
    const auto perms = QFile::permissions(path);
    EXPECT_FALSE(perms & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup
                          | QFileDevice::WriteOther));
    EXPECT_EQ(Keychain::load(u"IDFV"_s).value_or(QByteArray()), QByteArray("device-1"));

    ASSERT_TRUE(Keychain::save(u"IDFV"_s, "device-2")); // replaces
    EXPECT_EQ(Keychain::load(u"IDFV"_s).value_or(QByteArray()), QByteArray("device-2"));
    ASSERT_TRUE(Keychain::remove(u"IDFV"_s));
    EXPECT_FALSE(Keychain::load(u"IDFV"_s).has_value());
}

TEST_F(KeychainTest, OtherItemsStayInMemoryPerDataRoot)
{
    const QByteArray token = "{\"token\":\"secret-upload-token\"}";
    ASSERT_TRUE(Keychain::save(u"ZANTO_CONFIG_QI_NIU_TOKEN_INFO"_s, token));
    EXPECT_EQ(Keychain::load(u"ZANTO_CONFIG_QI_NIU_TOKEN_INFO"_s).value_or(QByteArray()), token);
    // The token lives only in memory, since no file under the root holds it.
    EXPECT_FALSE(anyFileUnderRootHolds("secret-upload-token"));

    const QString mine = dataRoot();
    QTemporaryDir other;
    // Under another root the item is not found, and remove returning true after switching back
    // shows it survived, so memory items are kept per root.
    ZantoPlatform::DataRoot::setPath(other.path());
    EXPECT_FALSE(Keychain::load(u"ZANTO_CONFIG_QI_NIU_TOKEN_INFO"_s).has_value());
    ZantoPlatform::DataRoot::setPath(mine);
    EXPECT_TRUE(Keychain::remove(u"ZANTO_CONFIG_QI_NIU_TOKEN_INFO"_s));
    EXPECT_FALSE(Keychain::load(u"ZANTO_CONFIG_QI_NIU_TOKEN_INFO"_s).has_value());
}

TEST_F(KeychainTest, BadItemNamesAreRefusedWithALogLine)
{
    PlatformLogCapture log;
    EXPECT_FALSE(Keychain::save(QString(), "x"));
    EXPECT_FALSE(Keychain::load(u"a\0b"_s).has_value());
    EXPECT_FALSE(Keychain::remove(u""_s));
    // One log line for each of the three refused calls: a null name, a name holding a NUL
    // character and an empty name.
    EXPECT_EQ(log.captured().size(), 3);
    // Names with separators never become paths: only "IDFV" has a file.
    EXPECT_TRUE(Keychain::save(u"../../etc/x"_s, "v"));
    // Nothing is written outside the root, and load still returns the value, so it is kept in
    // memory.
    EXPECT_FALSE(QFile::exists(dataRoot() + u"/etc/x"_s));
    EXPECT_EQ(Keychain::load(u"../../etc/x"_s).value_or(QByteArray()), QByteArray("v"));
}

TEST_F(KeychainTest, PinnedBackendIsReported)
{
    EXPECT_EQ(Keychain::activeBackend(), Keychain::Backend::Fallback);
}

// A link or a pipe where the device id file goes (or a link in place of its
// folder) is never read or written through, and nothing waits on it: load
// finds no id, save replaces it with a private file of its own, and the
// outside file stays as it was.
TEST_F(KeychainTest, DeviceIdFileIsNeverReadOrWrittenThroughALinkOrAPipe)
{
    const QString path = dataRoot() + u"/Keychain/IDFV"_s;
    const QTemporaryDir elsewhere;
    const QString outside = elsewhere.path() + u"/idfv"_s;
    // Each intruder kind is planted at the id file's path, with "theirs" as the outside content,
    // before the three calls.
    for (const Intruder kind : kIntruders) {
        SCOPED_TRACE(intruderName(kind));
        ASSERT_TRUE(plantIntruder(kind, path, outside, "theirs"));
        std::optional<QByteArray> loaded;
        bool saved = false;
        std::optional<QByteArray> reloaded;
        // The three calls run inside rescuedFromFifo, and a true result is taken to mean they
        // blocked on the pipe.
        const bool rescued = rescuedFromFifo(path, [&] {
            loaded = Keychain::load(u"IDFV"_s);
            saved = Keychain::save(u"IDFV"_s, "device-1");
            reloaded = Keychain::load(u"IDFV"_s);
        });
        EXPECT_FALSE(rescued) << "waited on the pipe";
        EXPECT_FALSE(loaded.has_value()) << loaded.value_or(QByteArray()).toStdString();
        EXPECT_TRUE(saved);
        EXPECT_EQ(reloaded.value_or(QByteArray()), QByteArray("device-1"));
        EXPECT_FALSE(QFileInfo(path).isSymLink());
        EXPECT_TRUE(QFileInfo(path).isFile());
        // Owner read and write only, whatever stood at the path before.
        EXPECT_EQ(fileMode(path), 0600u);
        if (kind == Intruder::LinkToOutside) {
            QFile target(outside);
            ASSERT_TRUE(target.open(QIODevice::ReadOnly));
            EXPECT_EQ(target.readAll(), QByteArray("theirs"));
        }
        // Removing the id clears the path for the next intruder kind.
        ASSERT_TRUE(Keychain::remove(u"IDFV"_s));
    }

    // The folder itself a link to an outside folder that holds an id.
    const QString outsideDir = elsewhere.path() + u"/keychain"_s;
    ASSERT_TRUE(QDir().mkpath(outsideDir));
    // Drops the real folder so the link can take its place.
    QDir(dataRoot() + u"/Keychain"_s).removeRecursively();
    {
        QFile theirs(outsideDir + u"/IDFV"_s);
        ASSERT_TRUE(theirs.open(QIODevice::WriteOnly));
        theirs.write("theirs");
    }
    ASSERT_TRUE(QFile::link(outsideDir, dataRoot() + u"/Keychain"_s));
    EXPECT_FALSE(Keychain::load(u"IDFV"_s).has_value());
    // Remove reports success but must leave the outside file in place.
    EXPECT_TRUE(Keychain::remove(u"IDFV"_s));
    EXPECT_TRUE(QFile::exists(outsideDir + u"/IDFV"_s)) << "removed through the link";
    // Saving replaces the linked folder with a real one, so the new id lands inside the root.
    ASSERT_TRUE(Keychain::save(u"IDFV"_s, "device-2"));
    EXPECT_FALSE(QFileInfo(dataRoot() + u"/Keychain"_s).isSymLink());
    EXPECT_EQ(Keychain::load(u"IDFV"_s).value_or(QByteArray()), QByteArray("device-2"));
    QFile theirs(outsideDir + u"/IDFV"_s);
    ASSERT_TRUE(theirs.open(QIODevice::ReadOnly));
    EXPECT_EQ(theirs.readAll(), QByteArray("theirs"));
}
