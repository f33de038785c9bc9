/*
 * Checks how ZantoParamConfig is built and updated. A default-constructed record is empty, and
 * startupConfig seeds fixed display defaults plus the open API domain and the empty-state picture.
 * applySystemConfig then replaces the server addresses and moderation scenes from a reply map, and
 * applyCustomConfig overlays only the host options that are set. The tests also check that
 * ZantoGroupAuthConfig and ZantoEnableConfig read their flags from a rights map, where a missing
 * flag is false.
 */
#include "Core/ZantoParamConfig.h"
#include "Core/ZantoCustomConfig.h"
#include "Core/ZantoEnableConfig.h"
#include "Core/ZantoGroupAuthConfig.h"
#include "Core/ZantoLog.h"
#include "support/TestSupport.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <ZantoSDK/ZantoCustomConfig.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Builds a solid red ARGB image of w by h pixels. The device pixel ratio lets tests check that the
// empty-state size is taken in points: 240x160 at ratio 2.0 gives 120x80.
QImage picture(int w, int h, qreal ratio = 1.0)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::red);
    image.setDevicePixelRatio(ratio);
    return image;
}

// Adds nothing to ZantoTestCase; it exists so that TEST_F gives each test ZantoTestCase's setup
// and teardown.
class ParamConfigTest : public ZantoTestCase
{
};

} // namespace

// Pins the zero state that the later apply calls are measured against: null strings, empty
// containers, zero numbers and unset optionals.
TEST_F(ParamConfigTest, FreshRecordsAreEmpty)
{
    const ZantoParamConfig p;
    EXPECT_TRUE(p.entryDomain.isNull());
    EXPECT_EQ(p.entryPort, 0);
    EXPECT_TRUE(p.qevOpenAPIDomain.isNull());
    EXPECT_TRUE(p.scenes.isEmpty());
    EXPECT_EQ(p.showType, 0);
    EXPECT_TRUE(p.customDefaultAvatar.isNull());
    EXPECT_TRUE(p.colorArray.isEmpty());
    EXPECT_TRUE(p.webviewHeadParams.isEmpty());
    EXPECT_EQ(p.loadType, 0);
    EXPECT_TRUE(p.emptyImage.isNull());
    EXPECT_EQ(p.emptyImageSize, QSizeF(0, 0));
    EXPECT_TRUE(p.emptyTitle.isNull());
    EXPECT_FALSE(p.emptyTitleFont);
    EXPECT_FALSE(p.allowCreatGroupChat);

    const ZantoCustomConfig c;
    EXPECT_EQ(c.showType, 0);
    // colorArray, webviewHeadParams and emptyTitleFont are optional on the host side, so an unset
    // option can be told apart from an empty one.
    EXPECT_FALSE(c.colorArray);
    EXPECT_FALSE(c.webviewHeadParams);
    EXPECT_TRUE(c.webviewUserAgent.isNull());
    EXPECT_EQ(c.emptyImageSize, QSizeF(0, 0));
    EXPECT_FALSE(c.emptyTitleFont);

    // An empty rights map must give the same flags as a default-constructed record.
    EXPECT_EQ(ZantoGroupAuthConfig(), ZantoGroupAuthConfig::fromRights({}));
    EXPECT_EQ(ZantoEnableConfig(), ZantoEnableConfig::fromRights({}));
}

TEST_F(ParamConfigTest, StartupDefaults)
{
    // A 240x160 pixel image at ratio 2.0 is 120x80 points, which is the emptyImageSize expected
    // below.
    const QImage empty = picture(240, 160, 2.0);
    const ZantoParamConfig p = ZantoParamConfig::startupConfig(u"http://open.example"_s, empty);
    EXPECT_EQ(p.qevOpenAPIDomain, u"http://open.example"_s);
    EXPECT_EQ(p.showType, 2);
    EXPECT_EQ(p.colorArray, QStringList{u"#5EC3FF"_s});
    EXPECT_EQ(p.loadType, 1);
    EXPECT_EQ(p.joinedType, 0);
    EXPECT_EQ(p.emptyImage, empty);
    EXPECT_EQ(p.emptyImageSize, QSizeF(120, 80)); // points, not pixels
    EXPECT_EQ(p.emptyTitle, QString::fromUtf16(u"暂无消息"));
    ASSERT_TRUE(p.emptyTitleFont);
    EXPECT_EQ(p.emptyTitleFont->pixelSize(), 15);
    EXPECT_EQ(p.emptyOffsetY, 0);
    EXPECT_FALSE(p.allowCreatGroupChat);
    EXPECT_EQ(p.addGroupMemberType, 0);
    EXPECT_TRUE(p.mpDomain.isNull()); // addresses wait for the system configuration
    EXPECT_EQ(ZantoParamConfig::defaultEmptyImageName(), u"img_nodate_tongyong"_s);
}

TEST_F(ParamConfigTest, SystemConfigurationFillsTheAddresses)
{
    // The same reply with numbers and with numeric text.
    const char *replies[] = {
        R"({"entryServer":"entry.example","entryPort":9000,"mpUrl":"http://mp","qevOpenUrl":"http://qev",
            "classH5Domain":"http://h5","upyunFileDomain":"http://files","scenes":["porn","ad"]})",
        R"({"entryServer":"entry.example","entryPort":"9000","mpUrl":"http://mp","qevOpenUrl":"http://qev",
            "classH5Domain":"http://h5","upyunFileDomain":"http://files","scenes":["porn","ad"]})",
        R"({"entryServer":"entry.example","entryPort":9000.0,"mpUrl":"http://mp","qevOpenUrl":"http://qev",
            "classH5Domain":"http://h5","upyunFileDomain":"http://files","scenes":["porn","ad"]})",
    };
    for (const char *reply : replies) {
        ZantoParamConfig p = ZantoParamConfig::startupConfig(u"http://open"_s, QImage());
        // Parses the JSON reply into the QVariantMap that applySystemConfig takes. entryPort given
        // as 9000, "9000" or 9000.0 must each become the integer 9000.
        p.applySystemConfig(QJsonDocument::fromJson(reply).object().toVariantMap());
        EXPECT_EQ(p.entryDomain, u"entry.example"_s);
        EXPECT_EQ(p.entryPort, 9000);
        EXPECT_EQ(p.mpDomain, u"http://mp"_s);
        EXPECT_EQ(p.qevAPIDomain, u"http://qev"_s);
        EXPECT_EQ(p.wxPublicDomain, u"http://h5"_s);
        EXPECT_EQ(p.yunFileDomain, u"http://files"_s);
        // scenes is kept as a variant list of the reply's values, not as a string list.
        EXPECT_EQ(p.scenes, (QVariantList{u"porn"_s, u"ad"_s}));
        EXPECT_EQ(p.qevOpenAPIDomain, u"http://open"_s); // not part of the reply
        EXPECT_EQ(p.showType, 2);
    }
}

TEST_F(ParamConfigTest, SystemConfigurationReplacesEveryAddress)
{
    ZantoParamConfig p;
    // The first reply fills entryDomain, entryPort, mpDomain and scenes, so the second reply can
    // be seen to overwrite or clear each of them.
    p.applySystemConfig({{u"entryServer"_s, u"a"_s}, {u"entryPort"_s, 1}, {u"mpUrl"_s, u"m"_s},
                         {u"scenes"_s, QVariantList{u"x"_s}}});
    // Clears the log buffer so the final count covers only what the second apply logs.
    ZantoLogTesting::clearBuffer();
    // A later reply without some keys empties them; a non-array "scenes" is
    // logged and means no moderation scenes.
    p.applySystemConfig({{u"entryServer"_s, 4242}, {u"entryPort"_s, u"x"_s}, {u"scenes"_s, u"porn"_s}});
    // A number given where text is expected is converted, so 4242 becomes "4242". Non-numeric text
    // for the port falls back to 0.
    EXPECT_EQ(p.entryDomain, u"4242"_s);
    EXPECT_EQ(p.entryPort, 0);
    EXPECT_TRUE(p.mpDomain.isNull());
    EXPECT_TRUE(p.scenes.isEmpty());
    // Exactly one entry is expected, for the non-array scenes; the converted entryServer and the
    // bad port add nothing to the log.
    EXPECT_EQ(ZantoLogTesting::allBufferedEntries().size(), 1);
}

TEST_F(ParamConfigTest, HostOptionsCopyOnlyWhatIsSet)
{
    // The defaults come from a 100x50 picture at ratio 1, so an untouched emptyImageSize is
    // 100x50.
    const ZantoParamConfig defaults = ZantoParamConfig::startupConfig(u"http://open"_s, picture(100, 50));

    // Nothing set: nothing changes.
    ZantoParamConfig p = defaults;
    // A default ZantoCustomConfig has no option set, so applying it must leave every checked field
    // at its startup value.
    p.applyCustomConfig(ZantoCustomConfig());
    EXPECT_EQ(p.showType, 2);
    EXPECT_EQ(p.colorArray, defaults.colorArray);
    EXPECT_EQ(p.loadType, 1);
    EXPECT_EQ(p.emptyImageSize, QSizeF(100, 50));
    EXPECT_EQ(p.emptyTitle, defaults.emptyTitle);
    EXPECT_EQ(p.emptyTitleFont, defaults.emptyTitleFont);

    // Everything set.
    ZantoCustomConfig c;
    c.showType = 3;
    c.customDefaultAvatar = picture(10, 10);
    c.colorArray = QStringList{u"#111111"_s, u"#222222"_s};
    c.webviewHeadParams = QVariantMap{{u"X-App"_s, u"demo"_s}};
    c.webviewUserAgent = u"Demo/1.0"_s;
    c.joinedType = 2;
    c.loadType = 2;
    c.emptyImage = picture(60, 40);
    c.emptyTitle = u"Nothing"_s;
    QFont font;
    font.setPixelSize(20);
    c.emptyTitleFont = font;
    c.emptyOffsetY = -12.5;
    c.allowCreatGroupChat = true;
    c.addGroupMemberType = 1;
    p = defaults;
    // Every option is set here, so each is copied. The avatar is taken because showType is 3, and
    // joinedType is taken because a user agent is set.
    p.applyCustomConfig(c);
    EXPECT_EQ(p.showType, 3);
    EXPECT_EQ(p.customDefaultAvatar, c.customDefaultAvatar);
    EXPECT_EQ(p.colorArray, *c.colorArray);
    EXPECT_EQ(p.webviewHeadParams, *c.webviewHeadParams);
    EXPECT_EQ(p.webviewUserAgent, u"Demo/1.0"_s);
    EXPECT_EQ(p.joinedType, 2);
    EXPECT_EQ(p.loadType, 2);
    EXPECT_EQ(p.emptyImage, c.emptyImage);
    EXPECT_EQ(p.emptyImageSize, QSizeF(60, 40)); // the picture's own size
    EXPECT_EQ(p.emptyTitle, u"Nothing"_s);
    EXPECT_EQ(p.emptyTitleFont->pixelSize(), 20);
    EXPECT_EQ(p.emptyOffsetY, -12.5);
    EXPECT_TRUE(p.allowCreatGroupChat);
    EXPECT_EQ(p.addGroupMemberType, 1);
    EXPECT_EQ(p.qevOpenAPIDomain, u"http://open"_s);

    // An explicit size wins over the picture's own.
    c.emptyImageSize = QSizeF(30, 0);
    p = defaults;
    p.applyCustomConfig(c);
    // A zero height is kept as given; it is not replaced by the picture's height.
    EXPECT_EQ(p.emptyImageSize, QSizeF(30, 0));
}

TEST_F(ParamConfigTest, HostOptionsThatGoTogether)
{
    // Starts from a null empty image, so nothing in this test depends on the picture.
    const ZantoParamConfig defaults = ZantoParamConfig::startupConfig(u"http://open"_s, QImage());

    // showType other than 3 leaves the avatar alone.
    ZantoCustomConfig c;
    c.showType = 1;
    c.customDefaultAvatar = picture(10, 10);
    ZantoParamConfig p = defaults;
    p.applyCustomConfig(c);
    EXPECT_EQ(p.showType, 1);
    // The avatar is taken only when showType is 3, so with showType 1 it stays null.
    EXPECT_TRUE(p.customDefaultAvatar.isNull());

    // The joining mode comes only with a user agent.
    c = ZantoCustomConfig();
    c.joinedType = 1;
    p = defaults;
    p.applyCustomConfig(c);
    // Without a user agent the joinedType option is ignored and stays 0.
    EXPECT_EQ(p.joinedType, 0);
    c.webviewUserAgent = u""_s; // set, even if empty
    // Applied on top of the previous result. Because the user agent is now set, even though empty,
    // joinedType goes through.
    p.applyCustomConfig(c);
    EXPECT_EQ(p.joinedType, 1);
    EXPECT_EQ(p.webviewUserAgent, u""_s);

    // An empty colour list is an option (clear discs); false never overrides.
    c = ZantoCustomConfig();
    c.colorArray = QStringList();
    p = defaults;
    // Set to true before applying, to show that an unset or false host value does not clear it.
    p.allowCreatGroupChat = true;
    p.applyCustomConfig(c);
    // The empty list replaces the default single colour instead of being treated as unset.
    EXPECT_TRUE(p.colorArray.isEmpty());
    EXPECT_TRUE(p.allowCreatGroupChat);
}

TEST_F(ParamConfigTest, RightsDictionariesFillTheFlags)
{
    // Flags come as numbers, Booleans or numeric text; a missing one is false.
    const QVariantMap rights = QJsonDocument::fromJson(R"({
        "enableGroupManager":1, "enableGroupChatAllow":"1", "enableGroupTransfer":true,
        "enableGroupDestroy":0, "enableGroupExit":"0", "isGroupMember":1,
        "canAddGroupMember":"true", "canRemoveGroupMember":false, "canModifyGroupName":2,
        "canModifyGroupNotice":null,
        "enableChatVoice":1, "enableChatPicChoose":"0", "enableChatFileChoose":true})").object().toVariantMap();
    // Guards the parse. A failed parse would give an empty map and make every flag false, which
    // would hide the conversions under test.
    ASSERT_FALSE(rights.isEmpty());

    // canAddGroupMember from "true" and canModifyGroupName from 2 must be true, while false, "0",
    // 0 and null must be false.
    const ZantoGroupAuthConfig auth = ZantoGroupAuthConfig::fromRights(rights);
    EXPECT_TRUE(auth.enableGroupManager);
    EXPECT_TRUE(auth.enableGroupChatAllow);
    EXPECT_TRUE(auth.enableGroupTransfer);
    EXPECT_FALSE(auth.enableGroupDestroy);
    EXPECT_FALSE(auth.enableGroupExit);
    EXPECT_FALSE(auth.canGroupChat); // missing
    EXPECT_TRUE(auth.isGroupMember);
    EXPECT_TRUE(auth.canAddGroupMember);
    EXPECT_FALSE(auth.canRemoveGroupMember);
    EXPECT_TRUE(auth.canModifyGroupName);
    EXPECT_FALSE(auth.canModifyGroupNotice);

    // The same map feeds both records, and each reads only its own keys. enableChatPicShot is
    // absent, so it is false.
    const ZantoEnableConfig enable = ZantoEnableConfig::fromRights(rights);
    EXPECT_TRUE(enable.enableChatVoice);
    EXPECT_FALSE(enable.enableChatPicChoose);
    EXPECT_FALSE(enable.enableChatPicShot);
    EXPECT_TRUE(enable.enableChatFileChoose);
}
