/*
 * Names the device the program runs on. The uname machine identifier is looked up in a fixed table
 * of display names, and the raw identifier is used when the table has no row for it. The looked-up
 * name is computed once and cached for the process. The SDK version text comes from a build-time
 * macro.
 */
#include "Core/ZantoDeviceUtil.h"

#include <ZantoSDK/ZantoSDKVersion.h>

#include <QtCore/QHash>

#include <sys/utsname.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Both fields point at static literals, so building the table allocates only the QHash and its
// strings.
struct Row
{
    const char *machine;
    const char16_t *name;
};

// Kept as the platform's table gives it (the servers group devices by these
// names); "x86_64" is what a Linux PC reports.
constexpr Row kModels[] = {
    {"iPhone1,1", u"iPhone(Original)"},
    {"iPhone1,2", u"iPhone 3G"},
    {"iPhone2,1", u"iPhone 3GS"},
    {"iPhone3,1", u"iPhone 4(GSM)"},
    {"iPhone3,2", u"iPhone 4(2G)"},
    {"iPhone3,3", u"iPhone 4(CDMA)"},
    {"iPhone4,1", u"iPhone 4S"},
    {"iPhone5,1", u"iPhone 5(GSM)"},
    {"iPhone5,2", u"iPhone 5(GSM+CDMA)"},
    {"iPhone5,3", u"iPhone 5c(GSM)"},
    {"iPhone5,4", u"iPhone 5c(GSM+CDMA)"},
    {"iPhone6,1", u"iPhone 5s(GSM)"},
    {"iPhone6,2", u"iPhone 5s(GSM+CDMA)"},
    {"iPhone7,1", u"iPhone 6 Plus"},
    {"iPhone7,2", u"iPhone 6"},
    {"iPhone8,1", u"iPhone 6s"},
    {"iPhone8,2", u"iPhone 6s Plus"},
    {"iPhone8,4", u"iPhone SE"},
    {"iPhone9,1", u"国行日版港行iPhone 7"},
    {"iPhone9,2", u"港行国行iPhone 7 Plus"},
    {"iPhone9,3", u"美版台版iPhone 7"},
    {"iPhone9,4", u"美版台版iPhone 7 Plus"},
    {"iPhone10,1", u"国行日行iPhone 8"},
    {"iPhone10,2", u"国行日行iPhone 8 Plus"},
    {"iPhone10,3", u"国行日行iPhone X"},
    {"iPhone10,4", u"美版iPhone 8"},
    {"iPhone10,5", u"美版iPhone 8 Plus"},
    {"iPhone10,6", u"美版iPhone X"},
    {"iPhone11,2", u"iPhone XS"},
    {"iPhone11,4", u"iPhone XS Max"},
    {"iPhone11,6", u"iPhone XS Max"},
    {"iPhone11,8", u"iPhone XR"},
    {"iPad1,1", u"iPad"},
    {"iPad1,2", u"iPad 3G"},
    {"iPad2,1", u"iPad 2(WiFi)"},
    {"iPad2,2", u"iPad 2(GSM)"},
    {"iPad2,3", u"iPad 2(CDMA)"},
    {"iPad2,4", u"iPad 2(WiFi)"},
    {"iPad2,5", u"iPad Mini (WiFi)"},
    {"iPad2,6", u"iPad Mini (GSM)"},
    {"iPad2,7", u"iPad Mini (GSM+CDMA)"},
    {"iPad3,1", u"iPad 3(WiFi)"},
    {"iPad3,2", u"iPad 3(GSM+CDMA)"},
    {"iPad3,3", u"iPad 3(GSM)"},
    {"iPad3,4", u"iPad 4(WiFi)"},
    {"iPad3,5", u"iPad 4(GSM)"},
    {"iPad3,6", u"iPad 4(GSM+CDMA)"},
    {"iPad4,1", u"iPad Air(WiFi)"},
    {"iPad4,2", u"iPad Air(Cellular)"},
    {"iPad4,4", u"iPad Mini 2(WiFi)"},
    {"iPad4,5", u"iPad Mini 2(Cellular)"},
    {"iPad4,6", u"iPad Mini 2(China)"},
    {"iPad4,7", u"iPad Mini 3(WiFi)"},
    {"iPad4,8", u"iPad Mini 3(Cellular)"},
    {"iPad4,9", u"iPad Mini 3(China)"},
    {"iPad5,1", u"iPad Mini 4(WiFi)"},
    {"iPad5,2", u"iPad Mini 4(Cellular)"},
    {"iPad5,3", u"iPad Air 2(WiFi)"},
    {"iPad5,4", u"iPad Air 2(Cellular)"},
    {"iPad6,3", u"iPad Pro 9.7(WiFi)"},
    {"iPad6,4", u"iPad Pro 9.7(Cellular)"},
    {"iPad6,7", u"iPad Pro 12.9(WiFi)"},
    {"iPad6,8", u"iPad Pro 12.9(Cellular)"},
    {"iPad6,11", u"iPad 5 (WiFi)"},
    {"iPad6,12", u"iPad 5 (Cellular)"},
    {"iPad7,1", u"iPad Pro 12.9 2(WiFi)"},
    {"iPad7,2", u"iPad Pro 12.9 2(Cellular)"},
    {"iPad7,3", u"iPad Pro 10.5(WiFi)"},
    {"iPad7,4", u"iPad Pro 10.5(Cellular)"},
    {"iPod1,1", u"iPod Touch 1G"},
    {"iPod2,1", u"iPod Touch 2G"},
    {"iPod3,1", u"iPod Touch 3G"},
    {"iPod4,1", u"iPod Touch 4G"},
    {"iPod5,1", u"iPod Touch 5G"},
    {"i386", u"Simulator 386"},
    {"x86_64", u"Simulator 86_64"},
    {"AppleTV2,1", u"Apple TV 2"},
    {"AppleTV3,1", u"Apple TV 3"},
    {"AppleTV3,2", u"Apple TV 3"},
    {"AppleTV5,3", u"Apple TV 4"},
};
// Pins the row count that modelTableSize reports; adding or removing a row requires changing this
// number.
static_assert(std::size(kModels) == 80);

const QHash<QString, QString> &modelTable()
{
    // Built once (thread-safe static initialisation), kept for the process.
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> t;
        for (const Row &row : kModels)
            t.insert(QString::fromLatin1(row.machine), QString::fromUtf16(row.name));
        return t;
    }();
    return table;
}

} // namespace

QString ZantoDeviceUtil::hardwareType()
{
    struct utsname info {};
    // A failed uname answers a null text, and zanto_platformString then caches that null.
    if (uname(&info) != 0)
        return QString();
    // machine is a NUL-terminated field, e.g. "x86_64" on a Linux PC.
    return QString::fromUtf8(info.machine);
}

QString ZantoDeviceUtil::modelName(const QString &machine)
{
    // An unknown identifier answers a null QString, which zanto_platformString tests to fall back
    // to the raw identifier.
    return modelTable().value(machine);
}

int ZantoDeviceUtil::modelTableSize()
{
    return static_cast<int>(std::size(kModels));
}

QString ZantoDeviceUtil::zanto_platformString()
{
    // Computed on the first call only, with thread-safe static initialisation, and then returned
    // unchanged for the life of the process.
    static const QString name = [] {
        const QString machine = hardwareType();
        const QString display = modelName(machine);
        return display.isNull() ? machine : display;
    }();
    return name;
}

QString ZantoDeviceUtil::zanto_appShortVersion()
{
    // The version text is fixed when the SDK is built, not read at run time.
    return QStringLiteral(ZANTOSDK_VERSION_STRING);
}
