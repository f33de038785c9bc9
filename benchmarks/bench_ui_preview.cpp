// What a peer's documents and pictures cost the screens:
//  - BM_PreviewTextGap/<0|1>: a text document of 1 MB (a hex blob:
//    nowhere may a line break but by force) previewed from a tap until all
//    of it is in the view. max_gap_ms is the GUI thread's longest stall
//    meanwhile, first_text_ms the time until the beginning shows, the time
//    until the whole is in. 0 is the control, the blob in lines of 76
//    characters; 1 the whole megabyte on one line.
//  - BM_PreviewPdfGap/<pages>: a PDF previewed from a tap until its first
//    page is drawn; max_gap_ms as above, with the view settled afterwards
//    (whatever the document's opening still does runs inside the window).
//    1 page is the control; 100,000 pages (a 20 MB file) the case.
//  - BM_PictureRowsMemory/<0|1>: resident memory (rss_mb) with eight
//    received picture rows on screen, each showing its picture, and its
//    growth over the same screen before the pictures (rss_above_mb). 0 is
//    the control, eight 200x200 pictures; 1 eight 5000x5000 PNGs (a few
//    hundred KB each, from the picture cache). scripts/bench runs it in a
//    process of its own.
// The log switch is off, as a host in production would have it.
#include "ScreenBenchMain.h"
#include "StallProbe.h"
#include "../tests/support/PdfWriter.h"

#include "Core/ZantoRuntimeState.h"
#include "Messages/Rows/ZantoChatCellData.h"
#include "Messages/Rows/ZantoChatImageView.h"
#include "Messages/Rows/ZantoChatTableViewCell.h"
#include "Platform/DataRoot.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/Window.h"
#include "Widgets/ZantoBaseViewController.h"
#include "Widgets/ZantoDocPreviewController.h"
#include "Widgets/ZantoPdfPreviewView.h"
#include "Widgets/ZantoPreviewDocument.h"
#include "Widgets/ZantoWebImageManager.h"

#include <QtCore/QBuffer>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QVBoxLayout>

#include <chrono>
#include <memory>

#include <benchmark/benchmark.h>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kUser = u"qev-bench"_s;

// A data root with the user's folder, and a screen to push the preview on.
struct Screen
{
    Screen()
    {
        ZantoPlatform::DataRoot::setPath(root.path());
        ZantoRuntimeState::setQevUserId(kUser);
        chat = root.path() + u'/' + kUser + u"/chat"_s;
        QDir().mkpath(chat);
        base = new ZantoBaseViewController;
        nav = new ZantoPlatform::NavigationController(base);
        window.resize(375, 667);
        window.setRootViewController(nav);
        window.makeKeyAndVisible();
        spin(50);
    }
    ZantoDocPreviewController *open(const QString &path)
    {
        std::make_shared<ZantoPreviewDocument>()->preview(QString(), QFileInfo(path).fileName(), path, base);
        QDeadlineTimer deadline(600000);
        while (!qobject_cast<ZantoDocPreviewController *>(nav->topViewController()) && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        return qobject_cast<ZantoDocPreviewController *>(nav->topViewController());
    }
    void back()
    {
        nav->popToRootViewController(false);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        spin(50);
    }

    QTemporaryDir root;
    QString chat;
    ZantoPlatform::Window window;
    ZantoBaseViewController *base = nullptr;
    ZantoPlatform::NavigationController *nav = nullptr;
};

// Runs the loop until `done`, at most `ms`.
template <typename Done> bool runUntil(Done done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_PreviewTextGap(benchmark::State &state)
{
    const bool oneLine = state.range(0) == 1;
    Screen screen;
    const QString path = screen.chat + (oneLine ? u"/one-line.txt"_s : u"/lines.txt"_s);
    {
        // A hex blob, as a peer's export holds one: nowhere may a line break
        // but by force. The control is the same blob in lines of 76.
        QByteArray bytes(512 * 1024, '\0');
        quint32 seed = 12345;
        for (char &b : bytes) {
            seed = seed * 1103515245u + 12345u;
            b = char(seed >> 24);
        }
        const QByteArray blob = bytes.toHex();
        QByteArray text;
        for (qsizetype at = 0; at < blob.size(); at += 76) {
            text += blob.mid(at, 76);
            if (!oneLine)
                text += '\n';
        }
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(text);
    }
    const qsizetype chars = QString::fromUtf8([&] {
                                QFile file(path);
                                file.open(QIODevice::ReadOnly);
                                return file.readAll();
                            }())
                                .size();
    StallProbe probe;
    double firstText = 0;
    bool complete = true;
    for (auto _ : state) {
        probe.start();
        const auto t0 = std::chrono::steady_clock::now();
        ZantoDocPreviewController *shown = screen.open(path);
        auto *edit = shown ? qobject_cast<QPlainTextEdit *>(shown->contentWidget()) : nullptr;
        if (!edit) {
            state.SkipWithError("no text preview");
            break;
        }
        runUntil([edit] { return !edit->document()->isEmpty(); }, 600000);
        firstText = std::max(firstText, msSince(t0));
        // The cuts of long lines only add paragraph breaks.
        complete = runUntil([edit, chars] { return edit->document()->characterCount() - 1 >= chars; }, 600000)
                   && complete;
        state.SetIterationTime(msSince(t0) / 1000.0);
        spin(50);
        probe.stop();
        screen.back();
    }
    probe.report(state);
    state.counters["first_text_ms"] = firstText;
    state.counters["complete"] = complete ? 1 : 0;
    state.counters["file_mb"] = double(QFileInfo(path).size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_PreviewTextGap)->Arg(0)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PreviewPdfGap(benchmark::State &state)
{
    const int pages = int(state.range(0));
    Screen screen;
    const QString path = screen.chat + u"/pages-%1.pdf"_s.arg(pages);
    PdfWriter::write(path, pages);
    StallProbe probe;
    for (auto _ : state) {
        probe.start();
        const auto t0 = std::chrono::steady_clock::now();
        ZantoDocPreviewController *shown = screen.open(path);
        auto *pdf = shown ? qobject_cast<ZantoPdfPreviewView *>(shown->contentWidget()) : nullptr;
        if (!pdf) {
            state.SkipWithError("no PDF preview");
            break;
        }
        runUntil([pdf] { return pdf->isPageRendered(0); }, 600000);
        state.SetIterationTime(msSince(t0) / 1000.0);
        spin(100);
        probe.stop();
        screen.back();
    }
    probe.report(state);
    state.counters["file_mb"] = double(QFileInfo(path).size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_PreviewPdfGap)->Arg(1)->Arg(100000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

QByteArray pngOf(const QSize &size, const QColor &color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    // A few strokes, so that the file is a picture, not one colour.
    for (int y = 0; y < size.height(); y += 97)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, 0xff202020);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void BM_PictureRowsMemory(benchmark::State &state)
{
    const bool large = state.range(0) == 1;
    const QSize size = large ? QSize(5000, 5000) : QSize(200, 200);
    QTemporaryDir root;
    ZantoPlatform::DataRoot::setPath(root.path());
    ZantoRuntimeState::setQevUserId(kUser);
    ZantoWebImageManager *manager = ZantoWebImageManager::sharedManager();
    manager->clearMemory();
    ZantoPlatform::DataRoot::makePrivateDirectory(manager->diskCacheDirectory());
    const QByteArray png = pngOf(size, QColor(u"#3a7bd5"_s));
    QList<QUrl> urls;
    for (int i = 0; i < 8; ++i) {
        urls.append(QUrl(u"http://img.bench/peer-%1-%2.png"_s.arg(size.width()).arg(i)));
        ZantoPlatform::DataRoot::writePrivateFile(manager->cachePathForURL(urls.last()), png);
    }
    double rss = 0;
    double above = 0;
    for (auto _ : state) {
        QWidget column;
        column.resize(375, 8 * 160);
        auto *layout = new QVBoxLayout(&column);
        layout->setContentsMargins(0, 0, 0, 0);
        QList<ZantoChatTableViewCell *> cells;
        for (int i = 0; i < 8; ++i) {
            auto *cell = new ZantoChatTableViewCell(&column);
            cell->setFixedSize(375, 160);
            layout->addWidget(cell);
            cells.append(cell);
        }
        column.show();
        spin(100);
        const double before = residentMb();
        for (int i = 0; i < 8; ++i) {
            auto row = std::make_shared<ZantoChatCellData>();
            row->data = std::make_shared<ZantoChatMsgData>();
            row->data->msgId = u"pic-%1"_s.arg(i);
            row->data->msgType = 2;
            row->data->isSender = false;
            row->data->status = 1;
            row->data->msgTime = QDateTime::currentDateTime();
            row->data->pic = urls.at(i).toString();
            row->data->picsTip = u"%1,%2"_s.arg(size.width()).arg(size.height());
            row->calcHeight(375);
            cells.at(i)->setCellContent(row, false, -1);
        }
        runUntil(
            [&] {
                return std::all_of(cells.begin(), cells.end(),
                                   [](ZantoChatTableViewCell *c) { return !c->picView()->image().isNull(); });
            },
            600000);
        column.grab();
        spin(200);
        rss = residentMb();
        above = rss - before;
    }
    state.counters["rss_mb"] = rss;
    state.counters["rss_above_mb"] = above;
    state.counters["png_kb"] = double(png.size()) / 1024.0;
}
BENCHMARK(BM_PictureRowsMemory)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runScreenBenchmarks(argc, argv, false);
}
