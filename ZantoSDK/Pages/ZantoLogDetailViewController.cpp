/*
 * A screen showing one log file through a bounded window of pages that are read on worker threads
 * with ZantoLogFileReader. readNext picks one pending read (open, jump to a match, new entries,
 * newer page, older page) and runs it on the thread pool. The result comes back through the main
 * queue to pageRead, which edits m_pages and the text and then calls readNext again, so only one
 * read is ever in flight. Newer pages are inserted on top and older ones appended below, and pages
 * far from the reader are dropped. m_generation and m_searchGeneration let results of reads and
 * searches outlived by a reload or a new search be thrown away. A search scans the whole file into
 * offsets and each press jumps to the next one.
 */
#include "Pages/ZantoLogDetailViewController.h"

#include "Core/ZantoLog.h"
#include "Core/ZantoLogFileReader.h"
#include "Pages/ZantoLogsViewController.h"
#include "Platform/MainQueue.h"
#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/Font.h"
#include "Platform/UIKit/OverlayScrollIndicators.h"
#include "Platform/UIKit/TextField.h"
#include "Widgets/ZantoColorRGB.h"
#include "Widgets/ZantoStyleUtil.h"
#include "Widgets/ZantoToast.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QThreadPool>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollBar>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

// New entries are put on top this many bytes at a time, one slice a turn
// of the GUI thread, however fast the file grows: growth never shows the
// file anew, only a replaced or trimmed file does.
constexpr qint64 kNewSliceBytes = 128 * 1024;

// Drops a reader on a worker: closing the last descriptor of a big file the
// sink has already replaced frees its blocks, which can take a while.
void closeOffThread(std::shared_ptr<const ZantoLogFileReader> reader)
{
    // The reader moves into the task, so if this was its last holder it is released on a pool
    // thread. A null reader starts nothing.
    if (reader)
        QThreadPool::globalInstance()->start([reader = std::move(reader)]() mutable { reader.reset(); });
}

} // namespace

ZantoLogDetailViewController::ZantoLogDetailViewController() = default;

ZantoLogDetailViewController::~ZantoLogDetailViewController()
{
    // Clears the running search's flag so a worker still scanning can stop early.
    m_searchAlive->store(false);
    closeOffThread(std::move(m_reader));
}

void ZantoLogDetailViewController::createFields()
{
    ZantoBaseViewController::createFields();
    // The buffer is written when the file is opened, on the worker.
    m_hasNewLog = false;
}

void ZantoLogDetailViewController::createViews()
{
    ZantoBaseViewController::createViews();

    // The bar holds the field and the button; their positions are set in layoutViews.
    auto *bar = new QWidget(view());
    m_searchBar = bar;

    auto *field = new ZantoPlatform::TextField(bar);
    field->setFont(ZantoPlatform::systemFont(15));
    field->setPlaceholderText(u"请输入搜索内容"_s);
    field->setAccessibleName(field->placeholderText());
    field->setFrame(false);
    field->setClearButtonMode(ZantoPlatform::TextField::ClearButtonMode::WhileEditing);
    field->setStyleSheet(u"QLineEdit { background: #eeeeee; border-radius: 2px; padding-left: 4px; }"_s);
    // Return in the field acts like pressing the button.
    connect(field, &QLineEdit::returnPressed, this, [this] { searchButtonClick(); });
    m_searchField = field;

    auto *button = new ZantoPlatform::Button(bar);
    ZantoStyleUtil::setBlueButtonStyle({button});
    button->setTitle(u"搜索"_s);
    connect(button, &ZantoPlatform::Button::touchUpInside, this, [this] { searchButtonClick(); });
    m_searchButton = button;

    auto *text = new QPlainTextEdit(view());
    text->setFont(ZantoPlatform::systemFont(15));
    text->setReadOnly(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setFrameShape(QFrame::NoFrame);
    text->viewport()->setAutoFillBackground(false);
    text->setStyleSheet(u"QPlainTextEdit { background: transparent; }"_s);
    ZantoPlatform::OverlayScrollIndicators::install(text);
    // Pulling down at the top (the wheel turned up there) stands for the
    // touch screen's pull beyond the top.
    text->viewport()->installEventFilter(this);
    // The document is only changed by code, and it gets large inserts and removals, so no undo
    // history is kept for them.
    text->document()->setUndoRedoEnabled(false);
    // Each scroll may both trigger the pull for new entries and start reading the next page.
    connect(text->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int) {
        scrollViewDidScroll(contentOffsetY());
        readNext();
    });
    // The first page may not fill the screen.
    connect(text->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int) { readNext(); });
    m_textView = text;
    layoutViews();
    // Starts the first read of the file; the views must already exist, because reloadText clears
    // the text view.
    reloadText();
}

void ZantoLogDetailViewController::layoutViews()
{
    // Layout can be asked for before createViews has run, so nothing is placed until all four
    // views exist.
    if (!m_searchBar || !m_searchField || !m_searchButton || !m_textView)
        return;
    // The view follows its window; before it has a size the screen's is the
    // best guess, and the first resize lays the screen out again.
    const ZantoPlatform::Application *app = ZantoPlatform::Application::shared();
    QWidget *root = viewIfLoaded();
    const bool sized = root && root->width() > 0 && root->height() > 0;
    const double width = sized ? root->width() : app->mainScreenSize().width();
    const double textHeight = sized ? root->height() - 60
                                    : app->mainScreenSize().height() - app->statusBarHeight() - 44 - 40 - 20;
    // With a width of 390, the bar sits at x 15 and is 360 wide. Inside it, the field is 270 wide
    // and the button starts at 280 and is 80 wide. qMax keeps negative sizes at zero on narrow
    // views.
    m_searchBar->setGeometry(QRectF(15, 10, qMax(0.0, width - 30), 40).toRect());
    m_searchField->setGeometry(QRectF(0, 0, qMax(0.0, width - 30 - 80 - 10), 40).toRect());
    m_searchButton->setGeometry(QRectF(qMax(0.0, width - 30 - 80), 0, 80, 40).toRect());
    m_textView->setGeometry(QRectF(0, 60, width, qMax(0.0, textHeight)).toRect());
}

void ZantoLogDetailViewController::viewDidLayoutSubviews()
{
    ZantoBaseViewController::viewDidLayoutSubviews();
    layoutViews();
}

void ZantoLogDetailViewController::createEvents()
{
    ZantoBaseViewController::createEvents();
    // A second createEvents keeps the first observer instead of adding another.
    if (m_observer)
        return;
    // Entries are logged on any thread; the screen acts on its own, once
    // per burst.
    QPointer<ZantoLogDetailViewController> self(this);
    m_observer = ZantoPlatform::NotificationCenter::defaultCenter().addObserver(
        ZantoHasLogsNotification(), this,
        [self](const ZantoPlatform::Notification &notification) {
            if (!self)
                return;
            const QString fileName = notification.object.toMap().value(u"fileName"_s).toString();
            // Only the file name is compared, not the directory. While a call is queued, further
            // notifications are ignored, so a burst of entries gives one reload.
            if (self->m_newLogQueued || fileName != QFileInfo(self->m_logPath).fileName())
                return;
            self->m_newLogQueued = true;
            QMetaObject::invokeMethod(
                self, [self, fileName] {
                    if (!self)
                        return;
                    // The flag is cleared before hasNewLogs runs, so an entry logged during the
                    // read queues a new call.
                    self->m_newLogQueued = false;
                    self->hasNewLogs(fileName);
                },
                Qt::QueuedConnection);
        },
        ZantoPlatform::NotificationCenter::Delivery::OwnerThread);
}

void ZantoLogDetailViewController::destroyEvents()
{
    if (m_observer) {
        ZantoPlatform::NotificationCenter::defaultCenter().removeObserver(m_observer);
        // Zero marks that there is no observer, so createEvents can register one again.
        m_observer = 0;
    }
    ZantoBaseViewController::destroyEvents();
}

void ZantoLogDetailViewController::viewDidLoad()
{
    ZantoBaseViewController::viewDidLoad();
    // The title is the file name without its directory.
    setTitle(QFileInfo(m_logPath).fileName());
    // The text is read as the file it shows.
    if (m_textView)
        m_textView->setAccessibleName(title());
}

void ZantoLogDetailViewController::reloadText()
{
    // Bumping both generations makes every read and search still running be ignored when its
    // result arrives.
    ++m_generation;
    ++m_searchGeneration;
    m_searchAlive->store(false);
    closeOffThread(std::move(m_reader));
    m_pages.clear();
    m_loadedStart = m_loadedEnd = m_fileSize = 0;
    m_reading = false;
    m_openWanted = false;
    m_newEntriesWanted = false;
    m_jumpWanted = false;
    m_searching = false;
    // The window is bounded, so this is never a huge clear.
    if (m_textView)
        m_textView->clear();
    m_searchText.clear();
    m_matches.clear();
    m_matchIndex = 0;
    ++m_reloadCount;
    // A path that is not a log file leaves the screen empty. An empty path is not warned about.
    if (!ZantoLogsViewController::isLogFile(m_logPath)) {
        if (!m_logPath.isEmpty())
            ZLOG_WARN(u"not a log file, not shown: %1"_s.arg(m_logPath));
        return;
    }
    // Off the GUI thread: a day file may hold hundreds of megabytes.
    m_openWanted = true;
    readNext();
}

// Walks the pages from the newest, adding up the characters shown above each one. Because pages
// are laid out in m_pages order, that sum is the page's position in the document. With pages of
// 100 and 250 characters and the offset in the second, shownBefore is 100. Outside the window,
// null is returned and shownBefore is left untouched.
const ZantoLogDetailViewController::ShownPage *ZantoLogDetailViewController::pageHolding(qint64 offset,
                                                                                        qsizetype *shownBefore) const
{
    qsizetype before = 0;
    for (const ShownPage &page : m_pages) {
        if (offset >= page.start && offset < page.end) {
            if (shownBefore)
                *shownBefore = before;
            return &page;
        }
        before += page.chars;
    }
    return nullptr;
}

void ZantoLogDetailViewController::pagesChanged()
{
    // The front page is the newest, so the window spans from the back page's start to the front
    // page's end. An empty window is 0..0.
    m_loadedStart = m_pages.empty() ? 0 : m_pages.back().start;
    m_loadedEnd = m_pages.empty() ? 0 : m_pages.front().end;
}

void ZantoLogDetailViewController::insertOnTop(const QString &text, bool keepPlace)
{
    if (!m_textView || text.isEmpty())
        return;
    QTextDocument *doc = m_textView->document();
    QScrollBar *bar = m_textView->verticalScrollBar();
    // Records which block is at the top of the view and how many lines into it the scroll is,
    // before the insertion moves everything down.
    const QTextBlock top = m_textView->cursorForPosition(QPoint(0, 0)).block();
    const int topAt = top.position();
    const int lineOffset = std::max(0, bar->value() - top.firstLineNumber());
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::Start);
    cursor.insertText(text);
    // Scrolled up into an older window: what was on screen stays there; at
    // the top the new entries show.
    if (keepPlace)
        bar->setValue(doc->findBlock(topAt + int(text.size())).firstLineNumber() + lineOffset);
}

// The window becomes this one page alone.
void ZantoLogDetailViewController::showOnly(const ShownPage &shown, const QString &text)
{
    m_pages.clear();
    if (m_textView)
        m_textView->clear();
    // An empty page is not kept, so the window stays 0..0.
    if (shown.end > shown.start)
        m_pages.push_back(shown);
    pagesChanged();
    appendBelow(text);
}

void ZantoLogDetailViewController::appendBelow(const QString &text)
{
    if (!m_textView || text.isEmpty())
        return;
    QTextCursor cursor(m_textView->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
}

void ZantoLogDetailViewController::dropFarPages(bool fromTop)
{
    // Whole pages are dropped, always from the end away from the reader, until the text fits under
    // kMaxShownChars. At least one page stays. With pages of 400, 300 and 500 characters and a
    // limit of 900, dropping from the top removes the 400 page and leaves 800.
    qsizetype total = shownChars();
    qsizetype drop = 0;
    while (total - drop > kMaxShownChars && m_pages.size() > 1) {
        const ShownPage page = fromTop ? m_pages.front() : m_pages.back();
        drop += page.chars;
        if (fromTop)
            m_pages.pop_front();
        else
            m_pages.pop_back();
    }
    if (drop == 0 || !m_textView)
        return;
    QTextDocument *doc = m_textView->document();
    QTextCursor cursor(doc);
    if (fromTop) {
        QScrollBar *bar = m_textView->verticalScrollBar();
        const QTextBlock top = m_textView->cursorForPosition(QPoint(0, 0)).block();
        const int topAt = top.position();
        const int lineOffset = std::max(0, bar->value() - top.firstLineNumber());
        cursor.setPosition(0);
        // The dropped pages are the first drop characters of the document, because pages are shown
        // in m_pages order.
        cursor.setPosition(int(drop), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        // If the visible top was inside the removed text, the view goes to the top; otherwise it
        // keeps the same block and line.
        bar->setValue(topAt >= drop ? doc->findBlock(topAt - int(drop)).firstLineNumber() + lineOffset : 0);
    } else {
        cursor.setPosition(int(total - drop));
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    pagesChanged();
}

void ZantoLogDetailViewController::selectShown(qsizetype at, qsizetype length)
{
    if (!m_textView)
        return;
    QTextCursor cursor(m_textView->document());
    // Both ends are clamped to the shown text, so a stale offset selects at most up to the end.
    cursor.setPosition(int(std::min(at, shownChars())));
    cursor.setPosition(int(std::min(at + length, shownChars())), QTextCursor::KeepAnchor);
    m_textView->setTextCursor(cursor);
    m_textView->ensureCursorVisible();
}

void ZantoLogDetailViewController::pageRead(quint64 generation, ReadResult result)
{
    // The result of a read started before a reload is dropped, and its reader closed off the GUI
    // thread.
    if (generation != m_generation) {
        closeOffThread(std::move(result.reader));
        return;
    }
    if (result.replaced) {
        // The sink trimmed the file (or it went): what is shown no longer
        // matches its offsets.
        reloadText();
        return;
    }
    // Only reads that asked for the size give a non-negative one; for the others the known size
    // stays.
    if (result.fileSize >= 0)
        m_fileSize = result.fileSize;
    const ZantoLogFileReader::Page &page = result.page;
    const ShownPage shown{page.start, page.end, page.text.size()};
    // Still reading while the text changes: scrolling it must not start the
    // next read on offsets not yet updated.
    switch (result.kind) {
    case Read::Open:
        // A file that cannot be opened is only warned about. Its reader is still kept and its page
        // shown.
        if (!result.reader->isOpen())
            ZLOG_WARN(u"cannot open log file %1"_s.arg(m_logPath));
        m_reader = std::move(result.reader);
        showOnly(shown, page.text);
        break;
    case Read::NewEntries:
    case Read::Newer:
        // A page is taken only if it continues exactly where the window ends; anything else is
        // stale and ignored.
        if (page.end > page.start && page.start == m_loadedEnd) {
            m_pages.push_front(shown);
            pagesChanged();
            // A reader who scrolled down meanwhile keeps the place.
            insertOnTop(page.text, result.kind == Read::Newer || contentOffsetY() > 0);
            // Growing at the top trims the oldest pages at the bottom.
            dropFarPages(false);
            if (result.kind == Read::NewEntries && m_loadedEnd < m_fileSize) {
                // More than a slice came: the window still follows the end
                // (the rest is new entries, not a newer page of an older
                // window), and the next slice comes on the next turn while
                // the reader stays at the top.
                m_fileSize = m_loadedEnd;
                if (contentOffsetY() > 0)
                    m_hasNewLog = true;
                else
                    m_newEntriesWanted = true;
            }
        } else if (result.kind == Read::Newer) {
            // Nothing past the window after all.
            m_fileSize = m_loadedEnd;
        }
        break;
    case Read::Older:
        // An older page must end exactly where the window starts. Adding it trims the newest pages
        // at the top.
        if (page.end > page.start && page.end == m_loadedStart) {
            m_pages.push_back(shown);
            pagesChanged();
            appendBelow(page.text);
            dropFarPages(true);
        }
        break;
    case Read::Locate:
    case Read::Window:
        // A result for a search that has since been replaced changes nothing, but the read still
        // counts as finished below.
        if (result.searchGeneration != m_searchGeneration)
            break;
        if (result.kind == Read::Window) {
            // A window around the match; the pages between are never read.
            showOnly(shown, page.text);
        }
        qsizetype before = 0;
        const ShownPage *holding = pageHolding(m_jump.start, &before);
        // The mark is placed only if the page read is still the page holding the match. markAt
        // counts from that page's start, and a zero length still selects one character.
        if (page.markAt >= 0 && holding && holding->start == page.start && holding->end == page.end)
            selectShown(before + page.markAt, std::max<qsizetype>(page.markLength, 1));
        else if (result.kind == Read::Locate)
            m_jumpWanted = true; // its page was dropped meanwhile
        break;
    }
    m_reading = false;
    // A search pressed while the file was opening runs once, after the reader exists.
    if (m_searchAfterOpen && m_reader) {
        m_searchAfterOpen = false;
        searchButtonClick();
    }
    // Chains reads: whatever is still wanted starts now.
    readNext();
}

bool ZantoLogDetailViewController::wantsOlderPage() const
{
    // A start at or before zero means the window already reaches the file's start.
    if (!m_reader || m_loadedStart <= 0 || !m_textView)
        return false;
    // Within a screen of the end of what is shown.
    const QScrollBar *bar = m_textView->verticalScrollBar();
    // With a maximum of 1000 and a page step of 40, an older page is wanted from a value of 960
    // on.
    return bar->value() >= bar->maximum() - std::max(bar->pageStep(), 1);
}

bool ZantoLogDetailViewController::wantsNewerPage() const
{
    if (!m_reader || atFileEnd() || !m_textView)
        return false;
    // Within a screen of the top of a window short of the file's end.
    const QScrollBar *bar = m_textView->verticalScrollBar();
    // A newer page is wanted while the view is within one page step of the top of a window that
    // stops short of the file's end.
    return bar->value() <= std::max(bar->pageStep(), 1);
}

void ZantoLogDetailViewController::readNext()
{
    if (m_reading)
        return;
    Read kind;
    // Order of priority: opening, jumping to a match, new entries, a newer page, then an older
    // page. Nothing other than opening is tried without a reader.
    if (m_openWanted)
        kind = Read::Open;
    else if (!m_reader)
        return;
    else if (m_jumpWanted)
        kind = pageHolding(m_jump.start) ? Read::Locate : Read::Window;
    else if (m_newEntriesWanted)
        kind = Read::NewEntries;
    else if (wantsNewerPage())
        kind = Read::Newer;
    else if (wantsOlderPage())
        kind = Read::Older;
    else
        return;
    qint64 start = m_loadedStart;
    qint64 end = m_loadedEnd;
    // Locate rereads exactly the bounds of the page that holds the match, so pageRead can
    // recognise it.
    if (kind == Read::Locate) {
        const ShownPage *page = pageHolding(m_jump.start);
        start = page->start;
        end = page->end;
    }
    // Only the chosen read's flag is cleared; the others stay pending for the next call.
    if (kind == Read::Open)
        m_openWanted = false;
    else if (kind == Read::NewEntries)
        m_newEntriesWanted = false;
    else if (kind == Read::Locate || kind == Read::Window)
        m_jumpWanted = false;
    m_reading = true;
    // Everything the worker needs is copied here, so the task never touches the controller. guard
    // is checked only back on the GUI thread.
    const quint64 generation = m_generation;
    const QString path = m_logPath;
    const bool atEnd = atFileEnd();
    const qint64 pageBytes = m_pageBytes;
    const ZantoLogFileReader::Match match = m_jump;
    const quint64 searchGeneration = m_searchGeneration;
    const QPointer<ZantoLogDetailViewController> guard(this);
    QThreadPool::globalInstance()->start([guard, generation, kind, path, reader = m_reader, start, end, atEnd,
                                          pageBytes, match, searchGeneration] {
        ReadResult result;
        result.kind = kind;
        result.searchGeneration = searchGeneration;
        if (kind == Read::Open || kind == Read::NewEntries)
            ZantoLogger::writeLogToFile();
        switch (kind) {
        case Read::Open:
            result.reader = std::make_shared<const ZantoLogFileReader>(path);
            result.fileSize = result.reader->size();
            // Opening shows the last page, the one ending at the file's size.
            result.page = result.reader->pageBefore(result.fileSize, pageBytes);
            break;
        case Read::NewEntries:
        case Read::Newer: {
            const qint64 size = reader->size();
            result.fileSize = size;
            // A file now smaller than the window's end counts as replaced, like one the reader
            // reports as replaced.
            result.replaced = reader->isReplaced() || size < end;
            if (result.replaced)
                break;
            if (kind == Read::Newer)
                result.page = reader->pageAfter(end, pageBytes);
            else if (atEnd)
                result.page = reader->pageAfter(end, kNewSliceBytes);
            break;
        }
        case Read::Older:
            result.page = reader->pageBefore(start, pageBytes);
            break;
        case Read::Locate:
            result.page = reader->range(start, end, match.start, match.length);
            break;
        case Read::Window:
            // A fresh window ends at the match's windowEnd and carries the match's place inside
            // it.
            result.page = reader->pageBefore(match.windowEnd, pageBytes, match.start, match.length);
            break;
        }
        // If the screen is gone by the time the result arrives, the reader it opened is closed off
        // the GUI thread.
        ZantoPlatform::MainQueue::async(nullptr, [guard, generation, result = std::move(result)]() mutable {
            if (guard)
                guard->pageRead(generation, std::move(result));
            else
                closeOffThread(std::move(result.reader));
        });
    });
}

QString ZantoLogDetailViewController::rangeText(const Range &range)
{
    // A range at 12 of length 5 gives "{12, 5}".
    return u"{%1, %2}"_s.arg(range.location).arg(range.length);
}

QList<ZantoLogDetailViewController::Range>
ZantoLogDetailViewController::arrayOfCaptureComponentsOfString(const QString &text, const QString &pattern,
                                                              qsizetype maxMatches)
{
    // Collects the span of every non-empty capture group, the whole match included, of up to
    // maxMatches matches, ignoring case. An invalid pattern gives an empty list.
    QList<Range> ranges;
    const QRegularExpression regex(pattern, QRegularExpression::CaseInsensitiveOption);
    if (!regex.isValid())
        return ranges;
    QRegularExpressionMatchIterator it = regex.globalMatch(text);
    qsizetype matches = 0;
    while (it.hasNext()) {
        // The count goes up before a match is taken, so at most maxMatches are read; with zero,
        // none are.
        if (++matches > maxMatches) {
            ZLOG_DEBUG(u"日志搜索只取前%1个匹配"_s.arg(maxMatches));
            break;
        }
        const QRegularExpressionMatch match = it.next();
        for (int i = 0; i <= match.lastCapturedIndex(); ++i) {
            if (match.capturedLength(i) > 0 && match.capturedStart(i) >= 0)
                ranges.append(Range{match.capturedStart(i), match.capturedLength(i)});
        }
    }
    // Sorted by start, then by length, so duplicates sit together. For "(ab)" matching at 3, group
    // 0 and group 1 are both {3, 2} and are kept once.
    std::sort(ranges.begin(), ranges.end(), [](const Range &a, const Range &b) {
        return a.location != b.location ? a.location < b.location : a.length < b.length;
    });
    ranges.erase(std::unique(ranges.begin(), ranges.end()), ranges.end());
    return ranges;
}

void ZantoLogDetailViewController::searchButtonClick()
{
    if (!m_searchField || !m_textView)
        return;
    m_searchField->clearFocus();
    const QString text = m_searchField->text();
    // Blank text is ignored. The same text again steps to the next match, and new text starts a
    // new search.
    if (text.trimmed().isEmpty())
        return;
    if (!m_reader && (m_reading || m_openWanted)) {
        // Searched before the file is open: once it is.
        m_searchAfterOpen = true;
        return;
    }
    if (text != m_searchText) {
        startSearch(text);
        return;
    }
    // Presses during a scan are ignored until its results arrive.
    if (m_searching)
        return;
    // After the end toast the index is -1, so this wraps to the first match.
    ++m_matchIndex;
    showMatch();
}

void ZantoLogDetailViewController::startSearch(const QString &text)
{
    m_searchText = text;
    m_matches.clear();
    m_matchIndex = 0;
    m_jumpWanted = false;
    m_searching = true;
    // Clears the previous worker's flag so it can stop. This search gets a flag of its own.
    m_searchAlive->store(false);
    m_searchAlive = std::make_shared<std::atomic<bool>>(true);
    const quint64 generation = ++m_searchGeneration;
    const std::shared_ptr<const ZantoLogFileReader> reader = m_reader;
    // The text is wrapped in a group and used as a regular expression, so "a.b" also matches
    // "axb". Invalid text gives no matches and the end toast.
    const QString pattern = u"(%1)"_s.arg(text);
    const std::shared_ptr<std::atomic<bool>> alive = m_searchAlive;
    const QPointer<ZantoLogDetailViewController> guard(this);
    // The whole file, a megabyte at a time, on a worker: matches are kept as
    // offsets in the file, never as the text between them.
    QThreadPool::globalInstance()->start([guard, generation, reader, pattern, alive] {
        QList<ZantoLogFileReader::Match> matches;
        const QRegularExpression regex(pattern, QRegularExpression::CaseInsensitiveOption);
        if (reader && regex.isValid())
            matches = reader->search(regex, reader->size(), kMaxMatches, alive.get());
        if (matches.size() >= kMaxMatches)
            ZLOG_DEBUG(u"日志搜索只取前%1个匹配"_s.arg(kMaxMatches));
        ZantoPlatform::MainQueue::async(nullptr, [guard, generation, matches = std::move(matches)] {
            // Only the newest search is applied, and only while the screen still exists.
            if (guard && generation == guard->m_searchGeneration)
                guard->searchFinished(matches);
        });
    });
}

void ZantoLogDetailViewController::searchFinished(const QList<ZantoLogFileReader::Match> &matches)
{
    m_searching = false;
    m_matches = matches;
    m_matchIndex = 0;
    showMatch();
}

qsizetype ZantoLogDetailViewController::shownChars() const
{
    // characterCount counts one final paragraph separator, hence the minus one; an empty document
    // gives 0.
    return m_textView ? m_textView->document()->characterCount() - 1 : 0;
}

void ZantoLogDetailViewController::showMatch()
{
    if (!m_textView)
        return;
    // A match found is jumped to through readNext: located if its page is shown, otherwise opened
    // in a new window.
    if (m_matchIndex >= 0 && m_matchIndex < m_matches.size()) {
        // Located in its page when shown, else a window is opened around it.
        m_jump = m_matches.at(m_matchIndex);
        m_jumpWanted = true;
        readNext();
        return;
    }
    ++m_endReachedCount;
    ZantoToast::makeText(view(), u"已到末尾"_s);
    // The next press steps on to the first match again.
    m_matchIndex = -1;
}

double ZantoLogDetailViewController::contentOffsetY() const
{
    // The scroll bar's value, which never goes below 0 and is 0 at the top.
    return m_textView ? m_textView->verticalScrollBar()->value() : 0;
}

void ZantoLogDetailViewController::loadNewEntries()
{
    m_hasNewLog = false;
    m_newEntriesWanted = true;
    readNext();
}

void ZantoLogDetailViewController::hasNewLogs(const QString &fileName)
{
    if (fileName != QFileInfo(m_logPath).fileName())
        return;
    // At the top, new entries load at once. Scrolled away, they wait for a pull at the top so the
    // text does not move under the reader.
    if (contentOffsetY() > 0) {
        m_hasNewLog = true;
        return;
    }
    loadNewEntries();
}

void ZantoLogDetailViewController::scrollViewDidScroll(double offsetY)
{
    // Scroll values are never negative, so only the wheel filter's pull distance can pass below
    // -5.
    if (offsetY < -5 && m_hasNewLog)
        loadNewEntries();
}

bool ZantoLogDetailViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (m_textView && watched == m_textView->viewport() && event->type() == QEvent::Wheel) {
        auto *wheel = static_cast<QWheelEvent *>(event);
        // Uses the pixel delta when there is one. Otherwise the angle delta, in eighths of a
        // degree, is divided by 8: a 120 step gives 15, a pull of -15, enough to load.
        const double dy = wheel->pixelDelta().isNull() ? wheel->angleDelta().y() / 8.0 : wheel->pixelDelta().y();
        if (contentOffsetY() <= 0 && dy > 0) {
            m_pullDistance += dy;
            scrollViewDidScroll(-m_pullDistance);
            // The pull only adds up while new entries are waiting; loading them clears the flag,
            // and that resets the pull too.
            if (!m_hasNewLog)
                m_pullDistance = 0;
        } else {
            m_pullDistance = 0;
        }
    }
    // The wheel event is passed on, so the view still scrolls.
    return ZantoBaseViewController::eventFilter(watched, event);
}
