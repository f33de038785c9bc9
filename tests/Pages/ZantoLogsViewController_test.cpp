#include "support/TestSupport.h"

#include "RenderedToolTip.h"

#include "Core/ZantoLog.h"
#include "Core/ZantoLogFileReader.h"
#include "Core/ZantoRuntimeState.h"
#include "Core/ZantoSDKSettings.h"
#include "Pages/ZantoLogDetailViewController.h"
#include "Pages/ZantoLogsTableViewCell.h"
#include "Pages/ZantoLogsViewController.h"
#include "Platform/UIKit/AlertController.h"
#include "Platform/UIKit/ImageView.h"
#include "Platform/UIKit/Label.h"
#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/OverlayScrollIndicators.h"
#include "Platform/UIKit/Window.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QThread>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtGui/QWheelEvent>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollBar>

#include <cstdio>

using namespace Qt::Literals::StringLiterals;

namespace {

class ZantoLogsViewControllerTest : public ZantoTestCase
{
protected:
    void SetUp() override
    {
        ZantoTestCase::SetUp();
        ZantoPlatform::Application::shared()->resetForTesting();
        ZantoLogTesting::clearBuffer();
        dir = ZantoLogsViewController::logDirectory();
        ASSERT_FALSE(dir.isEmpty());
    }

    void TearDown() override
    {
        for (ZantoPlatform::AlertController *alert : ZantoPlatform::AlertController::visibleAlerts())
            alert->dismiss();
        window.reset();
        ZantoLogTesting::setTimedWrites(false);
        ZantoLogTesting::setClock({});
        ZantoLogTesting::clearBuffer();
        ZantoSDKSettings::setLogMaxBytes(0);
        ZantoRuntimeState::setEnableLog(false);
        ZantoTestCase::TearDown();
    }

    void writeFile(const QString &path, const QByteArray &content)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // Shows `screen` as the root of a navigation controller in a window.
    template<class T>
    T *show(ZantoPlatform::ViewController::Ptr<T> screen)
    {
        T *raw = screen.release();
        window = std::make_unique<ZantoPlatform::Window>();
        nav = new ZantoPlatform::NavigationController(raw);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        QCoreApplication::processEvents();
        return raw;
    }

    ZantoLogsViewController *showList()
    {
        return show(ZantoPlatform::ViewController::make<ZantoLogsViewController>());
    }

    QStringList titles(const ZantoLogsViewController *list) const
    {
        QStringList out;
        for (const ZantoLogsCellData &data : list->dataList())
            out.append(data.title);
        return out;
    }

    QString dir;
    std::unique_ptr<ZantoPlatform::Window> window;
    ZantoPlatform::NavigationController *nav = nullptr;
};

TEST_F(ZantoLogsViewControllerTest, ListsRegularFilesOfTheLogFolderNewestFirst)
{
    writeFile(dir + u"/2026年12月01日.txt"_s, "old");
    writeFile(dir + u"/2026年12月02日.txt"_s, "new");
    writeFile(dir + u"/exception.txt"_s, "crash");
    writeFile(dataRoot() + u"/secret.txt"_s, "secret");
    ASSERT_TRUE(QFile::link(dataRoot() + u"/secret.txt"_s, dir + u"/zz-link.txt"_s));

    ZantoLogsViewController *list = showList();
    EXPECT_EQ(titles(list), (QStringList{u"exception.txt"_s, u"2026年12月02日.txt"_s, u"2026年12月01日.txt"_s}));
    EXPECT_TRUE(list->title().startsWith(u"Log日志(V"_s));
    EXPECT_EQ(list->tableView()->numberOfRows(0), 3);

    // Paths that leave the folder, links and folders are never log files.
    struct Case { QString path; bool expected; };
    const QList<Case> cases{{dir + u"/exception.txt"_s, true},
                            {dir + u"/../secret.txt"_s, false},
                            {dataRoot() + u"/secret.txt"_s, false},
                            {dir + u"/zz-link.txt"_s, false},
                            {dir, false},
                            {QString(), false}};
    for (const Case &c : cases)
        EXPECT_EQ(ZantoLogsViewController::isLogFile(c.path), c.expected) << qPrintable(c.path);
}

// A file name in a row's tooltip shows as it stands, never as markup.
TEST_F(ZantoLogsViewControllerTest, RowTooltipIsPlainText)
{
    const QString name = u"<b>x<b><i>y<i>.txt"_s;
    writeFile(dir + u"/"_s + name, "log");
    ZantoLogsViewController *list = showList();
    ASSERT_EQ(titles(list), QStringList{name});
    bool found = false;
    for (const QLabel *label : list->view()->findChildren<QLabel *>())
        found = found || (!label->toolTip().isEmpty() && renderedToolTip(label->toolTip()) == name);
    EXPECT_TRUE(found);
}

TEST_F(ZantoLogsViewControllerTest, SelectAllFollowsTheSelection)
{
    for (const char *name : {"a.txt", "b.txt", "c.txt"})
        writeFile(dir + u'/' + QString::fromLatin1(name), "x");
    ZantoLogsViewController *list = showList();
    list->editLogs();
    EXPECT_FALSE(list->editBar()->isHidden());
    EXPECT_EQ(list->rightBarButton()->title(), u"取消"_s);
    EXPECT_EQ(qobject_cast<ZantoPlatform::Button *>(list->rightBarButton()->customView())->title(), u"取消"_s);

    // All three one by one: "取消全选", and one press clears them.
    for (int i = 0; i < 3; ++i)
        list->selectRow(i, true);
    EXPECT_EQ(list->checkAllButton()->title(), u"取消全选"_s);
    EXPECT_EQ(list->deleteButton()->title(), u"删除3项"_s);
    list->checkAll();
    EXPECT_TRUE(list->selectList().isEmpty());
    EXPECT_EQ(list->checkAllButton()->title(), u"全选"_s);
    EXPECT_EQ(list->deleteButton()->title(), u"删除"_s);

    // Two of three: select all selects the third; unselecting by tag works.
    list->selectRow(0, true);
    list->selectRow(2, true);
    list->checkAll();
    EXPECT_EQ(list->selectList().size(), 3);
    list->selectRow(1, false);
    EXPECT_EQ(list->selectList(), (QStringList{u"c.txt"_s, u"a.txt"_s}));
    EXPECT_FALSE(list->dataList().at(1).isChecked);

    // Leaving edit mode keeps the selection.
    list->editLogs();
    EXPECT_TRUE(list->editBar()->isHidden());
    EXPECT_EQ(list->selectList().size(), 2);
}

TEST_F(ZantoLogsViewControllerTest, EmptyFolderOnlyTogglesTheTitle)
{
    ZantoLogsViewController *list = showList();
    EXPECT_TRUE(list->dataList().isEmpty());
    list->editLogs();
    list->checkAll();
    EXPECT_EQ(list->checkAllButton()->title(), u"取消全选"_s);
    list->deleteItem();
    EXPECT_TRUE(ZantoPlatform::AlertController::visibleAlerts().isEmpty());
}

TEST_F(ZantoLogsViewControllerTest, DeletesConfirmedFilesAndNeverFollowsALink)
{
    writeFile(dir + u"/a.txt"_s, "a");
    writeFile(dir + u"/b.txt"_s, "b");
    writeFile(dir + u"/c.txt"_s, "c");
    writeFile(dataRoot() + u"/keep.txt"_s, "keep");
    ZantoLogsViewController *list = showList();
    list->editLogs();
    list->selectRow(0, true); // c.txt
    list->selectRow(1, true); // b.txt

    // "取消" keeps everything.
    list->deleteItem();
    ASSERT_EQ(ZantoPlatform::AlertController::visibleAlerts().size(), 1);
    EXPECT_EQ(ZantoPlatform::AlertController::visibleAlerts().first()->message(), u"确定要删除选中的2项吗？"_s);
    ZantoPlatform::AlertController::visibleAlerts().first()->tapButton(u"取消"_s);
    EXPECT_EQ(list->resultList().size(), 3);

    // b.txt became a link to a file outside the folder after it was listed:
    // neither the link's target nor its row goes.
    QFile::remove(dir + u"/b.txt"_s);
    ASSERT_TRUE(QFile::link(dataRoot() + u"/keep.txt"_s, dir + u"/b.txt"_s));
    list->deleteItem();
    ASSERT_EQ(ZantoPlatform::AlertController::visibleAlerts().size(), 1);
    ZantoPlatform::AlertController::visibleAlerts().first()->tapButton(u"确定"_s);

    EXPECT_FALSE(QFile::exists(dir + u"/c.txt"_s));
    EXPECT_TRUE(QFile::exists(dataRoot() + u"/keep.txt"_s));
    EXPECT_EQ(titles(list), (QStringList{u"b.txt"_s, u"a.txt"_s}));
    EXPECT_TRUE(list->selectList().isEmpty());
    EXPECT_EQ(list->deleteButton()->title(), u"删除"_s);
}

TEST_F(ZantoLogsViewControllerTest, TappingARowOpensItsText)
{
    writeFile(dir + u"/a.txt"_s, "hello");
    ZantoLogsViewController *list = showList();
    list->didSelectRow(list->tableView(), ZantoPlatform::IndexPath{0, 0});
    auto *detail = qobject_cast<ZantoLogDetailViewController *>(nav->topViewController());
    ASSERT_TRUE(detail);
    (void)detail->view();
    EXPECT_EQ(detail->title(), u"a.txt"_s);
    EXPECT_TRUE(waitUntil([detail] { return detail->textView()->toPlainText() == u"hello"_s; }))
        << detail->textView()->toPlainText().toStdString();
}

// Day files past the size cap leave the list, oldest first; the day files
// the sink appends to read newest entry first.
TEST_F(ZantoLogsViewControllerTest, CappedDayFilesLeaveTheListAndTheRestReadNewestFirst)
{
    const QDateTime at(QDate(2026, 12, 14), QTime(10, 0));
    ZantoLogTesting::setClock([at] { return at; });
    ZantoRuntimeState::setEnableLog(true);
    ZantoSDKSettings::setLogMaxBytes(5000);
    writeFile(dir + u"/2026年12月12日.txt"_s, QByteArray(3000, 'o'));
    writeFile(dir + u"/2026年12月13日.txt"_s, QByteArray(3000, 'o'));
    handleLogs(u"older entry"_s);
    handleLogs(u"newer entry"_s);

    ZantoLogsViewController *list = showList();
    EXPECT_EQ(titles(list), (QStringList{u"2026年12月14日.txt"_s, u"2026年12月13日.txt"_s}));

    auto detail = ZantoPlatform::ViewController::make<ZantoLogDetailViewController>();
    detail->setLogPath(dir + u"/2026年12月14日.txt"_s);
    ZantoLogDetailViewController *raw = show(std::move(detail));
    ASSERT_TRUE(waitUntil([raw] { return raw->textView()->toPlainText().contains(u"older entry"_s); }));
    const QString shown = raw->textView()->toPlainText();
    EXPECT_LT(shown.indexOf(u"newer entry"_s), shown.indexOf(u"older entry"_s));
    ZantoSDKSettings::setLogMaxBytes(0);
}

TEST_F(ZantoLogsViewControllerTest, DetailRefusesAPathOutsideTheFolder)
{
    writeFile(dataRoot() + u"/secret.txt"_s, "secret");
    auto detail = ZantoPlatform::ViewController::make<ZantoLogDetailViewController>();
    detail->setLogPath(dir + u"/../secret.txt"_s);
    ZantoLogDetailViewController *raw = show(std::move(detail));
    EXPECT_TRUE(raw->textView()->toPlainText().isEmpty());
}

class ZantoLogDetailTest : public ZantoLogsViewControllerTest
{
protected:
    // Shows the file once its newest page is read (pages of `pageBytes`).
    ZantoLogDetailViewController *openDetail(const QString &name, const QByteArray &content, qint64 pageBytes = 0)
    {
        writeFile(dir + u'/' + name, content);
        auto detail = ZantoPlatform::ViewController::make<ZantoLogDetailViewController>();
        detail->setLogPath(dir + u'/' + name);
        if (pageBytes > 0)
            detail->setPageBytes(pageBytes);
        ZantoLogDetailViewController *raw = show(std::move(detail));
        EXPECT_TRUE(waitUntil([raw] { return !raw->isReading(); }));
        return raw;
    }

    void search(ZantoLogDetailViewController *detail, const QString &text)
    {
        detail->searchField()->setText(text);
        detail->searchButtonClick();
        EXPECT_TRUE(waitUntil([detail] { return !detail->isSearching() && !detail->isReading(); }));
    }

    // The screen's text: a line break wherever the file has "\r", "\n" or
    // "\r\n".
    static QString asShown(QString text)
    {
        return text.replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n');
    }

    // Entries as the sink writes them, oldest first: some of several lines,
    // some longer than a page of `pageBytes`, some with "【" inside their text.
    static QStringList entries(int count, qint64 pageBytes)
    {
        QStringList out;
        for (int i = 0; i < count; ++i) {
            QString text = u"entry %1"_s.arg(i);
            if (i % 3 == 1)
                text += u"\nsecond line of %1\r\nthird line【%1】"_s.arg(i);
            if (i % 17 == 5)
                text += u" long"_s + QString(int(pageBytes) + 100, u'x');
            out.append(u"【10时%1分%2秒】\r"_s.arg(i / 60, 2, 10, QChar(u'0')).arg(i % 60, 2, 10, QChar(u'0'))
                       + u"Zanto::test[1]\r[DEBUG] "_s + text + u"\r\r"_s);
        }
        return out;
    }

    static QString newestFirst(const QStringList &entries)
    {
        QString out;
        for (auto it = entries.crbegin(); it != entries.crend(); ++it)
            out += *it;
        return out;
    }

    // Turns the wheel down (up for a negative count) over the text as far
    // as one turn goes.
    static void wheelDown(ZantoLogDetailViewController *detail, int notches = 20)
    {
        QWidget *viewport = detail->textView()->viewport();
        const QPointF inside(20, 20);
        QWheelEvent wheel(inside, viewport->mapToGlobal(inside), QPoint(), QPoint(0, -120 * notches), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewport, &wheel);
    }

    // Turns the wheel until the text is at its bottom (top when `down` is
    // false), then waits for what that reads.
    static void wheelToEnd(ZantoLogDetailViewController *detail, bool down)
    {
        const QScrollBar *bar = detail->textView()->verticalScrollBar();
        for (int i = 0; i < 5000 && bar->value() != (down ? bar->maximum() : 0); ++i)
            wheelDown(detail, down ? 1 : -1);
        EXPECT_TRUE(waitUntil([detail] { return !detail->isReading(); }));
    }

    // The longest row of the shown text.
    static int longestRow(const ZantoLogDetailViewController *detail)
    {
        int longest = 0;
        for (QTextBlock b = detail->textView()->document()->begin(); b.isValid(); b = b.next())
            longest = std::max(longest, b.length() - 1);
        return longest;
    }

    // Entries as the sink writes them, `bytes` of them in all, oldest first,
    // made by repeating one megabyte.
    static QByteArray bigLog(qint64 bytes)
    {
        QByteArray chunk;
        for (int i = 0; chunk.size() < 1024 * 1024; ++i) {
            chunk += "【10时00分05秒】\rZantoSocketServer::loginToSocketServer[212]\r[DEBUG] login qevUserId=qev"
                + QByteArray::number(i);
            if (i % 3 == 0)
                chunk += "\n{\"text\":\"今天的进度已经同步\"}";
            chunk += "\r\r";
        }
        QByteArray out;
        out.reserve(bytes + chunk.size());
        while (out.size() < bytes)
            out += chunk;
        return out;
    }
};

// Records the most text the view ever held.
struct PeakChars
{
    explicit PeakChars(QTextDocument *doc)
    {
        QObject::connect(doc, &QTextDocument::contentsChanged, doc,
                         [this, doc] { peak = std::max<qsizetype>(peak, doc->characterCount()); });
    }
    qsizetype peak = 0;
};

TEST_F(ZantoLogDetailTest, SearchStepsThroughMatchesAndWrapsAtTheEnd)
{
    ZantoLogDetailViewController *detail = openDetail(u"s.txt"_s, "xx A yy");
    search(detail, u"a"_s);
    EXPECT_EQ(detail->textView()->textCursor().selectedText(), u"A"_s);
    search(detail, u"a"_s);
    EXPECT_EQ(detail->endReachedCount(), 1);
    search(detail, u"a"_s);
    EXPECT_EQ(detail->textView()->textCursor().selectedText(), u"A"_s);
    EXPECT_EQ(detail->endReachedCount(), 1);

    // Not a regular expression: nothing found.
    search(detail, u"[y"_s);
    EXPECT_TRUE(detail->matches().isEmpty());
    EXPECT_EQ(detail->endReachedCount(), 2);
    // Blank: nothing happens.
    search(detail, u"  "_s);
    EXPECT_EQ(detail->endReachedCount(), 2);
}

TEST_F(ZantoLogDetailTest, CaptureRangesAreDistinctAndOrdered)
{
    using R = ZantoLogDetailViewController::Range;
    EXPECT_EQ(ZantoLogDetailViewController::arrayOfCaptureComponentsOfString(u"ab AB"_s, u"(a(b))"_s),
              (QList<R>{{0, 2}, {1, 1}, {3, 2}, {4, 1}}));
    EXPECT_EQ(ZantoLogDetailViewController::rangeText(R{3, 2}), u"{3, 2}"_s);
    EXPECT_TRUE(ZantoLogDetailViewController::arrayOfCaptureComponentsOfString(u"abc"_s, u"(x*)"_s).isEmpty());

    // A pattern matching everywhere in a big log stops at the cap, empty
    // matches counted too.
    const QString big(200'000, u'a');
    const QList<R> capped = ZantoLogDetailViewController::arrayOfCaptureComponentsOfString(big, u"(a)"_s);
    EXPECT_EQ(capped.size(), ZantoLogDetailViewController::kMaxMatches);
    EXPECT_EQ(capped.last(), (R{ZantoLogDetailViewController::kMaxMatches - 1, 1}));
    EXPECT_TRUE(ZantoLogDetailViewController::arrayOfCaptureComponentsOfString(big, u"(x*)"_s).isEmpty());
}

TEST_F(ZantoLogDetailTest, NewEntriesReloadAtTheTopOnly)
{
    const QDateTime at(QDate(2026, 12, 14), QTime(10, 0));
    ZantoLogTesting::setClock([at] { return at; });
    ZantoRuntimeState::setEnableLog(true);
    const QString dayFile = ZantoLogTesting::dayFileName(at);

    QByteArray longText;
    for (int i = 0; i < 400; ++i)
        longText += "old line " + QByteArray::number(i) + "\n";
    ZantoLogDetailViewController *detail = openDetail(dayFile, longText);
    const int reloads = detail->reloadCount();

    // Another file's entry changes nothing.
    detail->hasNewLogs(u"other.txt"_s);
    EXPECT_EQ(detail->reloadCount(), reloads);

    // At the top: the new entry shows.
    handleLogs(u"first new entry"_s);
    ASSERT_TRUE(waitUntil([&] { return detail->textView()->toPlainText().contains(u"first new entry"_s); }));
    EXPECT_FALSE(detail->hasNewLog());

    // Scrolled down: the text stays until pulled down at the top.
    QScrollBar *bar = detail->textView()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    handleLogs(u"second new entry"_s);
    ASSERT_TRUE(waitUntil([&] { return detail->hasNewLog(); }));
    EXPECT_FALSE(detail->textView()->toPlainText().contains(u"second new entry"_s));
    detail->scrollViewDidScroll(-3);
    EXPECT_TRUE(detail->hasNewLog());
    detail->scrollViewDidScroll(-6);
    EXPECT_FALSE(detail->hasNewLog());
    EXPECT_TRUE(waitUntil([&] { return detail->textView()->toPlainText().contains(u"second new entry"_s); }));

    // On the desktop the pull is the wheel turned up at the top.
    bar->setValue(bar->maximum());
    handleLogs(u"third new entry"_s);
    ASSERT_TRUE(waitUntil([&] { return detail->hasNewLog(); }));
    bar->setValue(0);
    EXPECT_TRUE(detail->hasNewLog());
    QWidget *viewport = detail->textView()->viewport();
    const QPointF inside(10, 10);
    QWheelEvent wheel(inside, viewport->mapToGlobal(inside), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(viewport, &wheel);
    EXPECT_FALSE(detail->hasNewLog());
    EXPECT_TRUE(waitUntil([&] { return detail->textView()->toPlainText().contains(u"third new entry"_s); }));
}

// A file of many pages: the newest entries show first and the file is read
// only as far as the reader scrolls, every entry exactly once and in order,
// whole across page borders (entries of several lines, entries longer than a
// page).
TEST_F(ZantoLogDetailTest, ScrollingReadsOlderPagesInOrder)
{
    constexpr qint64 kPage = 512;
    const QStringList all = entries(150, kPage);
    ZantoLogDetailViewController *detail = openDetail(u"paged.txt"_s, all.join(QString()).toUtf8(), kPage);
    const QString expected = asShown(newestFirst(all));
    QString shown = detail->textView()->toPlainText();
    ASSERT_TRUE(expected.startsWith(shown)) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(asShown(all.last())));
    EXPECT_FALSE(shown.contains(u"entry 0\n"_s));
    EXPECT_TRUE(detail->hasOlderEntries());

    for (int turns = 0; detail->hasOlderEntries() && turns < 500; ++turns) {
        const qsizetype before = shown.size();
        wheelDown(detail);
        ASSERT_TRUE(waitUntil([detail] { return !detail->isReading(); }));
        shown = detail->textView()->toPlainText();
        ASSERT_TRUE(expected.startsWith(shown)) << "after " << turns << " turns";
        ASSERT_GE(shown.size(), before);
    }
    EXPECT_FALSE(detail->hasOlderEntries());
    EXPECT_EQ(shown, expected);
}

// A new entry goes on top from the end of the file: what is shown already
// is not read again (a change to it on disk does not show).
TEST_F(ZantoLogDetailTest, NewEntryGoesOnTopWithoutReadingTheFileAgain)
{
    const QDateTime at(QDate(2026, 12, 14), QTime(10, 0));
    ZantoLogTesting::setClock([at] { return at; });
    ZantoRuntimeState::setEnableLog(true);
    const QString dayFile = ZantoLogTesting::dayFileName(at);
    constexpr qint64 kPage = 512;
    QStringList all = entries(60, kPage);
    all.last().replace(u"entry 59"_s, u"shown one"_s);
    const QByteArray bytes = all.join(QString()).toUtf8();
    ZantoLogDetailViewController *detail = openDetail(dayFile, bytes, kPage);
    const QString before = detail->textView()->toPlainText();
    ASSERT_TRUE(before.startsWith(asShown(all.last())));
    ASSERT_TRUE(detail->hasOlderEntries());

    QFile file(dir + u'/' + dayFile);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek(bytes.lastIndexOf("shown one")));
    file.write("SHOWN ONE");
    file.close();

    handleLogs(u"brand new entry"_s);
    ASSERT_TRUE(waitUntil([detail] { return detail->textView()->toPlainText().contains(u"brand new entry"_s); }));
    const QString after = detail->textView()->toPlainText();
    EXPECT_TRUE(after.endsWith(before)) << after.toStdString();
    EXPECT_TRUE(after.startsWith(u"【10时00分00秒】\n"_s)) << after.toStdString();
    EXPECT_FALSE(after.contains(u"SHOWN ONE"_s));
    EXPECT_EQ(after.count(u"brand new entry"_s), 1);
}

// Typed and pressed like a user: the search covers the whole file, also the
// pages not read yet, and steps to a match in the oldest one.
TEST_F(ZantoLogDetailTest, SearchFindsAnEntryInTheOldestPage)
{
    constexpr qint64 kPage = 512;
    QStringList all = entries(120, kPage);
    all.first().replace(u"entry 0"_s, u"needle in the oldest"_s);
    all.last().replace(u"entry 119"_s, u"needle in the newest"_s);
    ZantoLogDetailViewController *detail = openDetail(u"search.txt"_s, all.join(QString()).toUtf8(), kPage);
    ASSERT_FALSE(detail->textView()->toPlainText().contains(u"needle in the oldest"_s));

    detail->searchField()->setFocus();
    QTest::keyClicks(detail->searchField(), u"NEEDLE IN THE"_s);
    ZantoPlatform::Button *button = detail->searchButton();
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    ASSERT_TRUE(waitUntil([detail] { return detail->textView()->textCursor().selectedText() == u"needle in the"_s; }));
    const QString expected = asShown(newestFirst(all));
    EXPECT_EQ(detail->textView()->textCursor().selectionStart(), expected.indexOf(u"needle in the newest"_s));

    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    ASSERT_TRUE(waitUntil([&] {
        return detail->textView()->textCursor().selectionStart() == expected.indexOf(u"needle in the oldest"_s);
    }));
    EXPECT_EQ(detail->textView()->textCursor().selectedText(), u"needle in the"_s);
    EXPECT_EQ(detail->textView()->toPlainText(), expected);
}

// A file that is one line of megabytes with no entry start: it opens on its
// last piece, in rows no longer than a piece, and scrolling down reads the
// line on a piece at a time while the text held stays bounded. A search
// steps past it to a match in the entry before it.
TEST_F(ZantoLogDetailTest, ALongLineShowsInShortRowsAndTheViewStaysBounded)
{
    QByteArray line = "【10时00分00秒】\rZanto::test[1]\r[DEBUG] the needle before\r\r";
    line += "【10时00分01秒】\rZanto::test[1]\r[DEBUG] ";
    QByteArray pattern;
    for (int i = 0; pattern.size() < 1000; ++i)
        pattern += "字段" + QByteArray::number(i) + ",";
    while (line.size() < 6 * 1024 * 1024)
        line += pattern;
    ZantoLogDetailViewController *detail = openDetail(u"oneline.txt"_s, line);
    QPlainTextEdit *text = detail->textView();
    const QString fileText = QString::fromUtf8(line);

    ASSERT_GT(text->document()->characterCount(), 1);
    EXPECT_LE(longestRow(detail), ZantoLogFileReader::kPieceChars);
    EXPECT_LE(text->document()->characterCount(), ZantoLogFileReader::kMaxEntryBytes + 100);
    QString shown = text->toPlainText();
    shown.remove(u'\n');
    EXPECT_TRUE(fileText.endsWith(shown));
    EXPECT_TRUE(detail->hasOlderEntries());

    PeakChars peak(text->document());
    for (int turns = 0; turns < 40 && detail->hasOlderEntries(); ++turns) {
        wheelToEnd(detail, true);
    }
    EXPECT_LT(detail->loadedEnd(), line.size()) << "pages far above were dropped";
    EXPECT_LE(peak.peak, ZantoLogDetailViewController::kMaxShownChars + 2 * ZantoLogFileReader::kMaxEntryBytes);
    EXPECT_LE(longestRow(detail), ZantoLogFileReader::kPieceChars);

    search(detail, u"NEEDLE before"_s);
    ASSERT_TRUE(waitUntil([text] { return text->textCursor().selectedText() == u"needle before"_s; }, 20000));
    EXPECT_EQ(detail->loadedStart(), 0);
    EXPECT_LE(peak.peak, ZantoLogDetailViewController::kMaxShownChars + 2 * ZantoLogFileReader::kMaxEntryBytes);
}

// A match in the oldest entry of a big day file: the step lands on it
// without reading the pages between, and the view stays bounded also when
// the reader scrolls back up towards the newest entries.
TEST_F(ZantoLogDetailTest, AStepToTheOldestEntryOpensAWindowAroundIt)
{
    QByteArray bytes = "【09时00分00秒】\rZanto::test[1]\r[DEBUG] the very first needle-oldest\r\r";
    bytes += bigLog(24 * 1024 * 1024);
    bytes += "【23时00分00秒】\rZanto::test[1]\r[DEBUG] the newest one\r\r";
    ZantoLogDetailViewController *detail = openDetail(u"big.txt"_s, bytes, 128 * 1024);
    QPlainTextEdit *text = detail->textView();
    ASSERT_TRUE(text->toPlainText().startsWith(u"【23时00分00秒】"_s));
    PeakChars peak(text->document());

    detail->searchField()->setFocus();
    QTest::keyClicks(detail->searchField(), u"needle-oldest"_s);
    ZantoPlatform::Button *button = detail->searchButton();
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    ASSERT_TRUE(waitUntil([text] { return text->textCursor().selectedText() == u"needle-oldest"_s; }, 30000));
    EXPECT_EQ(detail->matches().size(), 1);
    EXPECT_EQ(detail->loadedStart(), 0);
    EXPECT_TRUE(text->toPlainText().endsWith(u"the very first needle-oldest\n\n"_s));
    EXPECT_LT(detail->loadedEnd(), bytes.size() / 2);
    ASSERT_TRUE(waitUntil([detail] { return !detail->isReading(); }));
    EXPECT_LE(peak.peak, ZantoLogDetailViewController::kMaxShownChars + ZantoLogFileReader::kMaxEntryBytes);

    // Up towards the newest entries: pages above are read, those far below
    // dropped.
    for (int turns = 0; turns < 40; ++turns)
        wheelToEnd(detail, false);
    EXPECT_GT(detail->loadedStart(), 0);
    EXPECT_LE(peak.peak, ZantoLogDetailViewController::kMaxShownChars + ZantoLogFileReader::kMaxEntryBytes);
    const QString shown = asShown(QString::fromUtf8(bytes.sliced(detail->loadedStart(),
                                                                 detail->loadedEnd() - detail->loadedStart())));
    EXPECT_EQ(text->document()->characterCount() - 1, shown.size());

    // The next press finds no more: the toast, and back to the first.
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    EXPECT_EQ(detail->endReachedCount(), 1);
}

// Scrolled far down a big file when the sink trims it (a new file renamed
// over it): the view never held more than its bound, and going back up shows
// the new file from its end.
TEST_F(ZantoLogDetailTest, ATrimWhileFarDownShowsTheNewFileWithoutAHugeView)
{
    const QByteArray bytes = bigLog(8 * 1024 * 1024);
    ZantoLogDetailViewController *detail = openDetail(u"trimmed.txt"_s, bytes, 64 * 1024);
    QPlainTextEdit *text = detail->textView();
    PeakChars peak(text->document());
    for (int turns = 0; turns < 60 && detail->hasOlderEntries(); ++turns) {
        wheelToEnd(detail, true);
    }
    ASSERT_LT(detail->loadedEnd(), bytes.size());
    EXPECT_LE(peak.peak, ZantoLogDetailViewController::kMaxShownChars + 64 * 1024);

    const QByteArray fresh = "【11时00分00秒】\rZanto::test[1]\r[DEBUG] after the trim\r\r";
    writeFile(dir + u"/trimmed.txt.new"_s, fresh);
    ASSERT_TRUE(QFile::remove(dir + u"/trimmed.txt"_s));
    ASSERT_TRUE(QFile::rename(dir + u"/trimmed.txt.new"_s, dir + u"/trimmed.txt"_s));
    detail->hasNewLogs(u"trimmed.txt"_s);
    EXPECT_TRUE(detail->hasNewLog());

    for (int turns = 0; turns < 200 && text->toPlainText() != asShown(QString::fromUtf8(fresh)); ++turns)
        wheelToEnd(detail, false);
    EXPECT_EQ(text->toPlainText(), asShown(QString::fromUtf8(fresh)));
    EXPECT_LE(peak.peak, ZantoLogDetailViewController::kMaxShownChars + 64 * 1024);
}

// The file grows by megabytes between two looks (a busy logger): the growth
// is put on top a slice at a time, never by showing the file anew, and what
// shows is the file's newest part in order. Only a file replaced under it
// (the sink's trim) shows anew.
TEST_F(ZantoLogDetailTest, GrowthGoesOnTopAndOnlyAReplacedFileShowsAnew)
{
    const QString name = u"growing.txt"_s;
    QByteArray bytes = bigLog(64 * 1024);
    ZantoLogDetailViewController *detail = openDetail(name, bytes);
    QPlainTextEdit *text = detail->textView();
    const int reloads = detail->reloadCount();
    PeakChars peak(text->document());

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        QByteArray more = bigLog(3 * 1024 * 1024);
        more += "【12时00分0" + QByteArray::number(round) + "秒】\rZanto::test[1]\r[DEBUG] newest of round "
            + QByteArray::number(round) + "\r\r";
        QFile file(dir + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(more);
        file.close();
        bytes += more;
        detail->hasNewLogs(name);
        ASSERT_TRUE(waitUntil([detail, &bytes] { return detail->loadedEnd() == bytes.size() && !detail->isReading(); },
                              30000))
            << detail->loadedEnd() << " of " << bytes.size() << (detail->isReading() ? ", reading" : "")
            << ", offset " << text->verticalScrollBar()->value();
        EXPECT_EQ(detail->reloadCount(), reloads);
        EXPECT_TRUE(text->toPlainText().startsWith(u"【12时00分0%1秒】\nZanto::test[1]\n[DEBUG] newest of round %1"_s
                                                       .arg(round)));
        const QByteArrayView shown = QByteArrayView(bytes).sliced(detail->loadedStart(),
                                                                  detail->loadedEnd() - detail->loadedStart());
        EXPECT_EQ(text->toPlainText(), asShown(ZantoLogFileReader::shownText(shown, detail->loadedStart() > 0)));
    }
    EXPECT_LE(peak.peak, ZantoLogDetailViewController::kMaxShownChars + 256 * 1024);

    // The file replaced by a new one (a trim renames the kept half over it).
    const QByteArray fresh = "【13时00分00秒】\rZanto::test[1]\r[DEBUG] after the trim\r\r";
    writeFile(dir + u"/growing.txt.new"_s, fresh);
    ASSERT_EQ(::rename(QFile::encodeName(dir + u"/growing.txt.new"_s).constData(),
                       QFile::encodeName(dir + u'/' + name).constData()),
              0);
    detail->hasNewLogs(name);
    ASSERT_TRUE(waitUntil([text] { return text->toPlainText().contains(u"after the trim"_s); }));
    EXPECT_EQ(detail->reloadCount(), reloads + 1);
    EXPECT_EQ(text->toPlainText(), asShown(QString::fromUtf8(fresh)));
}

// Entries logged on another thread reach the screen on its own thread.
TEST_F(ZantoLogDetailTest, EntriesFromAnotherThreadReloadOnTheScreensThread)
{
    const QDateTime at(QDate(2026, 12, 14), QTime(11, 0));
    ZantoLogTesting::setClock([at] { return at; });
    ZantoRuntimeState::setEnableLog(true);
    ZantoLogDetailViewController *detail = openDetail(ZantoLogTesting::dayFileName(at), "old\n");
    std::unique_ptr<QThread> worker(QThread::create([] {
        for (int i = 0; i < 20; ++i)
            handleLogs(u"from worker %1"_s.arg(i));
    }));
    worker->start();
    ASSERT_TRUE(waitUntil([&] { return worker->isFinished(); }));
    ASSERT_TRUE(waitUntil([&] { return detail->textView()->toPlainText().contains(u"from worker 19"_s); }));
    EXPECT_TRUE(detail->textView()->toPlainText().contains(u"old"_s));
}

// As shipped, the writer thread appends the day file on its own while the
// screen reads it too: every entry shows once, in order.
TEST_F(ZantoLogDetailTest, WithTheWriterThreadOnEveryEntryShowsOnce)
{
    const QDateTime at(QDate(2026, 12, 14), QTime(11, 0));
    ZantoLogTesting::setClock([at] { return at; });
    ZantoRuntimeState::setEnableLog(true);
    ZantoLogTesting::setTimedWrites(true);
    ZantoLogDetailViewController *detail = openDetail(ZantoLogTesting::dayFileName(at), "old\n");
    constexpr int kLines = 300;
    std::unique_ptr<QThread> worker(QThread::create([] {
        for (int i = 0; i < kLines; ++i)
            handleLogs(u"entry %1 of the worker"_s.arg(i));
    }));
    worker->start();
    const bool shown = waitUntil(
        [&] { return worker->isFinished() && detail->textView()->toPlainText().contains(u"entry 299 of"_s); }, 30000);
    ZantoLogTesting::setTimedWrites(false);
    ASSERT_TRUE(shown);
    const QString text = detail->textView()->toPlainText();
    qsizetype previous = text.size();
    for (int i = 0; i < kLines; ++i) {
        const QString line = u"entry %1 of the worker"_s.arg(i);
        EXPECT_EQ(text.count(line), 1) << i;
        const qsizetype where = text.indexOf(line);
        EXPECT_LT(where, previous) << i; // newest first
        previous = where;
    }
}

} // namespace

TEST_F(ZantoLogDetailTest, ScrollsWithThinOverlayBarsLikeEveryOtherList)
{
    QByteArray lines;
    for (int i = 0; i < 400; ++i)
        lines += "line " + QByteArray::number(i) + '\n';
    ZantoLogDetailViewController *detail = openDetail(u"long.txt"_s, lines);
    QPlainTextEdit *text = detail->textView();
    ASSERT_TRUE(text);
    // No desktop bar with arrow buttons: the text keeps the whole width.
    EXPECT_FALSE(text->verticalScrollBar()->isVisible());
    EXPECT_EQ(text->viewport()->width(), text->width());
    auto *bars = text->findChild<ZantoPlatform::OverlayScrollIndicators *>();
    ASSERT_TRUE(bars);
    EXPECT_FALSE(bars->isShowingBars());

    QWidget *viewport = text->viewport();
    const QPointF inside(20, 20);
    QWheelEvent wheel(inside, viewport->mapToGlobal(inside), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(viewport, &wheel);
    EXPECT_GT(text->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(bars->isShowingBars());
    const QRectF bar = bars->verticalBarRect();
    EXPECT_LE(bar.width(), 3);
    EXPECT_GT(bar.right(), viewport->width() - 6);
    EXPECT_TRUE(waitUntil([bars] { return !bars->isShowingBars(); }, 3000));
}

namespace {

// The right edge of `w` in the window's coordinates.
int rightInWindow(const QWidget *w, const QWidget *window)
{
    return w->mapTo(window, QPoint(w->width(), 0)).x();
}

// Opened at a phone's, a small phone's and a desktop's width, and resized
// while open: the list, its rows and its edit bar, and the text screen with
// its search bar, span the window; "搜索" stays whole at the right margin
// and is pressed there like any button.
TEST_F(ZantoLogDetailTest, TheLogScreensFollowTheWindowWidth)
{
    writeFile(dir + u"/2026年12月14日.txt"_s, "【10时00分00秒】\rZanto::test[1]\r[DEBUG] find me here\r\r");
    writeFile(dir + u"/2026年12月13日.txt"_s, "old");
    const auto checkList = [this](ZantoLogsViewController *list, int w) {
        ASSERT_TRUE(waitUntil([list, w] { return list->view()->width() == w; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(list->tableView()->width(), w);
        EXPECT_EQ(list->editBar()->width(), w);
        EXPECT_EQ(rightInWindow(list->deleteButton(), window.get()), w);
        EXPECT_EQ(list->checkAllButton()->width() + list->deleteButton()->width(), w);
        const QList<ZantoLogsTableViewCell *> rows = list->view()->findChildren<ZantoLogsTableViewCell *>();
        ASSERT_FALSE(rows.isEmpty());
        for (const ZantoLogsTableViewCell *row : rows) {
            if (!row->isVisible())
                continue;
            EXPECT_EQ(rightInWindow(row->checkImageView(), window.get()), w - 10);
            EXPECT_LE(rightInWindow(row->titleLabel(), window.get()), w - 10 - 25);
        }
    };
    const auto checkDetail = [this](ZantoLogDetailViewController *detail, int w) {
        ASSERT_TRUE(waitUntil([detail, w] { return detail->view()->width() == w; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(detail->textView()->width(), w);
        EXPECT_EQ(detail->textView()->height(), detail->view()->height() - 60);
        ZantoPlatform::Button *button = detail->searchButton();
        EXPECT_EQ(button->width(), 80);
        EXPECT_EQ(rightInWindow(button, window.get()), w - 15);
        EXPECT_EQ(rightInWindow(detail->searchField(), window.get()), w - 15 - 80 - 10);
        // The whole button shows: nothing of it is clipped by the bar.
        EXPECT_EQ(button->visibleRegion().boundingRect(), button->rect());
    };

    for (int opened : {320, 375, 1000}) {
        SCOPED_TRACE(opened);
        ZantoLogsViewController *list = showList();
        window->resize(opened, 667);
        checkList(list, opened);
        list->editLogs();
        checkList(list, opened);
        EXPECT_EQ(list->tableView()->height() + list->editBar()->height(), list->view()->height());
        list->editLogs();
        EXPECT_EQ(list->tableView()->height(), list->view()->height());

        list->didSelectRow(list->tableView(), ZantoPlatform::IndexPath{0, 0});
        auto *detail = qobject_cast<ZantoLogDetailViewController *>(nav->topViewController());
        ASSERT_TRUE(detail);
        ASSERT_TRUE(waitUntil([this] { return !nav->isTransitioning(); }));
        ASSERT_TRUE(waitUntil([detail] { return detail->textView()->toPlainText().contains(u"find me"_s); }));
        checkDetail(detail, opened);

        // Resized while open, then the search typed and pressed by the user.
        for (int w : {320, 1000, 375}) {
            SCOPED_TRACE(w);
            window->resize(w, 667);
            checkDetail(detail, w);
        }
        window->resize(320, 667);
        checkDetail(detail, 320);
        detail->searchField()->setFocus();
        QTest::keyClicks(detail->searchField(), u"find me"_s);
        ZantoPlatform::Button *button = detail->searchButton();
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        EXPECT_TRUE(waitUntil([detail] { return detail->textView()->textCursor().selectedText() == u"find me"_s; }));

        nav->popViewController(false);
        ASSERT_TRUE(waitUntil([this] { return !nav->isTransitioning(); }));
        for (int w : {1000, 320}) {
            SCOPED_TRACE(w);
            window->resize(w, 667);
            checkList(list, w);
        }
    }
}

} // namespace
