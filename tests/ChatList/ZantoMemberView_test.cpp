/*
 * Tests the member strip and its cell: the static column and spacing rules for a given strip
 * width, then a live strip that lays its items on one row, tells its delegate once about a height
 * change, keeps its shown items when handed an empty list, and passes a tapped item to the
 * delegate. The cell test checks that only the add and minus action items get a local bundle
 * picture, whatever a member's id or url reads.
 */
#include "support/TestSupport.h"

#include "ChatList/Settings/OnlyIMGCollectionViewCell.h"
#include "ChatList/Settings/ZantoMemberView.h"
#include "ChatList/Settings/ZantoMemberViewDelegate.h"
#include "Platform/UIKit/CollectionView.h"
#include "Widgets/ZantoAvatarView.h"

#include <QtTest/QTest>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::IndexPath;

namespace {

// Delegate double whose counters let the tests assert on callbacks: heightChanges counts height
// notifications and tapped keeps each tapped item's code in tap order.
class RecordingStripDelegate : public ZantoMemberViewDelegate
{
public:
    int heightChanges = 0;
    QStringList tapped;
    void memberViewHeightChange() override { ++heightChanges; }
    void memberViewSelectItemItem(const ZantoMemberViewCellDataPtr &item) override { tapped << item->code; }
};

// Builds a member item: code is the id, the avatar url is derived from the id on the loopback
// address, and the name goes in as the placeholder text the cell shows.
ZantoMemberViewCellDataPtr member(const QString &id, const QString &name = QString())
{
    auto item = std::make_shared<ZantoMemberViewCellData>();
    item->code = id;
    item->url = u"http://127.0.0.1:9/"_s + id + u".png"_s;
    item->placeholderStr = name;
    return item;
}

class ZantoMemberViewTest : public ZantoTestCase
{
};

} // namespace

TEST_F(ZantoMemberViewTest, ColumnsAndSpacingFollowTheWidth)
{
    struct Case
    {
        double screen;
        int columns;
        double spacing;
    };
    // The strip is the screen less 15 on each side.
    const Case cases[] = {{375, 6, 9}, {320, 5, 10}, {414, 6, 16.8}, {100, 2, 0}, {60, 2, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.screen);
        // Strip width is the screen less 30: 414 gives 384, where 6 columns of 50 plus 5 gaps of
        // 16.8 make exactly 384; 320 gives 290 = 5×50 + 4×10; 100 and 60 both still give 2 columns
        // with no gap.
        const double w = c.screen - 30;
        EXPECT_EQ(ZantoMemberView::columnsForWidth(w), c.columns);
        EXPECT_NEAR(ZantoMemberView::itemSpacingForWidth(w), c.spacing, 1e-9);
    }
}

TEST_F(ZantoMemberViewTest, ShowsItemsOnOneLineAndTakesTheirHeight)
{
    QWidget host;
    host.resize(414, 200);
    // A 384-wide frame inside a 414-wide host is the 414 case above, so the spacing here is 16.8.
    ZantoMemberView strip(QRectF(15, 5, 384, 50), &host);
    RecordingStripDelegate delegate;
    strip.setDelegate(&delegate);
    host.show();

    ZantoMemberViewCellDataList items;
    for (int i = 0; i < 4; ++i)
        items << member(u"qev%1"_s.arg(2000 + i));
    items << ZantoMemberViewCellData::addMemberItem() << ZantoMemberViewCellData::minusMemberItem();
    strip.setResultArray(items);
    // One setResultArray call gives exactly one height notification.
    EXPECT_EQ(delegate.heightChanges, 1);
    EXPECT_EQ(strip.height(), 50);
    ZantoPlatform::CollectionView *collection = strip.collectionView();
    ASSERT_EQ(collection->numberOfItems(0), 6);
    // Six items at 16.8 points apart fill the 384 points exactly, on one line.
    EXPECT_NEAR(collection->frameForItem(IndexPath{0, 5}).x(), 5 * (50 + 16.8), 1e-6);
    // A y of 0 for the last item shows that all six items share the first row.
    EXPECT_DOUBLE_EQ(collection->frameForItem(IndexPath{0, 5}).y(), 0);

    // An empty list keeps what is shown.
    strip.setResultArray({});
    EXPECT_TRUE(strip.resultArray().isEmpty());
    // The empty list clears resultArray, but the six cells stay on screen and no further height
    // notification is sent.
    EXPECT_EQ(strip.shownItems().size(), 6);
    EXPECT_EQ(delegate.heightChanges, 1);

    // A tap hands the item over.
    QCoreApplication::processEvents();
    // The add item sits at index 4, after the four members and before the minus item.
    ZantoPlatform::CollectionViewCell *add = collection->cellForItem(IndexPath{0, 4});
    ASSERT_TRUE(add);
    QTest::mouseClick(add, Qt::LeftButton, {}, add->rect().center());
    // The delegate gets the item itself, so the add action's code is what it records.
    EXPECT_EQ(delegate.tapped, QStringList{u"addMember"_s});
}

TEST_F(ZantoMemberViewTest, ItemKindDecidesBundleOrWebPicture)
{
    OnlyIMGCollectionViewCell cell;
    cell.setCellContent(ZantoMemberViewCellData::minusMemberItem());
    EXPECT_TRUE(cell.avatarView()->local());
    // An action item shows the bundle picture named by its url text.
    EXPECT_EQ(cell.avatarView()->imageUrl(), u"icon_minus"_s);

    // Reused for a member: the web avatar and the name, not a bundle picture.
    cell.setCellContent(member(u"qev1002"_s, u"李四"_s));
    // Reusing the same cell must reset the local flag, or a member would show a stale bundle
    // picture.
    EXPECT_FALSE(cell.avatarView()->local());
    EXPECT_EQ(cell.avatarView()->nameText(), u"李四"_s);

    // A member whose id reads like an action is still a member.
    ZantoMemberViewCellDataPtr odd = member(u"addMember"_s, u"怪名"_s);
    odd->url = u"icon_plus"_s;
    cell.setCellContent(odd);
    // Being local depends on what kind of item it is, not on its code or url text, so this member
    // stays a web picture.
    EXPECT_FALSE(cell.avatarView()->local());
}
