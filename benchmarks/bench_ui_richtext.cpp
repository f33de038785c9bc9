// Rich-text layout of the largest message a unit carries (40,000
// characters, below the 40,960-byte unit limit) beside the same length of
// plain text (its floor, measured first): "ratio_to_floor" is the time over
// the floor's. Shapes that cost a backtracking link expression the square of
// their length come each on their own. BM_MessageRow lays whole received
// text rows out as the conversation does (target: under 50 ms each).

#include "ScreenBenchMain.h"
#include "Core/ZantoRuntimeState.h"
#include "Messages/Rows/ZantoChatCellData.h"
#include "Widgets/ZantoRichData.h"
#include "Widgets/internal/ZantoLinkScanner.h"

#include <benchmark/benchmark.h>

#include <QtCore/QElapsedTimer>
#include <QtWidgets/QApplication>

#include <map>
#include <string>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kLength = 40000;

QString repeated(const QString &piece, int length = kLength)
{
    QString text;
    text.reserve(length + piece.size());
    while (text.size() < length)
        text += piece;
    return text.left(length);
}

QString shape(int index)
{
    switch (index) {
    case 0: // the floor: words without links or codes
        return repeated(u"明天上午九点在三楼会议室开会 please bring the weekly report "_s);
    case 1:
        return repeated(u"$1$"_s);
    case 2:
        return repeated(u"a."_s);
    case 3:
        return repeated(u"看 www.qq.com/a?b=1 发 a.b@mail.cn 打 13800138000 $12$ 好$5$ "_s);
    case 4:
        return repeated(u"1.1.1.1"_s);
    case 5:
        return repeated(u"www"_s);
    case 6: // paths that open brackets they never close
        return repeated(u"a.co/("_s);
    default: // hosts that start with letters of another script
        return repeated(u"\u0430\u0430x.co "_s);
    }
}

const char *shapeName(int index)
{
    static const char *names[] = {"plain",         "emotion_codes", "a_dot",    "mixed_links_emoji",
                                  "dotted_digits", "www",           "brackets", "look_alike_hosts"};
    return names[index];
}

double &floorSeconds()
{
    static double seconds = 0;
    return seconds;
}

void BM_RichTextLayout(benchmark::State &state)
{
    const int index = int(state.range(0));
    const QString text = shape(index);
    state.SetLabel(shapeName(index));
    double total = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        ZantoRichData data;
        data.setBoundsSize(QSizeF(300, 1e7));
        data.layoutWithText(text);
        benchmark::DoNotOptimize(data.layout()->textBoundingSize());
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        total += seconds;
    }
    const double perIteration = total / double(state.iterations());
    if (index == 0)
        floorSeconds() = perIteration;
    state.counters["chars"] = text.size();
    state.counters["ratio_to_floor"] = floorSeconds() > 0 ? perIteration / floorSeconds() : 0;
}
BENCHMARK(BM_RichTextLayout)->DenseRange(0, 7)->UseManualTime()->Unit(benchmark::kMillisecond);

// The link detection alone, on the same shapes.
void BM_LinkScan(benchmark::State &state)
{
    const int index = int(state.range(0));
    const QString text = shape(index);
    state.SetLabel(shapeName(index));
    for (auto _ : state)
        benchmark::DoNotOptimize(ZantoLinkScanner::scanCommonLinks(text));
    state.counters["chars"] = text.size();
}
BENCHMARK(BM_LinkScan)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

// A line of a list row: a short text cut to one row, the common case.
void BM_RichTextOneRow(benchmark::State &state)
{
    const QString text = u"张三: 明天上午九点在三楼会议室开会 www.qq.com $1$ 请带上周报"_s;
    for (auto _ : state) {
        ZantoRichData data;
        data.setBoundsSize(QSizeF(240, 1e7));
        data.setMaximumNumberOfRows(1);
        data.layoutWithText(text);
        benchmark::DoNotOptimize(data.layout()->textBoundingSize());
    }
}
BENCHMARK(BM_RichTextOneRow)->Unit(benchmark::kMicrosecond);

// A received text row at a phone's width, laid out from scratch.
void BM_MessageRow(benchmark::State &state)
{
    static const QString shapes[] = {
        u"明天上午九点在三楼会议室开会 please bring the weekly report "_s.repeated(400).left(20000),
        QString::fromUtf16(u"😀").repeated(10000),            // 20,000 units of one emoji
        QString::fromUtf16(u"👍🏽").repeated(5000),           // with a skin tone
        QString::fromUtf16(u"❤️").repeated(10000),            // presentation selector
        QString::fromUtf16(u"🇨🇳").repeated(5000),            // flags
        u"$1$"_s.repeated(6666),                               // emotion pictures
    };
    static const char *names[] = {"plain", "one_emoji", "skin_tone", "heart_fe0f", "flags", "emotions"};
    const int index = int(state.range(0));
    state.SetLabel(names[index]);
    for (auto _ : state) {
        auto record = std::make_shared<ZantoChatMsgData>();
        record->msgId = u"m"_s;
        record->msgType = 1;
        record->status = 1;
        record->msgText = shapes[index];
        record->msgTime = QDateTime::currentDateTime();
        ZantoChatCellData row;
        row.data = record;
        QElapsedTimer timer;
        timer.start();
        row.calcHeight(375);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        benchmark::DoNotOptimize(row.cellHeight);
    }
    state.counters["units"] = shapes[index].size();
}
BENCHMARK(BM_MessageRow)->DenseRange(0, 5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runScreenBenchmarks(argc, argv, false);
}
