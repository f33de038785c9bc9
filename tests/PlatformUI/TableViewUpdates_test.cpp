/*
 * Checks how TableView handles partial updates and scrolling on a 10000-row table. The checks
 * cover inserts at both ends, batched deletes with a reload, counts that do not match the model, a
 * first load deferred until the real size is known, drags, flicks and the wheel. Rows is both data
 * source and delegate. Each test changes rows.ids first and then tells the table. heightsAskedFor
 * shows exactly which rows the table measured again. screenY compares a row's on-screen top before
 * and after an update, to show the visible position was kept.
 */
#include "PlatformUI/UiTestSupport.h"
#include "support/TestSupport.h"

#include "Platform/UIKit/Label.h"
#include "Platform/UIKit/TableView.h"
#include "Platform/UIKit/TableViewCell.h"
#include "Platform/UIKit/TableViewDataSource.h"
#include "Platform/UIKit/TableViewDelegate.h"

#include <QtGui/QWheelEvent>
#include <QtWidgets/QScrollBar>

using namespace ZantoPlatform;

namespace {

// One section of rows identified by a number; a row's height follows from
// its number, and the model counts every height the table asks.
class Rows : public TableViewDataSource, public TableViewDelegate
{
public:
    // The row number in section 0 is the index in this list. Ids stay distinct across the tests,
    // so heightsAskedFor can name rows unambiguously.
    QList<int> ids;
    QList<int> heightsAskedFor;
    // Stays -1 until the first height request records the viewport width. This shows what width
    // the first layout pass used.
    int widthAtFirstHeight = -1;

    int numberOfRows(TableView *, int) override { return int(ids.size()); }
    TableViewCell *cellForRow(TableView *table, const IndexPath &ip) override
    {
        TableViewCell *cell = table->dequeueReusableCell(QStringLiteral("row"));
        if (!cell)
            cell = new TableViewCell(TableViewCell::Style::Default, QStringLiteral("row"), table);
        cell->textLabel()->setText(QString::number(ids.at(ip.row)));
        return cell;
    }
    double heightForRow(TableView *table, const IndexPath &ip) override
    {
        if (widthAtFirstHeight < 0)
            widthAtFirstHeight = table->viewport()->width();
        heightsAskedFor.append(ids.at(ip.row));
        // The height is 40, 50 or 60 from id % 3, because % and * bind left to right. For example,
        // 100000 % 3 = 1 gives 50, 100001 gives 60 and 100002 gives 40.
        return 40 + ids.at(ip.row) % 3 * 10;
    }
};

QString textOf(TableView *table, const IndexPath &ip)
{
    TableViewCell *cell = table->cellForRow(ip);
    // Returns an empty string when the table gives no cell for the path.
    return cell ? cell->textLabel()->text() : QString();
}

// Where a row's content sits on screen.
double screenY(TableView *table, const IndexPath &ip)
{
    // rectForRow is in content coordinates. Subtracting the scroll offset gives the row's top
    // within the viewport, which must not change when the table keeps its place.
    return table->rectForRow(ip).top() - table->contentOffset().y();
}

class TableViewUpdatesTest : public ZantoTestCase
{
protected:
    void SetUp() override
    {
        ZantoTestCase::SetUp();
        // Ids 100000 to 109999 cannot collide with the appended 200000+ ids or the prepended ids
        // below 300.
        for (int i = 0; i < 10000; ++i)
            rows.ids.append(100000 + i);
        table = std::make_unique<TableView>();
        table->setDataSource(&rows);
        table->setDelegate(&rows);
        table->resize(375, 600);
        table->show();
        table->reloadData();
    }
    void TearDown() override
    {
        // The table is destroyed before pending events run and while rows, its data source and
        // delegate, still exists.
        table.reset();
        UiTest::drain();
        ZantoTestCase::TearDown();
    }

    Rows rows;
    std::unique_ptr<TableView> table;
};

TEST_F(TableViewUpdatesTest, InsertsAtBothEndsAskOnlyTheNewRowsAndKeepThePosition)
{
    // Row 5000 at the top, then 17 points further, so the anchor row is cut mid-way. Keeping its
    // position needs exact sub-row bookkeeping.
    table->scrollToRow(IndexPath{0, 5000}, TableView::ScrollPosition::Top, false);
    table->setContentOffset(table->contentOffset() + QPointF(0, 17)); // mid-row
    const double before = screenY(table.get(), IndexPath{0, 5000});
    const QString shown = textOf(table.get(), IndexPath{0, 5000});
    rows.heightsAskedFor.clear();

    // Bottom: a few single rows, as new messages come in.
    for (int i = 0; i < 5; ++i) {
        rows.ids.append(200000 + i);
        // The id is appended before each insert, so the model is always exactly one row ahead of
        // the table when insertRows runs.
        table->insertRows({IndexPath{0, int(rows.ids.size()) - 1}});
    }
    EXPECT_EQ(rows.heightsAskedFor, (QList<int>{200000, 200001, 200002, 200003, 200004}));
    EXPECT_DOUBLE_EQ(screenY(table.get(), IndexPath{0, 5000}), before);

    // Top: three pages of 20 older rows.
    for (int page = 0; page < 3; ++page) {
        rows.heightsAskedFor.clear();
        QList<IndexPath> paths;
        QList<int> older;
        for (int i = 0; i < 20; ++i) {
            older.append(page * 100 + i);
            paths.append(IndexPath{0, i});
        }
        // Each page puts 20 rows in front of the list. Their paths are 0 to 19, and every existing
        // row shifts down by 20.
        rows.ids = older + rows.ids;
        table->insertRows(paths);
        EXPECT_EQ(rows.heightsAskedFor, older);
    }
    // The anchor row moved from 5000 by three pages of 20, to 5060. The total is 10000 + 5 + 60 =
    // 10065 rows, so the last row is 10064.
    const IndexPath moved{0, 5060};
    EXPECT_EQ(table->numberOfRows(0), 10065);
    EXPECT_EQ(textOf(table.get(), moved), shown);
    EXPECT_DOUBLE_EQ(screenY(table.get(), moved), before);
    // The geometry is exactly what a full load gives.
    const QRectF last = table->rectForRow(IndexPath{0, 10064});
    const double height = table->contentSize().height();
    table->reloadData();
    EXPECT_EQ(table->rectForRow(IndexPath{0, 10064}), last);
    EXPECT_DOUBLE_EQ(table->contentSize().height(), height);
}

TEST_F(TableViewUpdatesTest, DeleteAndReloadTouchOnlyTheirRows)
{
    // Row 300 is at the top, and row 301 is on screen with a cell whose identity is kept for the
    // check after the update.
    table->scrollToRow(IndexPath{0, 300}, TableView::ScrollPosition::Top, false);
    const double before = screenY(table.get(), IndexPath{0, 300});
    TableViewCell *kept = table->cellForRow(IndexPath{0, 301});
    ASSERT_TRUE(kept);
    rows.heightsAskedFor.clear();

    // Two rows above the screen and one on it go; one on screen changes.
    rows.ids.removeAt(302);
    rows.ids.removeAt(10);
    rows.ids.removeAt(5);
    rows.ids[300 - 2] = 555557; // was row 300, new height
    table->beginUpdates();
    // Paths name rows as they were before the update, even though the model already holds the new
    // list. The reload refers to old row 300.
    table->deleteRows({IndexPath{0, 5}, IndexPath{0, 10}, IndexPath{0, 302}});
    table->reloadRows({IndexPath{0, 300}});
    table->endUpdates();

    EXPECT_EQ(rows.heightsAskedFor, QList<int>{555557});
    EXPECT_EQ(table->numberOfRows(0), 9997);
    EXPECT_EQ(textOf(table.get(), IndexPath{0, 298}), QStringLiteral("555557"));
    // Old row 301 is now row 299 and must keep its widget. Old row 303, id 100303, becomes row
    // 300.
    EXPECT_EQ(table->cellForRow(IndexPath{0, 299}), kept); // the same row widget, moved up
    EXPECT_EQ(textOf(table.get(), IndexPath{0, 300}), QString::number(100000 + 303));
    EXPECT_DOUBLE_EQ(screenY(table.get(), IndexPath{0, 298}), before);
}

TEST_F(TableViewUpdatesTest, AnUpdateThatDoesNotMatchTheCountsReloadsEverything)
{
    rows.ids.append(1);
    rows.ids.append(2);
    // Only one insert is reported for two new rows. The table must notice the mismatch and reload
    // all 10002 rows, ending with the last row's bottom at the content height.
    table->insertRows({IndexPath{0, 10000}}); // the model grew by two
    EXPECT_EQ(table->numberOfRows(0), 10002);
    EXPECT_EQ(table->rectForRow(IndexPath{0, 10001}).bottom(), table->contentSize().height());
}

TEST(TableViewLoadTest, FirstLoadWaitsForTheRealWidthAndScrollsThen)
{
    Rows rows;
    for (int i = 0; i < 50; ++i)
        rows.ids.append(i);
    QWidget window;
    window.resize(375, 667);
    auto *table = new TableView(&window);
    table->setDataSource(&rows);
    table->setDelegate(&rows);
    table->reloadData();
    // The table has never been shown or sized, so both the reload and the scroll are held:
    // isLoadPending is true and no height has been asked for.
    table->scrollToRow(IndexPath{0, 49}, TableView::ScrollPosition::Bottom, false);
    EXPECT_TRUE(table->isLoadPending());
    EXPECT_TRUE(rows.heightsAskedFor.isEmpty());
    table->setGeometry(0, 64, 375, 603);
    window.show();
    EXPECT_FALSE(table->isLoadPending());
    // The load runs only on show, at the real 375 width, with all 50 rows measured. The bottom
    // scroll is applied after that load.
    EXPECT_EQ(rows.widthAtFirstHeight, 375); // the whole width: no scroll bar takes any
    EXPECT_EQ(rows.heightsAskedFor.size(), 50);
    EXPECT_DOUBLE_EQ(table->contentOffset().y(), table->maximumContentOffsetY());
    EXPECT_FALSE(table->verticalScrollBar()->isVisible());
}

TEST_F(TableViewUpdatesTest, DraggingScrollsAndAFlickCarriesOn)
{
    const QPointF at(200, 300);
    TableViewCell *cell = table->cellForRow(*table->indexPathForRow(at));
    ASSERT_TRUE(cell);
    QWidget *vp = table->viewport();
    // The last argument is a timestamp in ms. Moves are 5 points at 1010 and 40 at 1020, so the
    // 5-point move stays under the drag distance and the 40-point move starts a drag.
    UiTest::press(vp, at, 1000);
    UiTest::move(vp, at - QPointF(0, 5), 1010); // under the drag distance: still a press
    EXPECT_TRUE(cell->isHighlighted());
    UiTest::move(vp, at - QPointF(0, 40), 1020);
    EXPECT_FALSE(cell->isHighlighted()); // the row's press was taken over
    EXPECT_TRUE(table->isDragging());
    UiTest::move(vp, at - QPointF(0, 120), 1040);
    // The offset counts from where the drag took over, at 40 points, not from the press: 120 - 40
    // = 80.
    EXPECT_DOUBLE_EQ(table->contentOffset().y(), 80);
    EXPECT_TRUE(table->scrollIndicatorView()->isVisible());
    // The release is 200 points from the press. From the last move it covers 80 points in 20 ms,
    // which is 4 points per ms. That speed has to carry the flight more than 300 points further.
    UiTest::release(vp, at - QPointF(0, 200), 1060); // 4 points per ms
    EXPECT_FALSE(table->isDragging());
    EXPECT_TRUE(table->isDecelerating());
    const double released = table->contentOffset().y();
    EXPECT_TRUE(waitUntil([&] { return table->contentOffset().y() > released + 300; }));
    // A touch stops the flight and selects nothing.
    UiTest::click(vp, at);
    EXPECT_FALSE(table->isDecelerating());
    EXPECT_FALSE(table->indexPathForSelectedRow().has_value());
}

TEST_F(TableViewUpdatesTest, WheelScrollsToo)
{
    QWidget *vp = table->viewport();
    // The angle delta is -120 vertically, one standard wheel notch. Its negative sign must scroll
    // the content down from offset 0.
    QWheelEvent wheel(QPointF(100, 100), vp->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(vp, &wheel);
    EXPECT_GT(table->contentOffset().y(), 0);
}

} // namespace
