/*
 * Checks TableView's basic behaviour with a model of five sections of 20 rows each. It covers the
 * geometry of headers and rows, keeping cells only for visible rows and reusing them, clearing
 * rows the table lets go of, selection by tap, the section index strip, pinned headers, scrolling
 * to a row and content insets. Model serves as data source and delegate. It counts newly built
 * cells in created, remembers every cell it filled in everSeen, and records selections. The
 * fixture shows a 375x600 table and loads it before each test.
 */
#include "PlatformUI/UiTestSupport.h"
#include "support/TestSupport.h"

#include "Platform/UIKit/Label.h"
#include "Platform/UIKit/TableView.h"
#include "Platform/UIKit/TableViewCell.h"
#include "Platform/UIKit/TableViewDataSource.h"
#include "Platform/UIKit/TableViewDelegate.h"

#include <QtCore/QSet>

using namespace ZantoPlatform;

namespace {

// Sections "A".."E" of 20 rows each, 50 points high; headers of 28.
class Model : public TableViewDataSource, public TableViewDelegate
{
public:
    int sections = 5;
    int rows = 20;
    // Incremented only when no reusable cell was available. It measures how many distinct cells
    // scrolling needs.
    int created = 0;
    QList<IndexPath> selected;
    QSet<TableViewCell *> everSeen;

    int numberOfSections(TableView *) override { return sections; }
    int numberOfRows(TableView *, int) override { return rows; }
    TableViewCell *cellForRow(TableView *table, const IndexPath &ip) override
    {
        TableViewCell *cell = table->dequeueReusableCell(QStringLiteral("row"));
        if (!cell) {
            cell = new TableViewCell(TableViewCell::Style::Default, QStringLiteral("row"), table);
            ++created;
        }
        cell->textLabel()->setText(QStringLiteral("%1-%2").arg(ip.section).arg(ip.row));
        // The accessible name is set along with the text, so the test can also check that released
        // rows clear it.
        cell->setAccessibleName(QStringLiteral("row %1-%2").arg(ip.section).arg(ip.row));
        everSeen.insert(cell);
        return cell;
    }
    QString titleForHeader(TableView *, int section) override { return QString(QChar(u'A' + section)); }
    QStringList sectionIndexTitles(TableView *) override
    {
        return {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D"),
                QStringLiteral("E")};
    }
    double heightForRow(TableView *, const IndexPath &) override { return 50; }
    void didSelectRow(TableView *, const IndexPath &ip) override { selected.append(ip); }
};

class TableViewTest : public ZantoTestCase
{
protected:
    void SetUp() override
    {
        ZantoTestCase::SetUp();
        table = std::make_unique<TableView>();
        table->resize(375, 600);
        table->setDataSource(&model);
        table->setDelegate(&model);
        table->show();
        table->reloadData();
    }
    void TearDown() override
    {
        table.reset();
        ZantoTestCase::TearDown();
    }

    Model model;
    std::unique_ptr<TableView> table;
};

TEST_F(TableViewTest, GeometryFollowsSectionsHeadersAndHeights)
{
    EXPECT_EQ(table->numberOfSections(), 5);
    EXPECT_EQ(table->numberOfRows(2), 20);
    // Each section starts with a 28-high header, so row (0, 0) starts at 28. Section 1 starts
    // after 28 + 20 * 50 = 1028, and its first row sits at 1056.
    EXPECT_EQ(table->rectForRow(IndexPath{0, 0}), QRectF(0, 28, table->viewport()->width(), 50));
    EXPECT_EQ(table->rectForRow(IndexPath{1, 0}).top(), 28 + 20 * 50 + 28);
    EXPECT_DOUBLE_EQ(table->contentSize().height(), 5 * (28 + 20 * 50));
    // An index path past the last section gives a null rectangle rather than a position.
    EXPECT_TRUE(table->rectForRow(IndexPath{5, 0}).isNull());
}

TEST_F(TableViewTest, OnlyVisibleRowsExistAndRowsAreReused)
{
    const QList<IndexPath> visible = table->indexPathsForVisibleRows();
    ASSERT_FALSE(visible.isEmpty());
    EXPECT_EQ(visible.first(), (IndexPath{0, 0}));
    // 600 / 50 gives 12 rows. One more allows a row cut by the header or the bottom edge.
    EXPECT_LE(visible.size(), 13);
    const int firstScreen = model.created;
    // Scroll through everything.
    for (double y = 0; y <= table->maximumContentOffsetY(); y += 120)
        table->setContentOffset(QPointF(0, y));
    table->setContentOffset(QPointF(0, table->maximumContentOffsetY()));
    // After scrolling all 5140 points in steps of 120, at most 3 cells beyond the first screen may
    // be built. Any other cell must come from the reuse pool.
    EXPECT_LE(model.created, firstScreen + 3);
    EXPECT_LE(model.everSeen.size(), firstScreen + 3);
    const QList<IndexPath> last = table->indexPathsForVisibleRows();
    EXPECT_EQ(last.last(), (IndexPath{4, 19}));
    TableViewCell *cell = table->cellForRow(last.last());
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->textLabel()->text(), QStringLiteral("4-19"));
    EXPECT_EQ(table->indexPathForCell(cell), last.last());
}

// A row the table lets go of keeps nothing of what it showed, whether a
// smaller reload left it in the pool or the table was hidden when it
// reloaded; the rows on screen keep their content.
TEST_F(TableViewTest, RowsLetGoOfHoldNothingOfTheirRow)
{
    const auto holdsNothing = [](TableViewCell *cell) {
        return cell->textLabel()->text().isEmpty() && cell->accessibleName().isEmpty();
    };
    // A pooled cell is any cell the model ever filled that is not on screen now.
    const auto pooled = [&] {
        QList<TableViewCell *> cells;
        for (TableViewCell *cell : std::as_const(model.everSeen)) {
            if (!table->visibleCells().contains(cell))
                cells.append(cell);
        }
        return cells;
    };

    model.sections = 1;
    model.rows = 2;
    table->reloadData();
    ASSERT_EQ(table->visibleCells().size(), 2);
    ASSERT_FALSE(pooled().isEmpty());
    for (TableViewCell *cell : pooled())
        EXPECT_TRUE(holdsNothing(cell)) << cell->accessibleName().toStdString();
    EXPECT_EQ(table->cellForRow(IndexPath{0, 1})->textLabel()->text(), QStringLiteral("0-1"));
    EXPECT_EQ(table->cellForRow(IndexPath{0, 1})->accessibleName(), QStringLiteral("row 0-1"));

    // Hidden: nothing is laid out, yet the rows let go at once.
    table->hide();
    // While hidden, the reload is held back with no layout, yet every cell must already be
    // cleared. That includes the two that were on screen.
    model.rows = 0;
    table->reloadData();
    ASSERT_TRUE(table->isLoadPending());
    for (TableViewCell *cell : std::as_const(model.everSeen))
        EXPECT_TRUE(holdsNothing(cell)) << cell->accessibleName().toStdString();
    model.rows = 3;
    table->show();
    EXPECT_EQ(table->cellForRow(IndexPath{0, 2})->textLabel()->text(), QStringLiteral("0-2"));
}

TEST_F(TableViewTest, TapSelectsTheRow)
{
    TableViewCell *cell = table->cellForRow(IndexPath{0, 2});
    ASSERT_TRUE(cell);
    // (100, 25) is the middle of the 50-high row, in the cell's own coordinates.
    UiTest::click(cell, QPointF(100, 25));
    ASSERT_EQ(model.selected.size(), 1);
    EXPECT_EQ(model.selected.first(), (IndexPath{0, 2}));
    EXPECT_TRUE(cell->isSelected());
    table->deselectRow(IndexPath{0, 2}, true);
    EXPECT_FALSE(cell->isSelected());
    EXPECT_FALSE(table->indexPathForSelectedRow().has_value());
}

TEST_F(TableViewTest, IndexStripJumpsToSectionsAndReports)
{
    ASSERT_TRUE(table->sectionIndexView()->isVisible());
    QString reported;
    QObject::connect(table.get(), &TableView::sectionIndexTitleSelected, table.get(),
                     [&](const QString &title, int) { reported = title; });
    table->selectSectionIndexTitle(2);
    EXPECT_EQ(reported, QStringLiteral("C"));
    // Choosing title 2 reports "C" and scrolls so section 2's top, 2 * 1028 = 2056, is at the top.
    EXPECT_DOUBLE_EQ(table->contentOffset().y(), table->rectForSection(2).top());
    // Through the strip itself.
    QWidget *strip = table->sectionIndexView();
    // A tap 16 points below the strip's middle is expected to report "D".
    UiTest::press(strip, QPointF(8, strip->height() / 2.0 + 16), 1);
    UiTest::release(strip, QPointF(8, strip->height() / 2.0 + 16), 2);
    EXPECT_EQ(reported, QStringLiteral("D"));
}

TEST_F(TableViewTest, PlainHeadersStayPinnedWhileTheirSectionScrolls)
{
    table->setContentOffset(QPointF(0, 300));
    QWidget *header = table->headerView(0);
    ASSERT_TRUE(header);
    // The header's y equals the content offset, so it stays at the top while section 0 scrolls
    // under it. Header positions are in content coordinates.
    EXPECT_EQ(header->y(), 300);
    // Pushed up by the next section's header.
    const double nextTop = table->rectForSection(1).top();
    table->setContentOffset(QPointF(0, nextTop - 10));
    // 10 points before section 1, the next header pushes this one up so its bottom meets section
    // 1's top at 1028.
    EXPECT_EQ(header->y() + header->height(), int(nextTop));
}

TEST_F(TableViewTest, ReloadAsksAgainAndScrollToRowPlacesIt)
{
    model.sections = 1;
    model.rows = 3;
    table->reloadData();
    EXPECT_EQ(table->numberOfSections(), 1);
    EXPECT_EQ(table->indexPathsForVisibleRows().size(), 3);
    model.sections = 5;
    model.rows = 20;
    table->reloadData();
    table->scrollToRow(IndexPath{3, 10}, TableView::ScrollPosition::Top, false);
    EXPECT_DOUBLE_EQ(table->contentOffset().y(), table->rectForRow(IndexPath{3, 10}).top());
    table->scrollToRow(IndexPath{4, 19}, TableView::ScrollPosition::Bottom, false);
    EXPECT_DOUBLE_EQ(table->contentOffset().y(), table->maximumContentOffsetY());
}

TEST_F(TableViewTest, ContentInsetShiftsTheOffsetRange)
{
    table->setContentInset(EdgeInsets(0, 0, 34, 0));
    // A bottom inset of 34 raises the largest offset by 34. An offset of 1e6 is clamped to that
    // value.
    EXPECT_DOUBLE_EQ(table->maximumContentOffsetY(), table->contentSize().height() + 34 - table->viewport()->height());
    table->setContentOffset(QPointF(0, 1e6));
    EXPECT_DOUBLE_EQ(table->contentOffset().y(), table->maximumContentOffsetY());
}

} // namespace
