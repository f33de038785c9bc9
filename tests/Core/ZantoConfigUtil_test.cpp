/*
 * Checks the settings store: defaults when nothing is stored, how keys are formed per user and
 * globally, and dictionary entries keyed by group or message id. It also covers the upload token
 * kept in the keychain, a corrupt settings file, and stored values of unexpected types. Each test
 * starts with the fallback keychain backend, reloaded settings, an empty log and the current user
 * u1. Writes reach the file later, so fileObject flushes before reading it. Per-user keys take two
 * forms: the user id joined directly to the key, or joined with a hyphen for dictionary entries.
 */
#include "Core/ZantoConfigUtil.h"
#include "Core/ZantoLog.h"
#include "Core/ZantoRuntimeState.h"
#include "Platform/DataRoot.h"
#include "Platform/Keychain.h"
#include "Platform/UserDefaults.h"
#include "support/TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::UserDefaults;

class ZantoConfigUtilTest : public ZantoTestCase
{
protected:
    void SetUp() override
    {
        ZantoTestCase::SetUp();
        ZantoPlatform::Keychain::setBackend(ZantoPlatform::Keychain::Backend::Fallback);
        // Reloaded so values left in memory by an earlier test do not show through.
        UserDefaults::reload();
        ZantoLogTesting::clearBuffer();
        // Every per-user key below starts with u1 unless a test switches the user.
        ZantoRuntimeState::setQevUserId(u"u1"_s);
    }
    void TearDown() override
    {
        ZantoPlatform::Keychain::setBackend(ZantoPlatform::Keychain::Backend::Auto);
        ZantoLogTesting::clearBuffer();
        ZantoTestCase::TearDown();
    }

    // The file once every change reached it (they are written behind).
    static QJsonObject fileObject()
    {
        // Without the flush, the file may not yet hold the latest changes.
        UserDefaults::flush();
        QFile f(UserDefaults::filePath());
        // A missing or unreadable file reads as an empty object, so the key count still works.
        return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
    }
};

TEST_F(ZantoConfigUtilTest, NothingStoredGivesTheDefaults)
{
    // Voice and vibrate default to on, the database version to 0, texts to null and dictionaries
    // to empty.
    EXPECT_TRUE(ZantoConfigUtil::getEnableVoice());
    EXPECT_TRUE(ZantoConfigUtil::getEnableVibrate());
    EXPECT_EQ(ZantoConfigUtil::getDatabaseVersion(), 0);
    EXPECT_TRUE(ZantoConfigUtil::getChannelListDate().isNull());
    EXPECT_TRUE(ZantoConfigUtil::getQiNiuToken().isNull());
    EXPECT_TRUE(ZantoConfigUtil::getGroupInfo(u"g1"_s).isEmpty());
    EXPECT_TRUE(ZantoConfigUtil::getGroupMember(u"g1"_s).isNull());
    EXPECT_FALSE(ZantoConfigUtil::getRequestVersion(ZANTO_CONFIG_REQUEST_VERSION_QEVUSER).isValid());
}

TEST_F(ZantoConfigUtilTest, KeysInBothPerUserFormsAndGlobal)
{
    // The database version is global, and the channel date uses the joined form
    // u1ZANTO_CONFIG_CHANNEL_DATE. Group info and request versions use the hyphen form u1-KEY,
    // each holding one dictionary keyed by group id or request name.
    ZantoConfigUtil::setDatabaseVersion(2);
    ZantoConfigUtil::setChannelListDate(u"42"_s);
    ASSERT_TRUE(ZantoConfigUtil::setGroupInfo({{u"name"_s, u"g"_s}}, u"g1"_s));
    ASSERT_TRUE(ZantoConfigUtil::setRequestVersion(u"1767225600123"_s, ZANTO_CONFIG_REQUEST_VERSION_QEVUSER));
    // Written through setValue under the joined key, bypassing any typed setter, to show the
    // stored sense.
    ZantoConfigUtil::setValue(u"u1ZANTO_CONFIG_ENABLE_VOICE"_s, true);

    const QJsonObject file = fileObject();
    EXPECT_EQ(file.value(u"ZANTO_CONFIG_DATABASE_VERSION"_s).toInteger(), 2);
    EXPECT_EQ(file.value(u"u1ZANTO_CONFIG_CHANNEL_DATE"_s).toString(), u"42"_s);
    EXPECT_EQ(file.value(u"u1-ZANTO_CONFIG_GROUP_INFO"_s).toObject().value(u"g1"_s).toObject().value(u"name"_s).toString(),
              u"g"_s);
    EXPECT_EQ(file.value(u"u1-ZANTO_CONFIG_REQUEST_VERSION"_s)
                  .toObject()
                  .value(u"ZANTO_CONFIG_REQUEST_VERSION_QEVUSER"_s)
                  .toString(),
              u"1767225600123"_s);
    // Five keys: the four written by the typed setters plus the voice key; nothing else lands in
    // the file.
    EXPECT_EQ(file.size(), 5);

    // Stored inverted: YES under the key means sounds off.
    EXPECT_FALSE(ZantoConfigUtil::getEnableVoice());
    EXPECT_TRUE(ZantoConfigUtil::getEnableVibrate());
    EXPECT_EQ(ZantoConfigUtil::getChannelListDate(), u"42"_s);
    EXPECT_EQ(ZantoConfigUtil::getDatabaseVersion(), 2);

    // Another user reads and writes their own keys; no user prints "(null)".
    ZantoRuntimeState::setQevUserId(u"u2"_s);
    // Under u2 none of u1's values are seen, and voice falls back to its default.
    EXPECT_TRUE(ZantoConfigUtil::getChannelListDate().isNull());
    EXPECT_TRUE(ZantoConfigUtil::getEnableVoice());
    EXPECT_TRUE(ZantoConfigUtil::getGroupInfo(u"g1"_s).isEmpty());
    EXPECT_EQ(ZantoConfigUtil::userJoinedKey(u"K"_s), u"u2K"_s);
    EXPECT_EQ(ZantoConfigUtil::userDictionaryKey(u"K"_s), u"u2-K"_s);
    ZantoRuntimeState::setQevUserId(QString());
    EXPECT_EQ(ZantoConfigUtil::userJoinedKey(u"K"_s), u"(null)K"_s);
}

TEST_F(ZantoConfigUtilTest, PerUserDictionaryStoreEdgeCases)
{
    // Two groups give one dictionary, u1-ZANTO_CONFIG_GROUP_MEMBER, with two entries; the count is
    // checked after the blank ids.
    ASSERT_TRUE(ZantoConfigUtil::setGroupMember(u"1"_s, u"g1"_s));
    ASSERT_TRUE(ZantoConfigUtil::setGroupMember(u"1"_s, u"g2"_s));

    // A blank group id answers NO and changes nothing (and says so in the log).
    for (const QString &blank : {QString(), u""_s, u"  \n"_s, u"\u2006"_s}) {
        // Blank covers null, empty, whitespace with a newline and a Unicode space. The four ids
        // give four log lines, one per id.
        EXPECT_FALSE(ZantoConfigUtil::setGroupMember(u"1"_s, blank));
        EXPECT_FALSE(ZantoConfigUtil::getObjectValue(blank, ZANTO_CONFIG_GROUP_MEMBER).isValid());
    }
    EXPECT_EQ(ZantoLogTesting::allBufferedEntries().size(), 4);
    EXPECT_EQ(ZantoConfigUtil::getValue(u"u1-ZANTO_CONFIG_GROUP_MEMBER"_s).toMap().size(), 2);

    // A blank text value removes the entry; an emptied dictionary stays.
    ASSERT_TRUE(ZantoConfigUtil::setGroupMember(u" "_s, u"g1"_s));
    // Setting a whitespace value answered true yet removed g1's entry, so the read gives null.
    EXPECT_TRUE(ZantoConfigUtil::getGroupMember(u"g1"_s).isNull());
    ZantoConfigUtil::clearGroupMember(u"g2"_s);
    const QVariant emptied = ZantoConfigUtil::getValue(u"u1-ZANTO_CONFIG_GROUP_MEMBER"_s);
    // Checked by type: after g2, the last entry, is cleared, what remains is an empty map, not an
    // invalid value.
    EXPECT_EQ(emptied.typeId(), QMetaType::QVariantMap);
    EXPECT_TRUE(emptied.toMap().isEmpty());

    // Clearing everything of one user leaves another user's dictionary.
    ZantoConfigUtil::setGroupInfo({{u"a"_s, 1}}, u"g1"_s);
    ZantoRuntimeState::setQevUserId(u"u2"_s);
    ZantoConfigUtil::setGroupInfo({{u"b"_s, 2}}, u"g1"_s);
    // clearAllGroupInfo removes the whole u2-ZANTO_CONFIG_GROUP_INFO key, unlike clearing a single
    // group member, which leaves its emptied map.
    ZantoConfigUtil::clearAllGroupInfo();
    EXPECT_TRUE(ZantoConfigUtil::getGroupInfo(u"g1"_s).isEmpty());
    EXPECT_FALSE(UserDefaults::contains(u"u2-ZANTO_CONFIG_GROUP_INFO"_s));
    ZantoRuntimeState::setQevUserId(u"u1"_s);
    // The map written under u1 before the switch is intact.
    EXPECT_EQ(ZantoConfigUtil::getGroupInfo(u"g1"_s), (QVariantMap{{u"a"_s, 1}}));
}

TEST_F(ZantoConfigUtilTest, QuotedMessagesPerGroup)
{
    // Quoted messages are stored per group as a dictionary from message id to the raw text.
    ASSERT_TRUE(ZantoConfigUtil::setHttpGroupMsgById(u"{\"m\":1}"_s, u"g1"_s, u"m1"_s));
    ASSERT_TRUE(ZantoConfigUtil::setHttpGroupMsgById(u"{\"m\":2}"_s, u"g1"_s, u"m2"_s));
    EXPECT_EQ(ZantoConfigUtil::getHttpGroupMsgStrById(u"g1"_s, u"m1"_s), u"{\"m\":1}"_s);
    EXPECT_EQ(ZantoConfigUtil::getGroupMsgByGroupId(u"g1"_s).size(), 2);
    // A null message id reads as null and cannot be written.
    EXPECT_TRUE(ZantoConfigUtil::getHttpGroupMsgStrById(u"g1"_s, QString()).isNull());
    EXPECT_FALSE(ZantoConfigUtil::setHttpGroupMsgById(u"x"_s, u"g1"_s, QString()));
    ASSERT_TRUE(ZantoConfigUtil::setHttpGroupMsgById(QString(), u"g1"_s, u"m1"_s)); // nil removes
    // Only m2 remains after m1's removal.
    EXPECT_EQ(ZantoConfigUtil::getGroupMsgByGroupId(u"g1"_s).keys(), QStringList{u"m2"_s});
}

TEST_F(ZantoConfigUtilTest, UploadTokenKeepsOtherEntriesAndNeverReachesTheSettingsFile)
{
    // Written first so the settings file exists and the scan below has a file to search.
    ZantoConfigUtil::setValue(u"unrelated"_s, 1); // the settings file exists
    // Something else stored in the token item before.
    ZantoPlatform::Keychain::save(ZANTO_CONFIG_QI_NIU_TOKEN_INFO, "[{\"expires\":99}]");
    ZantoConfigUtil::setQiNiuToken(u"up-token-secret"_s);
    EXPECT_EQ(ZantoConfigUtil::getQiNiuToken(), u"up-token-secret"_s);
    // The raw keychain bytes still hold the entry written before, so setting the token adds to the
    // item instead of replacing it.
    const QByteArray raw = ZantoPlatform::Keychain::load(ZANTO_CONFIG_QI_NIU_TOKEN_INFO).value_or(QByteArray());
    EXPECT_TRUE(raw.contains("\"expires\":99")) << raw.constData();

    // Every file under the data root, hidden ones and subfolders included, is searched for the
    // token text, and so is each buffered log line.
    QDirIterator it(dataRoot(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_FALSE(f.readAll().contains("up-token-secret")) << f.fileName().toStdString();
    }
    for (const QString &line : ZantoLogTesting::allBufferedEntries())
        EXPECT_FALSE(line.contains(u"up-token-secret"_s));

    // A null token clears only the token: the getter gives null and the other entry is still in
    // the item.
    ZantoConfigUtil::setQiNiuToken(QString());
    EXPECT_TRUE(ZantoConfigUtil::getQiNiuToken().isNull());
    EXPECT_TRUE(ZantoPlatform::Keychain::load(ZANTO_CONFIG_QI_NIU_TOKEN_INFO)
                    .value_or(QByteArray())
                    .contains("expires"));
}

TEST_F(ZantoConfigUtilTest, CorruptSettingsFileIsKeptAsideAndLogged)
{
    {
        // A truncated JSON object, missing its closing brace, is written as the settings file.
        QFile f(UserDefaults::filePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{\"ZANTO_CONFIG_DATABASE_VERSION\": 2");
    }
    UserDefaults::reload();
    // The unreadable file gives the default 0, not the 2 it partly holds, plus one warning line.
    EXPECT_EQ(ZantoConfigUtil::getDatabaseVersion(), 0);
    const QStringList lines = ZantoLogTesting::allBufferedEntries();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().contains(u"[WARN] settings file"_s)) << lines.first().toStdString();
    EXPECT_TRUE(lines.first().contains(u"moved aside"_s));
    // The next write creates a new file, and the old bytes are found unchanged under the settings
    // file name plus .corrupt- and a suffix.
    ZantoConfigUtil::setDatabaseVersion(2);
    const QStringList aside =
        QDir(dataRoot()).entryList({UserDefaults::fileName() + u".corrupt-*"_s}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    QFile kept(QDir(dataRoot()).filePath(aside.first()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("{\"ZANTO_CONFIG_DATABASE_VERSION\": 2"));
}

TEST_F(ZantoConfigUtilTest, StoredValuesOfOtherTypesReadSafely)
{
    // Hand-edited or older files: numbers and texts where the other is expected.
    ZantoConfigUtil::setValue(u"ZANTO_CONFIG_DATABASE_VERSION"_s, u" 2"_s);
    // Each value has a type other than its getter expects: padded text for the version, a number
    // for the date, YES text for vibrate, and text where a dictionary belongs.
    ZantoConfigUtil::setValue(u"u1ZANTO_CONFIG_CHANNEL_DATE"_s, qint64(42));
    ZantoConfigUtil::setValue(u"u1ZANTO_CONFIG_ENABLE_VIBRATE"_s, u"YES"_s);
    ZantoConfigUtil::setValue(u"u1-ZANTO_CONFIG_GROUP_INFO"_s, u"not a dictionary"_s);
    // The padded text reads as the number 2, and the stored number reads back as the text 42.
    EXPECT_EQ(ZantoConfigUtil::getDatabaseVersion(), 2);
    EXPECT_EQ(ZantoConfigUtil::getChannelListDate(), u"42"_s);
    // YES under the vibrate key means off, as it does for voice.
    EXPECT_FALSE(ZantoConfigUtil::getEnableVibrate());
    // A value that is not a dictionary reads as empty, and the next set overwrites it instead of
    // failing.
    EXPECT_TRUE(ZantoConfigUtil::getGroupInfo(u"g1"_s).isEmpty());
    EXPECT_TRUE(ZantoConfigUtil::setGroupInfo({{u"x"_s, 1}}, u"g1"_s)); // replaces the bad value
    EXPECT_EQ(ZantoConfigUtil::getGroupInfo(u"g1"_s).value(u"x"_s).toInt(), 1);
}
