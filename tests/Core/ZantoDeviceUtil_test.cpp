/*
 * Checks the machine-name table and the platform strings built from uname. The table gives a
 * display name for a known machine identifier and null for an unknown one. The platform string
 * falls back to the raw machine name when the lookup is null.
 */
#include "Core/ZantoDeviceUtil.h"
#include <ZantoSDK/ZantoSDKVersion.h>
#include "support/TestSupport.h"

#include <sys/utsname.h>

using namespace Qt::Literals::StringLiterals;

TEST(ZantoDeviceUtil, ModelTableKeepsTheGivenRows)
{
    // The table holds 80 rows, and the list below samples some, including distinct identifiers
    // that map to the same name.
    EXPECT_EQ(ZantoDeviceUtil::modelTableSize(), 80);
    const std::pair<QString, QString> rows[] = {
        {u"iPhone1,1"_s, u"iPhone(Original)"_s},
        {u"iPhone3,2"_s, u"iPhone 4(2G)"_s},
        {u"iPhone5,2"_s, u"iPhone 5(GSM+CDMA)"_s},
        {u"iPhone9,1"_s, u"国行日版港行iPhone 7"_s},
        {u"iPhone9,2"_s, u"港行国行iPhone 7 Plus"_s},
        {u"iPhone9,3"_s, u"美版台版iPhone 7"_s},
        {u"iPhone9,4"_s, u"美版台版iPhone 7 Plus"_s},
        {u"iPhone10,1"_s, u"国行日行iPhone 8"_s},
        {u"iPhone10,2"_s, u"国行日行iPhone 8 Plus"_s},
        {u"iPhone10,3"_s, u"国行日行iPhone X"_s},
        {u"iPhone10,4"_s, u"美版iPhone 8"_s},
        {u"iPhone10,5"_s, u"美版iPhone 8 Plus"_s},
        {u"iPhone10,6"_s, u"美版iPhone X"_s},
        {u"iPhone11,4"_s, u"iPhone XS Max"_s},
        {u"iPhone11,6"_s, u"iPhone XS Max"_s},
        {u"iPad2,5"_s, u"iPad Mini (WiFi)"_s},
        {u"iPad6,11"_s, u"iPad 5 (WiFi)"_s},
        {u"AppleTV3,1"_s, u"Apple TV 3"_s},
        {u"AppleTV3,2"_s, u"Apple TV 3"_s},
        {u"i386"_s, u"Simulator 386"_s},
        {u"x86_64"_s, u"Simulator 86_64"_s},
    };
    for (const auto &[machine, name] : rows)
        EXPECT_EQ(ZantoDeviceUtil::modelName(machine), name) << machine.toStdString();
    EXPECT_TRUE(ZantoDeviceUtil::modelName(u"aarch64"_s).isNull());
}

TEST(ZantoDeviceUtil, PlatformStringComesFromUname)
{
    struct utsname info {};
    ASSERT_EQ(uname(&info), 0);
    const QString machine = QString::fromUtf8(info.machine);
    EXPECT_EQ(ZantoDeviceUtil::hardwareType(), machine);
    // The expected value follows the fallback: the table name if there is one, otherwise uname's
    // machine field itself.
    const QString expected = ZantoDeviceUtil::modelName(machine).isNull() ? machine : ZantoDeviceUtil::modelName(machine);
    EXPECT_EQ(ZantoDeviceUtil::zanto_platformString(), expected);
    // The short version is the version string macro from the SDK header.
    EXPECT_EQ(ZantoDeviceUtil::zanto_appShortVersion(), QStringLiteral(ZANTOSDK_VERSION_STRING));
}
