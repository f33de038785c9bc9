/*
 * Tests the avatar view's two looks and the progress-image helper and view. The avatar either
 * shows a coloured disc with a shortened name, or a picture taken from the bundle, the host config
 * or the web. Each avatar test sets a test-only parameter config (showType and the colour list),
 * calls showAvatar() and inspects titleLabel() and logoView(). The fixture clears the shared image
 * manager's memory cache before each test and drops the test config afterwards, so cached pictures
 * and config do not carry over between tests. The progress tests check that the unfilled part of a
 * picture is grayed out or cleared, and that progress is clamped and kept.
 */
#include "Core/ZantoParamConfig.h"
#include "Platform/UIKit/ImageView.h"
#include "Platform/UIKit/Label.h"
#include "Widgets/KbPorgressImageView.h"
#include "Widgets/ZantoAvatarView.h"
#include "Widgets/ZantoImageGrayscale.h"
#include "Widgets/ZantoWebImageManager.h"
#include "Widgets/internal/ZantoWidgetSupport.h"
#include "WidgetTestHttp.h"

#include <QtTest/QTest>

using namespace Qt::Literals::StringLiterals;

class AvatarTest : public ZantoTestCase
{
protected:
    void SetUp() override
    {
        ZantoTestCase::SetUp();
        ZantoWebImageManager::sharedManager()->clearMemory();
    }
    void TearDown() override
    {
        zantoWidgetSetParamConfigForTesting(std::nullopt);
        ZantoTestCase::TearDown();
    }
    // The config is replaced as a whole, so any field not set here keeps the ZantoParamConfig
    // default.
    void useConfig(qint64 showType, const QStringList &colors)
    {
        ZantoParamConfig config;
        config.showType = showType;
        config.colorArray = colors;
        zantoWidgetSetParamConfigForTesting(config);
    }
};

TEST_F(AvatarTest, CornerRadiusIsKeptAndClampedOnlyWhenDrawn)
{
    useConfig(2, {u"#5EC3FF"_s});
    ZantoAvatarView avatar(QRect(0, 0, 40, 40));
    // For a 40 x 40 view the drawn radius is clamped to 0..20, half the side: 30 becomes 20, -5
    // becomes 0, 12 stays 12. cornerRadius() still reports the value given.
    for (const auto &[given, shown] : {std::pair{30.0, 20.0}, {-5.0, 0.0}, {12.0, 12.0}}) {
        avatar.setCornerRadius(given);
        avatar.showAvatar();
        EXPECT_DOUBLE_EQ(avatar.cornerRadius(), given) << given;
        EXPECT_DOUBLE_EQ(avatar.logoView()->cornerRadius(), shown) << given;
    }
    // Shown before any layout (0 x 0), then sized: the set radius comes back.
    QWidget host;
    host.show();
    auto *early = new ZantoAvatarView(&host);
    early->show();
    early->setCornerRadius(6);
    early->showAvatar();
    // At 0 x 0 half the side is 0, so nothing rounds yet. The resize re-applies the stored 6, and
    // at 8 x 8 the clamp gives 4.
    EXPECT_DOUBLE_EQ(early->logoView()->cornerRadius(), 0);
    early->resize(50, 50);
    EXPECT_DOUBLE_EQ(early->cornerRadius(), 6);
    EXPECT_DOUBLE_EQ(early->logoView()->cornerRadius(), 6);
    early->resize(8, 8);
    EXPECT_DOUBLE_EQ(early->logoView()->cornerRadius(), 4);
}

// A host page with a style sheet of its own (cascading to every child) must
// not paint over the disc, and a view shown before layout keeps its corners.
TEST_F(AvatarTest, TextDiscRendersRoundInsideAStyledHost)
{
    useConfig(2, {u"#ff0000"_s});
    QWidget host;
    host.setStyleSheet(u"background: white; color: black;"_s);
    host.resize(70, 70);
    auto *avatar = new ZantoAvatarView(&host);
    avatar->setCornerRadius(6);
    avatar->setNameText(u"李四"_s);
    avatar->showAvatar();
    avatar->setGeometry(10, 10, 50, 50);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));

    const QImage image = host.grab().toImage();
    // Checks for the configured #ff0000 with some tolerance for antialiasing, at coordinates
    // relative to the avatar's 10,10 origin inside the host.
    const auto isDisc = [&](int x, int y) {
        const QRgb c = image.pixel(10 + x, 10 + y);
        return qRed(c) > 200 && qGreen(c) < 80 && qBlue(c) < 80;
    };
    // Off the text: the left and top edges, just inside the rounded corner.
    for (const QPoint p : {QPoint(3, 25), QPoint(25, 2), QPoint(46, 25), QPoint(6, 6), QPoint(43, 43)})
        EXPECT_TRUE(isDisc(p.x(), p.y())) << p.x() << "," << p.y();
    // The four corner pixels lie outside the 6-pixel rounding, so the host's white shows there
    // instead of the disc.
    for (const QPoint p : {QPoint(0, 0), QPoint(49, 0), QPoint(0, 49), QPoint(49, 49)})
        EXPECT_FALSE(isDisc(p.x(), p.y())) << p.x() << "," << p.y();
    // The name stays white on the disc.
    int white = 0;
    // Counts near-white pixels away from the 5-pixel border. More than 20 means the label's white
    // text was drawn even though the host's "color: black" cascades to it.
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x)
            white += qRed(image.pixel(10 + x, 10 + y)) > 230 && qGreen(image.pixel(10 + x, 10 + y)) > 230 && x > 5 && x < 45
                     && y > 5 && y < 45;
    EXPECT_GT(white, 20);
}

TEST_F(AvatarTest, NameTextStyle)
{
    struct Row
    {
        QString name;
        QString shown;
    };
    useConfig(2, {u"#ff0000"_s});
    ZantoAvatarView avatar(QRect(0, 0, 40, 40));
    // The expected rows keep the last two UTF-16 code units of the name. The emoji is a surrogate
    // pair, so it alone fills both units. Markup stays literal text because the label uses plain
    // text.
    for (const Row &row : {Row{u"欧阳娜娜"_s, u"娜娜"_s}, Row{u"张三丰"_s, u"三丰"_s}, Row{u"李"_s, u"李"_s},
                           Row{u""_s, u""_s}, Row{u"Tom😀"_s, u"😀"_s}, Row{u"<b>x</b>"_s, u"b>"_s}}) {
        avatar.setNameText(row.name);
        avatar.showAvatar();
        EXPECT_FALSE(avatar.titleLabel()->isHidden());
        EXPECT_TRUE(avatar.logoView()->isHidden());
        EXPECT_EQ(avatar.titleLabel()->text(), row.shown);
        EXPECT_EQ(avatar.titleLabel()->textFormat(), Qt::PlainText);
    }
    // With a single colour the disc always uses it, and the label spans the whole 40 x 40 view.
    EXPECT_EQ(avatar.discColor(), QColor(255, 0, 0));
    EXPECT_EQ(avatar.titleLabel()->geometry(), QRect(0, 0, 40, 40));

    useConfig(2, {});
    avatar.showAvatar();
    // An empty colour list gives a fully transparent title colour instead of failing.
    EXPECT_EQ(avatar.titleColor().alpha(), 0);

    useConfig(2, {u"#111111"_s, u"#222222"_s, u"#333333"_s});
    // With three colours the pick may differ per call, so 20 draws only check that each result
    // comes from the list.
    for (int i = 0; i < 20; ++i) {
        const QColor c = avatar.titleColor();
        EXPECT_TRUE(c == QColor(0x11, 0x11, 0x11) || c == QColor(0x22, 0x22, 0x22) || c == QColor(0x33, 0x33, 0x33));
    }
}

TEST_F(AvatarTest, PictureStylesNeedNoNetworkForBundleImages)
{
    // showType 1 with setLocal(true) treats the URL as a bundle image name. Comparing the request
    // counter before and after shows that no network fetch was made.
    useConfig(1, {});
    const int requestsBefore = ZantoWebImageManager::sharedManager()->networkRequestCount();
    ZantoAvatarView avatar(QRect(0, 0, 40, 40));
    avatar.setLocal(true);
    avatar.setImageUrl(u"icon_head_back"_s);
    avatar.showAvatar();
    EXPECT_FALSE(avatar.logoView()->isHidden());
    EXPECT_TRUE(avatar.titleLabel()->isHidden());
    EXPECT_EQ(avatar.logoView()->image(), zantoWidgetBundleImage(u"icon_head_back"_s));
    EXPECT_EQ(ZantoWebImageManager::sharedManager()->networkRequestCount(), requestsBefore);

    // Host's own default picture (showType 3) without an address.
    ZantoParamConfig config;
    config.showType = 3;
    config.customDefaultAvatar = QImage(8, 8, QImage::Format_ARGB32);
    config.customDefaultAvatar.fill(Qt::yellow);
    zantoWidgetSetParamConfigForTesting(config);
    // No image URL is set here, so the host's custom default picture from the config is shown
    // directly.
    ZantoAvatarView host(QRect(0, 0, 40, 40));
    host.showAvatar();
    EXPECT_EQ(host.logoView()->image(), config.customDefaultAvatar);

    // Always a picture: the class placeholder, never the text.
    useConfig(2, {u"#ff0000"_s});
    ZantoAvatarView always(QRect(0, 0, 40, 40));
    // setAlwaysShowImage overrides both the name and showType 2's disc, and shows the class
    // placeholder.
    always.setAlwaysShowImage(true);
    always.setNameText(u"名字"_s);
    always.showAvatar();
    EXPECT_TRUE(always.titleLabel()->isHidden());
    EXPECT_FALSE(always.logoView()->isHidden());
    EXPECT_EQ(always.logoView()->image(), zantoWidgetBundleImage(u"img_class_default"_s));
}

TEST_F(AvatarTest, WebPictureFromTheLocalPlatform)
{
    // The local platform serves static/sample.png, and the wait polls until its 16 x 12 download
    // replaces the placeholder.
    LocalPlatform platform;
    ASSERT_TRUE(platform.start());
    useConfig(2, {u"#ff0000"_s});
    ZantoAvatarView avatar(QRect(0, 0, 40, 40));
    avatar.setImageUrl(platform.httpBase() + u"/static/sample.png"_s);
    // A web URL takes precedence over the name, so the label stays hidden even before the picture
    // arrives.
    avatar.setNameText(u"不显示"_s);
    avatar.showAvatar();
    EXPECT_TRUE(avatar.titleLabel()->isHidden());
    ASSERT_TRUE(waitUntil([&] { return avatar.logoView()->image().size() == QSize(16, 12); }));

    // A malformed or non-web address leaves the placeholder.
    avatar.setImageUrl(u"file:///etc/passwd"_s);
    avatar.showAvatar();
    // The short wait gives any load that might have started time to land before checking that the
    // placeholder is still shown.
    QTest::qWait(50);
    EXPECT_EQ(avatar.logoView()->image(), zantoWidgetBundleImage(u"img_list_user_default"_s));
}

// --- progress image --------------------------------------------------------

namespace {

// 2 x 4 pixels, each row its own colour.
QImage fixture()
{
    // Every fixture pixel is fully opaque, so premultiplication leaves the colour values
    // unchanged.
    QImage image(2, 4, QImage::Format_ARGB32_Premultiplied);
    const QRgb rows[] = {qRgb(200, 10, 10), qRgb(10, 200, 10), qRgb(10, 10, 200), qRgba(100, 100, 100, 255)};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 2; ++x)
            image.setPixel(x, y, rows[y]);
    return image;
}

int gray(QRgb c)
{
    // Mirrors the weights the grayscale code is expected to use, with blue and red swapped from
    // the usual luma order. int() truncates, so the red row gives 30.9, which becomes 30.
    return int(0.3 * qBlue(c) + 0.59 * qGreen(c) + 0.11 * qRed(c));
}

} // namespace

TEST(PartialImage, VerticalHorizontalGrayAndTransparent)
{
    const QImage source = fixture();
    // Half, vertical, gray: the top two rows turn gray.
    QImage half = partialImageWithPercentage(source, 0.5f, true, true);
    ASSERT_EQ(half.size(), source.size());
    // At 0.5 vertical the unfilled half is the top, so progress fills the picture from the bottom
    // up.
    EXPECT_EQ(half.pixel(0, 0), qRgba(gray(source.pixel(0, 0)), gray(source.pixel(0, 0)), gray(source.pixel(0, 0)), 255));
    EXPECT_EQ(half.pixel(1, 1), qRgba(gray(source.pixel(1, 1)), gray(source.pixel(1, 1)), gray(source.pixel(1, 1)), 255));
    EXPECT_EQ(half.pixel(0, 2), source.pixel(0, 2));
    EXPECT_EQ(half.pixel(1, 3), source.pixel(1, 3));
    // The blue channel weighs 0.3, red 0.11: pure red row gives 0.3*10+0.59*10+0.11*200.
    EXPECT_EQ(gray(source.pixel(0, 0)), int(0.3 * 10 + 0.59 * 10 + 0.11 * 200));

    // Half, horizontal, transparent: the right column goes.
    QImage side = partialImageWithPercentage(source, 0.5f, false, false);
    // Horizontally the fill runs from the left, so at 0.5 the right column is the unfilled part
    // and goes transparent.
    EXPECT_EQ(side.pixel(0, 0), source.pixel(0, 0));
    EXPECT_EQ(qAlpha(side.pixel(1, 0)), 0);
    EXPECT_EQ(qAlpha(side.pixel(1, 3)), 0);

    // Scale is kept.
    QImage hiDpi = source;
    hiDpi.setDevicePixelRatio(2.0);
    // The output must keep the source's devicePixelRatio, and a null input must give a null
    // result.
    EXPECT_DOUBLE_EQ(partialImageWithPercentage(hiDpi, 1.0f, true, true).devicePixelRatio(), 2.0);
    EXPECT_TRUE(partialImageWithPercentage(QImage(), 0.5f, true, true).isNull());
}

TEST(ProgressImageView, ClampsAndKeepsTheOriginal)
{
    KbPorgressImageView view;
    EXPECT_FLOAT_EQ(view.progress(), 0.0f);
    EXPECT_TRUE(view.hasGrayscaleBackground());
    EXPECT_TRUE(view.isVerticalProgress());
    // The defaults are progress 0, gray background and vertical fill. Drawing with no original is
    // a no-op.
    view.updateDrawing(); // no original: nothing to draw, no crash
    EXPECT_TRUE(view.image().isNull());

    const QImage source = fixture();
    view.setImage(source);
    // Progress 0 with gray: all gray.
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(qRed(view.image().pixel(0, y)), gray(source.pixel(0, y))) << y;
    // Values above 1 are clamped to 1, which shows the whole original. The result is converted to
    // the fixture's format for comparison because the view's output format may differ.
    view.setProgress(1.5f);
    EXPECT_FLOAT_EQ(view.progress(), 1.0f);
    EXPECT_EQ(view.image().convertToFormat(QImage::Format_ARGB32_Premultiplied), source);
    EXPECT_EQ(view.originalImage(), source);

    view.setProgress(0.0f);
    view.setHasGrayscaleBackground(false);
    // At progress 0 without a gray background every pixel is cleared; the bottom row is checked
    // here.
    EXPECT_EQ(qAlpha(view.image().pixel(0, 3)), 0);

    // A new picture keeps the progress.
    view.setProgress(0.5f);
    QImage other = source.mirrored();
    // setImage redraws at the current progress. At 0.5 the mirrored picture keeps its bottom row
    // and loses its top row.
    view.setImage(other);
    EXPECT_FLOAT_EQ(view.progress(), 0.5f);
    EXPECT_EQ(view.originalImage(), other);
    EXPECT_EQ(view.image().pixel(0, 3), other.pixel(0, 3));
    EXPECT_EQ(qAlpha(view.image().pixel(0, 0)), 0);
}
