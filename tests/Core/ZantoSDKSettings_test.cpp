/*
 * Checks where ZantoSDKSettings takes each value: a value set through a setter wins, then the
 * matching environment variable, then a built-in default. That default must equal the value in the
 * local platform's Python source. reset drops set values, and the fixture calls it before and
 * after each test, so no test sees another's values. setDataRoot is also checked to pass its path
 * through to ZantoPlatform::DataRoot.
 */
#include "Core/ZantoSDKSettings.h"
#include "Platform/DataRoot.h"
#include "support/TestSupport.h"

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>

using namespace Qt::Literals::StringLiterals;

class ZantoSDKSettingsTest : public ZantoTestCase
{
protected:
    void SetUp() override
    {
        ZantoTestCase::SetUp();
        ZantoSDKSettings::reset();
    }
    void TearDown() override
    {
        ZantoSDKSettings::reset();
        // Unsets the variables a test may have put in the environment, so later tests fall back to
        // the defaults.
        for (const char *name : {"ZANTO_SIGN_KEY", "ZANTO_DES_KEY", "ZANTO_AUTHID_KEY2", "ZANTO_DEV_OPEN_API"})
            qunsetenv(name);
        ZantoTestCase::TearDown();
    }
};

TEST_F(ZantoSDKSettingsTest, DefaultsAreTheLocalPlatformsOwn)
{
    for (const char *name : {"ZANTO_SIGN_KEY", "ZANTO_DES_KEY", "ZANTO_AUTHID_KEY1", "ZANTO_AUTHID_KEY2",
                             "ZANTO_AUTHID_KEY3", "ZANTO_AUTHID_KEY4"}) {
        // A value from outside would hide the built-in default, so the test skips instead of
        // failing.
        if (qEnvironmentVariableIsSet(name))
            GTEST_SKIP() << name << " is set in the environment";
    }
    // Read the shared values from the local platform's own source.
    QFile source(QStringLiteral(ZANTO_SOURCE_DIR) + u"/tools/localplatform/platformstate.py"_s);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(source.readAll());
    QHash<QString, QString> shared;
    // Matches entries of the form "name": ("ZANTO_...", "value"). Each variable name is stored
    // with its quoted value, so the defaults are compared with the platform's own without copying
    // them here.
    QRegularExpression entry(uR"re("(\w+)":\s*\("(ZANTO_\w+)",\s*"([^"]*)"\))re"_s);
    for (auto it = entry.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        shared.insert(m.captured(2), m.captured(3));
    }
    // Six entries are expected: the sign key, the DES key and four authid keys. Any other count
    // means the pattern no longer matches the source as expected.
    ASSERT_EQ(shared.size(), 6);
    EXPECT_EQ(ZantoSDKSettings::signKey(), shared.value(u"ZANTO_SIGN_KEY"_s));
    // Lengths are checked as well as values: 25 characters, 16 characters, and 10 UTF-8 bytes for
    // each authid key.
    EXPECT_EQ(ZantoSDKSettings::signKey().size(), 25);
    EXPECT_EQ(ZantoSDKSettings::desKey(), shared.value(u"ZANTO_DES_KEY"_s));
    EXPECT_EQ(ZantoSDKSettings::desKey().size(), 16);
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(ZantoSDKSettings::authidKey(i), shared.value(u"ZANTO_AUTHID_KEY%1"_s.arg(i)));
        EXPECT_EQ(ZantoSDKSettings::authidKey(i).toUtf8().size(), 10);
    }
    // authidKey takes indices 1 to 4; 0 and 5 give an empty string.
    EXPECT_TRUE(ZantoSDKSettings::authidKey(0).isEmpty());
    EXPECT_TRUE(ZantoSDKSettings::authidKey(5).isEmpty());
    EXPECT_TRUE(ZantoSDKSettings::devOpenAPI().startsWith(u"http://"_s));
    EXPECT_TRUE(ZantoSDKSettings::testOpenAPI().startsWith(u"http://"_s));
}

TEST_F(ZantoSDKSettingsTest, SetValueBeatsEnvironmentBeatsDefault)
{
    qputenv("ZANTO_SIGN_KEY", "FromEnvironment");
    qputenv("ZANTO_AUTHID_KEY2", "envauth222");
    qputenv("ZANTO_DEV_OPEN_API", "http://127.0.0.1:9999");
    // With nothing set through a setter, each environment variable wins over its built-in default.
    EXPECT_EQ(ZantoSDKSettings::signKey(), u"FromEnvironment"_s);
    EXPECT_EQ(ZantoSDKSettings::authidKey(2), u"envauth222"_s);
    EXPECT_EQ(ZantoSDKSettings::devOpenAPI(), u"http://127.0.0.1:9999"_s);

    ZantoSDKSettings::setSignKey(u"FromHost"_s);
    ZantoSDKSettings::setAuthidKey(2, u"hostauth22"_s);
    ZantoSDKSettings::setAuthidKey(7, u"ignored"_s);
    ZantoSDKSettings::setDesKey(u"HostDesKey"_s);
    ZantoSDKSettings::setTestOpenAPI(u"http://test.example"_s);
    EXPECT_EQ(ZantoSDKSettings::signKey(), u"FromHost"_s);
    EXPECT_EQ(ZantoSDKSettings::authidKey(2), u"hostauth22"_s);
    EXPECT_EQ(ZantoSDKSettings::desKey(), u"HostDesKey"_s);
    EXPECT_EQ(ZantoSDKSettings::testOpenAPI(), u"http://test.example"_s);

    ZantoSDKSettings::setSignKey(QString()); // empty: back to the environment
    EXPECT_EQ(ZantoSDKSettings::signKey(), u"FromEnvironment"_s);
    // reset clears the host-set authid key 2, so the environment value shows again.
    ZantoSDKSettings::reset();
    EXPECT_EQ(ZantoSDKSettings::authidKey(2), u"envauth222"_s);
}

TEST_F(ZantoSDKSettingsTest, DataRootForwardsToThePlatform)
{
    QTemporaryDir dir;
    // Saves the current root so the last step can restore it for later tests.
    const QString mine = dataRoot();
    ZantoSDKSettings::setDataRoot(dir.path());
    // The new root is reported both by ZantoSDKSettings and by the platform's DataRoot.
    EXPECT_EQ(ZantoSDKSettings::dataRoot(), dir.path());
    EXPECT_EQ(ZantoPlatform::DataRoot::path(), dir.path());
    ZantoSDKSettings::setDataRoot(mine);
}
