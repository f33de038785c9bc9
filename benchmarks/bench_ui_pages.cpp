// The secondary screens' hot paths:
//  - BM_HistoryOlderPages: the server-side history of a plain single chat
//    (pages of 200) read page by page; every page rebuilds the whole row
//    list from all messages read so far. Row models are kept by message, so
//    a page lays out only its own 200 rows (layouts counts them) and the
//    rebuild of the older rows is a walk over kept models. The time is all
//    pages, the argument the number of pages.
//  - BM_LogSearch: a search in a log text of about 16 MB: a pattern that
//    matches everywhere stops at the match cap, a rare one walks the text
//    once. The argument picks the pattern (0 everywhere, 1 rare).
// The log switch is off, as a host in production would have it.
#include "ScreenBenchMain.h"
#include "Pages/ZantoChatHistoryViewController.h"
#include "Pages/ZantoLogDetailViewController.h"
#include "Platform/UIKit/ViewController.h"

#include <QtCore/QDateTime>

#include <benchmark/benchmark.h>

using namespace Qt::Literals::StringLiterals;

namespace {

ZantoChatMsgDataList page(int index, int size)
{
    ZantoChatMsgDataList out;
    const qint64 newest = 1'790'000'000'000 - qint64(index) * size * 60'000;
    for (int i = 0; i < size; ++i) {
        auto m = std::make_shared<ZantoChatMsgData>();
        m->msgId = u"m%1-%2"_s.arg(index).arg(i);
        m->isSender = i % 3 == 0;
        m->msgType = 1;
        m->msgText = u"第 %1 页第 %2 条：今天的进度已经同步到文档里了，请大家查看并补充 $%3$"_s.arg(index).arg(i).arg(i % 154);
        m->msgTime = QDateTime::fromMSecsSinceEpoch(newest - qint64(i) * 60'000, Qt::UTC);
        m->status = 1;
        out.append(m);
    }
    return out;
}

void BM_HistoryOlderPages(benchmark::State &state)
{
    const int pages = int(state.range(0));
    std::vector<ZantoChatMsgDataList> data;
    for (int p = 0; p < pages; ++p)
        data.push_back(page(p, 200));
    qint64 rows = 0;
    qint64 layouts = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto screen = ZantoPlatform::ViewController::make<ZantoChatHistoryViewController>();
        screen->setTagCode(u"singleChat"_s);
        state.ResumeTiming();
        for (int p = 0; p < pages; ++p)
            screen->showChatData(data[size_t(p)], p == 0, p == 0, 200, QString());
        rows = screen->resultList().size();
        state.PauseTiming();
        layouts = 0;
        for (const ZantoChatCellDataPtr &row : screen->resultList())
            layouts += row->layoutPasses();
        screen.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = double(rows);
    state.counters["layouts"] = double(layouts);
    state.counters["messages"] = double(pages) * 200;
}
BENCHMARK(BM_HistoryOlderPages)->Arg(1)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_LogSearch(benchmark::State &state)
{
    QString text;
    const QString entry = u"【10时00分05秒】\rZantoSocketServer::loginToSocketServer[212]\r[DEBUG] login qevUserId=qev1001 aaaa\r\r"_s;
    while (text.size() < 8 * 1024 * 1024)
        text += entry;
    text += u"needle-in-the-log"_s;
    const QString pattern = state.range(0) == 0 ? u"(a)"_s : u"(needle)"_s;
    qsizetype found = 0;
    for (auto _ : state)
        found = ZantoLogDetailViewController::arrayOfCaptureComponentsOfString(text, pattern).size();
    state.counters["ranges"] = double(found);
    state.counters["text_mb"] = double(text.size() * 2) / (1024.0 * 1024.0);
}
BENCHMARK(BM_LogSearch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runScreenBenchmarks(argc, argv, false);
}
