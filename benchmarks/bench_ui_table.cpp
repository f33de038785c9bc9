// Table hot paths at 100,000 rows: the first load, scrolling a screen, and
// the partial updates a conversation makes (one row at the bottom, a page of
// 20 older rows at the top), each beside a full reload of the same table
// (counter full_reload_ratio = full reload time / partial update time).
#include "ScreenBenchMain.h"
#include "Platform/UIKit/Label.h"
#include "Platform/UIKit/TableView.h"
#include "Platform/UIKit/TableViewCell.h"
#include "Platform/UIKit/TableViewDataSource.h"
#include "Platform/UIKit/TableViewDelegate.h"

#include <QtCore/QElapsedTimer>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include <memory>

using namespace ZantoPlatform;
using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kRows = 100000;

// One object serves as both data source and delegate; `ids` is the whole model, each row shows its
// id, and a row's height comes from that id.
class Rows : public TableViewDataSource, public TableViewDelegate
{
public:
    QList<int> ids;
    int numberOfRows(TableView *, int) override { return int(ids.size()); }
    TableViewCell *cellForRow(TableView *table, const IndexPath &ip) override
    {
        // Cells are recycled by the "row" identifier; a new one is made only when none can be
        // reused.
        TableViewCell *cell = table->dequeueReusableCell(u"row"_s);
        if (!cell)
            cell = new TableViewCell(TableViewCell::Style::Default, u"row"_s, table);
        cell->textLabel()->setText(QString::number(ids.at(ip.row)));
        return cell;
    }
    // Height is 44 + (id % 4) * 12, e.g. id 7 gives 44 + 3 * 12 = 80; the negative ids prepended
    // at the top give remainders down to -3, so heights as low as 44 - 36 = 8.
    double heightForRow(TableView *, const IndexPath &ip) override { return 44 + ids.at(ip.row) % 4 * 12; }
};

struct Fixture
{
    Rows rows;
    std::unique_ptr<TableView> table;
    // The view starts at row 50,000, far from both ends, so the rows inserted at the bottom or top
    // lie off screen.
    Fixture()
    {
        for (int i = 0; i < kRows; ++i)
            rows.ids.append(i);
        table = std::make_unique<TableView>();
        table->resize(375, 603);
        table->setDataSource(&rows);
        table->setDelegate(&rows);
        table->show();
        table->reloadData();
        table->scrollToRow(IndexPath{0, kRows / 2}, TableView::ScrollPosition::Top, false);
    }
};

// Times a single reload of the fixture's table as it stands after the partial updates; it is the
// numerator of each ratio.
double fullReloadSeconds(Fixture &f)
{
    QElapsedTimer t;
    t.start();
    f.table->reloadData();
    return double(t.nsecsElapsed()) / 1e9;
}

void BM_FirstLoad(benchmark::State &state)
{
    Rows rows;
    for (int i = 0; i < kRows; ++i)
        rows.ids.append(i);
    // Each iteration builds a new table, so every sample is a first load; the 100,000 ids are
    // built once, outside the timing.
    for (auto _ : state) {
        TableView table;
        table.resize(375, 603);
        table.setDataSource(&rows);
        table.setDelegate(&rows);
        table.show();
        table.reloadData();
        benchmark::DoNotOptimize(table.contentSize());
    }
}
BENCHMARK(BM_FirstLoad)->Unit(benchmark::kMillisecond);

void BM_ScrollOneScreen(benchmark::State &state)
{
    Fixture f;
    double y = f.table->contentOffset().y();
    for (auto _ : state) {
        y += 603;
        // Past the last screen the offset wraps to 0, so every iteration still moves the view one
        // screen (603).
        if (y > f.table->maximumContentOffsetY())
            y = 0;
        f.table->setContentOffset(QPointF(0, y));
    }
}
BENCHMARK(BM_ScrollOneScreen)->Unit(benchmark::kMicrosecond);

void BM_InsertOneAtBottom(benchmark::State &state)
{
    Fixture f;
    double partial = 0;
    int n = 0;
    for (auto _ : state) {
        // The model grows before `insertRows`, which reads the new count; `kRows + n` keeps the
        // ids unique.
        f.rows.ids.append(kRows + n++);
        QElapsedTimer t;
        t.start();
        f.table->insertRows({IndexPath{0, int(f.rows.ids.size()) - 1}});
        partial += double(t.nsecsElapsed()) / 1e9;
    }
    // One full reload over the mean insert, e.g. 20 ms / 0.1 ms = 200; `max(1, n)` guards against
    // a run with no iterations.
    state.counters["full_reload_ratio"] = fullReloadSeconds(f) / (partial / double(std::max(1, n)));
}
BENCHMARK(BM_InsertOneAtBottom)->Unit(benchmark::kMicrosecond);

void BM_InsertPageAtTop(benchmark::State &state)
{
    Fixture f;
    double partial = 0;
    int n = 0;
    for (auto _ : state) {
        QList<int> page;
        QList<IndexPath> paths;
        for (int i = 0; i < 20; ++i) {
            // Page n holds ids -(n*20) to -(n*20 + 19), e.g. n = 1 gives -20 to -39.
            page.append(-(n * 20 + i));
            paths.append(IndexPath{0, i});
        }
        // The page is prepended to the model before the table is told of rows 0 to 19.
        f.rows.ids = page + f.rows.ids;
        QElapsedTimer t;
        t.start();
        f.table->insertRows(paths);
        partial += double(t.nsecsElapsed()) / 1e9;
        ++n;
    }
    state.counters["full_reload_ratio"] = fullReloadSeconds(f) / (partial / double(std::max(1, n)));
}
BENCHMARK(BM_InsertPageAtTop)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    return runScreenBenchmarks(argc, argv, false);
}
