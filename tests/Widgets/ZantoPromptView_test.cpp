/*
 * Checks ZantoPromptView, an empty-state column of an optional image above a label, inside a host
 * 375 wide. Each test edits the shared param config, and make() installs it for testing right
 * before it builds the view with a height and a top offset. TearDown clears the installed config
 * so later tests start without it.
 */
#include "Core/ZantoParamConfig.h"
#include "Platform/UIKit/Font.h"
#include "Platform/UIKit/ImageView.h"
#include "Platform/UIKit/Label.h"
#include "Widgets/ZantoPromptView.h"
#include "Widgets/internal/ZantoWidgetSupport.h"
#include "support/TestSupport.h"

#include <QtGui/QFontMetricsF>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

class PromptViewTest : public ZantoTestCase
{
protected:
    void SetUp() override
    {
        ZantoTestCase::SetUp();
        config.emptyTitle = u"暂无消息"_s;
        config.emptyTitleFont = ZantoPlatform::systemFont(15);
        host = std::make_unique<QWidget>();
        host->resize(375, 667);
    }
    void TearDown() override
    {
        zantoWidgetSetParamConfigForTesting(std::nullopt);
        host.reset();
        ZantoTestCase::TearDown();
    }
    std::unique_ptr<ZantoPromptView> make(double height = 400, double offsetY = 0)
    {
        // Config edits take effect only if they are made before make(), because it is installed
        // here.
        zantoWidgetSetParamConfigForTesting(config);
        return std::make_unique<ZantoPromptView>(height, offsetY, host.get());
    }

    ZantoParamConfig config;
    std::unique_ptr<QWidget> host;
};

TEST_F(PromptViewTest, CreatedHiddenWithTheDefaultsCentred)
{
    QImage picture(80, 60, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    config.emptyImage = picture;
    config.emptyImageSize = QSizeF(80, 60);
    auto prompt = make(400, 64);
    EXPECT_TRUE(prompt->isHidden());
    // The view is hidden, spans the host's full width at the given height and starts at offsetY.
    EXPECT_EQ(prompt->geometry(), QRect(0, 64, 375, 400));
    EXPECT_EQ(prompt->promptStr(), u"暂无消息"_s);
    EXPECT_DOUBLE_EQ(prompt->promptHeight(), 20);
    EXPECT_EQ(prompt->emptyImageView()->geometry(), QRectF((375 - 80) / 2.0, 0, 80, 60).toRect());
    // The label is inset 15 on each side (375 - 30 = 345 wide) and sits at y 60 + 15 = 75, below
    // the image.
    EXPECT_EQ(prompt->emptyLabel()->geometry(), QRect(15, 75, 345, 20));
    // Column: 60 + 15 + 20 + 15 = 110 high, centred in 400.
    EXPECT_EQ(prompt->fullView()->height(), 110);
    EXPECT_EQ(prompt->fullView()->y(), (400 - 110) / 2);
}

TEST_F(PromptViewTest, TextHeightRule)
{
    auto prompt = make();
    prompt->setPrompt(u"一行"_s);
    EXPECT_DOUBLE_EQ(prompt->promptHeight(), 20);
    EXPECT_EQ(prompt->emptyLabel()->height(), 20);

    const QString longText = u"这是一段很长的提示文字，它需要在三百四十五点宽的区域里折成好几行才能放得下。"_s;
    prompt->setPrompt(longText);
    const QFontMetricsF metrics(ZantoPlatform::systemFont(15));
    const double measured =
        std::ceil(metrics.boundingRect(QRectF(0, 0, 345, 100), Qt::TextWordWrap, longText).height());
    ASSERT_GT(measured, 20);
    // Wrapped text: the height is the wrapped height at width 345, rounded up, plus 5; a single
    // line stays at 20.
    EXPECT_DOUBLE_EQ(prompt->promptHeight(), measured + 5);
    EXPECT_EQ(prompt->emptyLabel()->height(), int(measured + 5));
}

TEST_F(PromptViewTest, BlankTextAndNullImageChangeNothing)
{
    auto prompt = make();
    prompt->setPrompt(u"成员为空"_s);
    // Blank and null prompts are ignored, and the earlier text stays.
    prompt->setPrompt(u"  \n"_s);
    prompt->setPrompt(QString());
    EXPECT_EQ(prompt->promptStr(), u"成员为空"_s);
    EXPECT_EQ(prompt->emptyLabel()->text(), u"成员为空"_s);
    prompt->setImageData(QImage(), QSizeF(10, 10));
    EXPECT_TRUE(prompt->emptyImageView()->isHidden());
}

TEST_F(PromptViewTest, NoImageAndNoTextIsAnEmptyCentredColumn)
{
    config.emptyTitle = QString();
    auto prompt = make(400);
    EXPECT_EQ(prompt->fullView()->height(), 0);
    // An empty column of height 0 is centred at 400 / 2 = 200.
    EXPECT_EQ(prompt->fullView()->y(), 200);
    EXPECT_TRUE(prompt->emptyLabel()->isHidden());
    EXPECT_TRUE(prompt->emptyImageView()->isHidden());
}

TEST_F(PromptViewTest, OffsetMovesTheColumnUntilTheNextChange)
{
    config.emptyOffsetY = 40;
    auto prompt = make(400);
    // Column 35 high: centred top 182 (rounded), moved 40 down.
    const int centred = QRectF(0, (400 - 35) / 2.0, 1, 1).toRect().y();
    EXPECT_EQ(prompt->fullView()->y(), centred + 40);
    prompt->setPrompt(u"再次"_s);
    // setPrompt recentres the column, dropping the configured offset.
    EXPECT_EQ(prompt->fullView()->y(), centred);

    // Moving up stops at the top.
    prompt->setPromptUpperMidY(500);
    // 500 leaves the top unchanged, while 100 lifts the column by exactly 100.
    EXPECT_EQ(prompt->fullView()->y(), centred);
    prompt->setPromptUpperMidY(100);
    EXPECT_EQ(prompt->fullView()->y(), centred - 100);
}

TEST_F(PromptViewTest, TextIsPlain)
{
    auto prompt = make();
    prompt->setPrompt(u"<b>x</b>"_s);
    EXPECT_EQ(prompt->emptyLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(prompt->emptyLabel()->text(), u"<b>x</b>"_s);
}
