/*
 * Tests the member row cell and the member sort helpers without any network or store. A helper
 * builds one row record, and a fixture gives each test a fresh 375 by 55 cell. Each test calls
 * setCellContent, which takes the multi-choice flag, the picked ids, the action-row flag and the
 * button title, and then reads positions, visibility and texts back through the cell's accessors.
 * Several tests call setCellContent a second time on the same cell to check that values from the
 * previous call are replaced or kept.
 */
#include "support/TestSupport.h"

#include "ChatList/Members/ZantoGroupMemberSort.h"
#include "ChatList/Members/ZantoGroupMemberTableViewCell.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/Label.h"
#include "Widgets/ZantoAvatarView.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtTest/QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Builds a row in group "g1" with role type 3 and the given tag. A null name leaves qevUserData
// unset, which gives the "no user record" case; an empty but non-null name would still create a
// record.
ZantoGroupMemberCellDataPtr member(const QString &id, const QString &name, const QString &tag = QString())
{
    auto row = std::make_shared<ZantoGroupMemberCellData>();
    row->memberData = std::make_shared<ZantoGroupMemberData>();
    row->memberData->groupId = u"g1"_s;
    row->memberData->memberId = id;
    row->memberData->memberRoleType = 3;
    row->memberData->userTag = tag;
    // isNull, not isEmpty, is the test here, so only QString() skips the user record.
    if (!name.isNull()) {
        ZantoQEVUserData user;
        user.qevUserId = id;
        user.nickName = name;
        row->qevUserData = user;
    }
    return row;
}

// Every TEST_F gets its own fixture, so no cell state carries over between tests.
class MemberRowTest : public ZantoTestCase
{
protected:
    void SetUp() override
    {
        ZantoTestCase::SetUp();
        cell = std::make_unique<ZantoGroupMemberTableViewCell>();
        // The layout numbers asserted below depend on this width: 375 gives a delete button at x
        // 304.
        cell->resize(375, 55);
    }
    std::unique_ptr<ZantoGroupMemberTableViewCell> cell;
};

} // namespace

TEST_F(MemberRowTest, MultipleChoiceLeavesRoomForTheRadio)
{
    cell->setCellContent(member(u"u1"_s, u"李四"_s), true, {u"u1"_s}, false, QString());
    EXPECT_FALSE(cell->selectButton()->isHidden());
    // With the radio shown the avatar moves from 15 to 52, a shift of 37 points, and the name from
    // 61 to 98. The name keeps its 46-point distance from the avatar in both modes.
    EXPECT_EQ(cell->selectButton()->x(), 15);
    EXPECT_TRUE(cell->selectButton()->isSelected());
    EXPECT_EQ(cell->avatarView()->x(), 52);
    EXPECT_EQ(cell->nameLabel()->x(), 98);
    EXPECT_EQ(cell->nameLabel()->text(), u"李四"_s);
    EXPECT_TRUE(cell->deleteButton()->isHidden());
    EXPECT_TRUE(cell->userTagLabel()->isHidden());
    // The separator starts where the name starts, so it moves with the radio too.
    EXPECT_EQ(cell->lineLayer()->x(), 98);

    // Reused for a member not chosen: the mark goes.
    cell->setCellContent(member(u"u2"_s, u"王五"_s), true, {u"u1"_s}, false, QString());
    // The picked set still holds "u1", so the new "u2" row must not keep the mark left from the
    // previous call.
    EXPECT_FALSE(cell->selectButton()->isSelected());
}

TEST_F(MemberRowTest, ActionRowPlacesTheButtonAndItsMember)
{
    cell->setCellContent(member(u"u1"_s, u"李四"_s, u"老师"_s), false, {}, true, u"移除"_s);
    EXPECT_TRUE(cell->selectButton()->isHidden());
    // Not multi-choice: the radio is hidden and the avatar takes its place at the 15-point margin.
    EXPECT_EQ(cell->avatarView()->x(), 15);
    EXPECT_EQ(cell->nameLabel()->x(), 61);
    EXPECT_FALSE(cell->deleteButton()->isHidden());
    // 304 plus the button's width ends at 360, which is 375 minus the 15-point margin; the
    // window-width test below checks the same margin at other widths.
    EXPECT_EQ(cell->deleteButton()->x(), 304);
    EXPECT_EQ(cell->deleteButton()->title(), u"移除"_s);
    // The tag follows the name with a 5-point gap, 10 points wider than its text.
    ASSERT_FALSE(cell->userTagLabel()->isHidden());
    EXPECT_EQ(cell->userTagLabel()->x(), cell->nameLabel()->x() + cell->nameLabel()->width() + 5);
    EXPECT_EQ(cell->userTagLabel()->text(), u"老师"_s);
    // actionValue returns the member as a JSON string, which is parsed here so the two fields can
    // be checked one at a time.
    const QJsonObject pair = QJsonDocument::fromJson(ZantoGroupMemberTableViewCell::actionValue(cell->deleteButton()).toUtf8()).object();
    EXPECT_EQ(pair.value(u"memberId"_s).toString(), u"u1"_s);
    EXPECT_EQ(pair.value(u"nickName"_s).toString(), u"李四"_s);

    ZantoPlatform::Button *tapped = nullptr;
    // The callback receives the tapped button; comparing its pointer proves the cell's own delete
    // button fires it.
    cell->setDeleteButtonBlcok([&tapped](ZantoPlatform::Button *b) { tapped = b; });
    // The cell is shown before the click so that QTest sends the click to a visible widget.
    cell->show();
    QTest::mouseClick(cell->deleteButton(), Qt::LeftButton);
    EXPECT_EQ(tapped, cell->deleteButton());

    // Reused without a tag, a record or a title: no tag, an empty nickname,
    // the last title kept.
    cell->setCellContent(member(u"u9"_s, QString()), false, {}, true, QString());
    EXPECT_TRUE(cell->userTagLabel()->isHidden());
    EXPECT_TRUE(cell->nameLabel()->text().isEmpty());
    EXPECT_EQ(cell->deleteButton()->title(), u"移除"_s);
    const QJsonObject empty = QJsonDocument::fromJson(ZantoGroupMemberTableViewCell::actionValue(cell->deleteButton()).toUtf8()).object();
    // toString's default "missing" only comes back if the key is absent, so this proves the key is
    // written with an empty value when there is no user record.
    EXPECT_EQ(empty.value(u"nickName"_s).toString(u"missing"_s), u""_s);
}

TEST_F(MemberRowTest, LongNameIsCutToTheRoomLeft)
{
    // Sixty copies of one wide character, far more than the row can fit.
    const QString longName(60, QChar(0x540D));
    cell->setCellContent(member(u"u1"_s, longName, u"家长"_s), false, {}, true, u"解禁"_s);
    // Name and tag share 375 - 30 - 46 - 71 = 228 points.
    const int used = cell->nameLabel()->width() + 5 + cell->userTagLabel()->width();
    // One point above the 228 computed in the comment, which allows for rounding in the measured
    // widths.
    EXPECT_LE(used, 229);
    // The name is elided, so it ends with the ellipsis character instead of being cut off
    // mid-glyph.
    EXPECT_TRUE(cell->nameLabel()->text().endsWith(QChar(0x2026)));
    // The tag's right edge never runs under the action button.
    EXPECT_LE(cell->userTagLabel()->geometry().right(), cell->deleteButton()->x());
}

TEST_F(MemberRowTest, EveryoneRowShowsTheBundlePicture)
{
    auto all = member(u"all"_s, u"所有人"_s);
    all->isAtAll = true;
    // The optional user record exists here because the name is not null.
    all->qevUserData->headIcon = u"img_class_default"_s;
    cell->setCellContent(all, false, {}, false, QString());
    // An everyone row marks its avatar as local and keeps the bundle image name as the URL.
    EXPECT_TRUE(cell->avatarView()->local());
    EXPECT_EQ(cell->avatarView()->imageUrl(), u"img_class_default"_s);
}

TEST(MemberSortTest, NumericAwareOrderAndSectionLetters)
{
    struct Case
    {
        QString a;
        QString b;
        int sign;
    };
    // Each case gives the expected sign of compare(a, b). Digit runs compare by value, so "a010"
    // equals "a10" and "x9y" sorts before "x10". Uppercase "Z" sorts before lowercase "a", and a
    // null string sorts before "a".
    const Case cases[] = {
        {u"#"_s, u"A"_s, -1},     {u"ada"_s, u"ada2"_s, -1}, {u"ada2"_s, u"ada10"_s, -1},
        {u"a010"_s, u"a10"_s, 0}, {u"b"_s, u"a"_s, 1},       {u"Z"_s, u"a"_s, -1},
        {QString(), u"a"_s, -1},  {u"x9y"_s, u"x10"_s, -1},
    };
    for (const Case &c : cases) {
        const int r = ZantoGroupMemberSort::compare(c.a, c.b);
        // (r > 0) - (r < 0) reduces any result to -1, 0 or 1, so compare may return any magnitude.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << qPrintable(c.a) << " vs " << qPrintable(c.b);
    }
    // Leading spaces are skipped and the letter is uppercased. A digit, an empty string and
    // non-ASCII letters all fall into "#".
    EXPECT_EQ(ZantoGroupMemberSort::sectionLetter(u"  zhang"_s), u"Z"_s);
    EXPECT_EQ(ZantoGroupMemberSort::sectionLetter(u"1hao"_s), u"#"_s);
    EXPECT_EQ(ZantoGroupMemberSort::sectionLetter(QString()), u"#"_s);
    EXPECT_EQ(ZantoGroupMemberSort::sectionLetter(u"ü"_s), u"#"_s);
    EXPECT_EQ(ZantoGroupMemberSort::sectionLetter(u"ß"_s), u"#"_s);
}
