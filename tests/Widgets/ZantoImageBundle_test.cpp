/*
 * Tests zanto_imageNamedBundle: bundled names load, a trailing .png names the same image, and a
 * hit logs nothing. Unknown names, relative or absolute paths and the empty name each give a null
 * image and exactly one log line. The fixture turns logging on and clears the log buffer before
 * and after each test, so entry counts reflect only that test's lookups.
 */
#include "support/TestSupport.h"

#include "Core/ZantoLog.h"
#include "Core/ZantoRuntimeState.h"
#include "Widgets/ZantoImageBundle.h"

namespace {

class ZantoImageBundleTest : public ZantoTestCase
{
protected:
    void SetUp() override
    {
        ZantoTestCase::SetUp();
        ZantoRuntimeState::setEnableLog(true);
        ZantoLogTesting::clearBuffer();
    }
    void TearDown() override
    {
        ZantoLogTesting::clearBuffer();
        ZantoTestCase::TearDown();
    }
};

TEST_F(ZantoImageBundleTest, ImagesOfTheBundleAreFoundByName)
{
    const char *names[] = {"icon_head_back",         "icon_infrom_delPlay",        "icon_chat_edit_voice01",
                           "icon_chat_edit_voice02", "icon_chat_edit_voice02-black", "icon_chat_edit_voice_ing01",
                           "icon_chat_edit_voice_ing03-black", "img_nodate_tongyong"};
    for (const char *name : names) {
        SCOPED_TRACE(name);
        const QImage image = zanto_imageNamedBundle(QString::fromLatin1(name));
        EXPECT_FALSE(image.isNull());
    }
    // The logical size is the drawing's, whatever the pixel density.
    const QImage back = zanto_imageNamedBundle(QStringLiteral("icon_head_back"));
    // deviceIndependentSize divides the pixel size by the device pixel ratio, so a 48 by 48
    // drawing at ratio 2 still reads as 24 by 24.
    EXPECT_EQ((back.deviceIndependentSize().toSize()), QSize(24, 24));
    // A ".png" suffix names the same image.
    EXPECT_FALSE(zanto_imageNamedBundle(QStringLiteral("icon_head_back.png")).isNull());
    EXPECT_TRUE(ZantoLogTesting::allBufferedEntries().isEmpty());
}

TEST_F(ZantoImageBundleTest, MissingOrPathLikeNamesGiveNullAndALogLine)
{
    const char *names[] = {"no_such_icon", "../images/icon_head_back", "/etc/passwd", ""};
    for (const char *name : names) {
        SCOPED_TRACE(name);
        // The buffer is cleared per name, so each name is held to its own single line.
        ZantoLogTesting::clearBuffer();
        EXPECT_TRUE(zanto_imageNamedBundle(QString::fromLatin1(name)).isNull());
        const QStringList entries = ZantoLogTesting::allBufferedEntries();
        ASSERT_EQ(entries.size(), 1);
        EXPECT_TRUE(entries.first().contains(QStringLiteral("no image named")));
    }
}

} // namespace
