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
#include <QtGui/QTextCursor>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollBar>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

// A search reads the file in bigger pieces than the screen shows.
constexpr qint64 kSearchPageBytes = 1024 * 1024;
// New entries past this many bytes (the reader was away long) are not put
// on top one by one: the file is shown anew from its end.
constexpr qint64 kMaxNewBytes = 1024 * 1024;

// The page as the text view holds it: "\r\n" is one line break there, and
// the search's ranges must count characters as the view does.
ZantoLogFileReader::Page shown(ZantoLogFileReader::Page page)
{
    page.text.replace(u"\r\n"_s, u"\n"_s);
    return page;
}

} // namespace

ZantoLogDetailViewController::ZantoLogDetailViewController() = default;

ZantoLogDetailViewController::~ZantoLogDetailViewController()
{
    m_alive->store(false);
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
    const ZantoPlatform::Application *app = ZantoPlatform::Application::shared();
    const double width = app->mainScreenSize().width();

    auto *bar = new QWidget(view());
    bar->setGeometry(QRectF(15, 10, width - 30, 40).toRect());

    auto *field = new ZantoPlatform::TextField(bar);
    field->setGeometry(QRectF(0, 0, width - 30 - 80 - 10, 40).toRect());
    field->setFont(ZantoPlatform::systemFont(15));
    field->setPlaceholderText(u"请输入搜索内容"_s);
    field->setFrame(false);
    field->setClearButtonMode(ZantoPlatform::TextField::ClearButtonMode::WhileEditing);
    field->setStyleSheet(u"QLineEdit { background: #eeeeee; border-radius: 2px; padding-left: 4px; }"_s);
    connect(field, &QLineEdit::returnPressed, this, [this] { searchButtonClick(); });
    m_searchField = field;

    auto *button = new ZantoPlatform::Button(bar);
    button->setGeometry(QRectF(width - 30 - 80, 0, 80, 40).toRect());
    ZantoStyleUtil::setBlueButtonStyle({button});
    button->setTitle(u"搜索"_s);
    connect(button, &ZantoPlatform::Button::touchUpInside, this, [this] { searchButtonClick(); });
    m_searchButton = button;

    auto *text = new QPlainTextEdit(view());
    text->setGeometry(QRectF(0, 60, width, app->mainScreenSize().height() - app->statusBarHeight() - 44 - 40 - 20)
                          .toRect());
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
    text->document()->setUndoRedoEnabled(false);
    connect(text->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int) {
        scrollViewDidScroll(contentOffsetY());
        readNext();
    });
    // The first page may not fill the screen.
    connect(text->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int) { readNext(); });
    m_textView = text;
    reloadText();
}

void ZantoLogDetailViewController::createEvents()
{
    ZantoBaseViewController::createEvents();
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
            if (self->m_newLogQueued || fileName != QFileInfo(self->m_logPath).fileName())
                return;
            self->m_newLogQueued = true;
            QMetaObject::invokeMethod(
                self, [self, fileName] {
                    if (!self)
                        return;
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
        m_observer = 0;
    }
    ZantoBaseViewController::destroyEvents();
}

void ZantoLogDetailViewController::viewDidLoad()
{
    ZantoBaseViewController::viewDidLoad();
    setTitle(QFileInfo(m_logPath).fileName());
}

void ZantoLogDetailViewController::reloadText()
{
    ++m_generation;
    ++m_searchGeneration;
    m_reader.reset();
    m_loadedStart = m_loadedEnd = 0;
    m_charsOnTop = 0;
    m_reading = false;
    m_openWanted = false;
    m_newEntriesWanted = false;
    m_searching = false;
    m_showMatchWhenRead = false;
    if (m_textView)
        m_textView->clear();
    m_searchText.clear();
    m_matches.clear();
    m_matchIndex = 0;
    ++m_reloadCount;
    if (!ZantoLogsViewController::isLogFile(m_logPath)) {
        if (!m_logPath.isEmpty())
            ZLOG_WARN(u"not a log file, not shown: %1"_s.arg(m_logPath));
        return;
    }
    // Off the GUI thread: a day file may hold tens of megabytes.
    m_openWanted = true;
    readNext();
}

void ZantoLogDetailViewController::pageRead(quint64 generation, const std::shared_ptr<const ZantoLogFileReader> &reader,
                                            const ZantoLogFileReader::Page &page, bool newer, bool replaced)
{
    if (generation != m_generation)
        return;
    m_reading = false;
    if (replaced) {
        // The sink trimmed the file (or it went): what is shown no longer
        // matches its offsets.
        reloadText();
        return;
    }
    if (!m_reader) {
        if (!reader->isOpen())
            ZLOG_WARN(u"cannot open log file %1"_s.arg(m_logPath));
        m_reader = reader;
        m_loadedStart = page.start;
        m_loadedEnd = page.end;
    } else if (newer) {
        m_loadedEnd = page.end;
        m_charsOnTop += page.text.size();
    } else {
        m_loadedStart = page.start;
    }
    if (m_textView && !page.text.isEmpty()) {
        QTextCursor cursor(m_textView->document());
        cursor.movePosition(newer ? QTextCursor::Start : QTextCursor::End);
        cursor.insertText(page.text);
    }
    if (m_searchAfterOpen) {
        m_searchAfterOpen = false;
        searchButtonClick();
    }
    if (m_showMatchWhenRead)
        showMatch();
    readNext();
}

bool ZantoLogDetailViewController::wantsOlderPage() const
{
    if (!m_reader || m_loadedStart <= 0 || !m_textView)
        return false;
    if (m_showMatchWhenRead)
        return true;
    // Within a screen of the end of what is shown.
    const QScrollBar *bar = m_textView->verticalScrollBar();
    return bar->value() >= bar->maximum() - std::max(bar->pageStep(), 1);
}

void ZantoLogDetailViewController::readNext()
{
    if (m_reading)
        return;
    // Opening writes the buffer and reads the newest page; new entries are
    // only what was appended since; an older page ends where the text does.
    const bool open = m_openWanted;
    const bool newer = open || (m_reader && m_newEntriesWanted);
    if (!newer && !wantsOlderPage())
        return;
    m_openWanted = false;
    m_newEntriesWanted = false;
    m_reading = true;
    const quint64 generation = m_generation;
    const QString path = m_logPath;
    const std::shared_ptr<const ZantoLogFileReader> shownReader = m_reader;
    const qint64 start = m_loadedStart;
    const qint64 end = m_loadedEnd;
    const qint64 pageBytes = m_pageBytes;
    const QPointer<ZantoLogDetailViewController> guard(this);
    QThreadPool::globalInstance()->start([guard, generation, path, shownReader, open, newer, start, end, pageBytes] {
        std::shared_ptr<const ZantoLogFileReader> reader = shownReader;
        ZantoLogFileReader::Page page;
        bool replaced = false;
        if (newer)
            ZantoLogger::writeLogToFile();
        if (open) {
            reader = std::make_shared<const ZantoLogFileReader>(path);
            page = shown(reader->pageBefore(reader->size(), pageBytes));
        } else if (newer) {
            const qint64 size = reader->size();
            replaced = reader->isReplaced() || size < end || size - end > kMaxNewBytes;
            if (!replaced)
                page = shown(reader->range(end, size));
        } else {
            page = shown(reader->pageBefore(start, pageBytes));
        }
        ZantoPlatform::MainQueue::async(nullptr, [guard, generation, reader, page = std::move(page), newer, replaced] {
            if (guard)
                guard->pageRead(generation, reader, page, newer, replaced);
        });
    });
}

QString ZantoLogDetailViewController::rangeText(const Range &range)
{
    return u"{%1, %2}"_s.arg(range.location).arg(range.length);
}

QList<ZantoLogDetailViewController::Range>
ZantoLogDetailViewController::arrayOfCaptureComponentsOfString(const QString &text, const QString &pattern,
                                                              qsizetype maxMatches)
{
    QList<Range> ranges;
    const QRegularExpression regex(pattern, QRegularExpression::CaseInsensitiveOption);
    if (!regex.isValid())
        return ranges;
    QRegularExpressionMatchIterator it = regex.globalMatch(text);
    qsizetype matches = 0;
    while (it.hasNext()) {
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
    if (text.trimmed().isEmpty())
        return;
    if (!m_reader && m_reading) {
        // Searched before the file is open: once it is.
        m_searchAfterOpen = true;
        return;
    }
    if (text != m_searchText) {
        startSearch(text);
        return;
    }
    if (m_searching)
        return;
    ++m_matchIndex;
    showMatch();
}

void ZantoLogDetailViewController::startSearch(const QString &text)
{
    m_searchText = text;
    m_matches.clear();
    m_matchIndex = 0;
    m_showMatchWhenRead = false;
    m_searching = true;
    m_searchCharsOnTop = m_charsOnTop;
    const quint64 generation = ++m_searchGeneration;
    const std::shared_ptr<const ZantoLogFileReader> reader = m_reader;
    const qint64 end = m_loadedEnd;
    const QString pattern = u"(%1)"_s.arg(text);
    const std::shared_ptr<std::atomic<bool>> alive = m_alive;
    const QPointer<ZantoLogDetailViewController> guard(this);
    // The whole file, newest entry first as shown, page by page: ranges are
    // offsets into that text, which the screen holds the start of.
    QThreadPool::globalInstance()->start([guard, generation, reader, end, pattern, alive] {
        QList<Range> ranges;
        qsizetype offset = 0;
        const bool valid = QRegularExpression(pattern).isValid();
        for (qint64 at = end; valid && reader && at > 0 && ranges.size() < kMaxMatches && alive->load();) {
            const ZantoLogFileReader::Page page = shown(reader->pageBefore(at, kSearchPageBytes));
            for (const Range &r : arrayOfCaptureComponentsOfString(page.text, pattern, kMaxMatches - ranges.size()))
                ranges.append(Range{r.location + offset, r.length});
            offset += page.text.size();
            at = page.start;
        }
        ZantoPlatform::MainQueue::async(nullptr, [guard, generation, ranges = std::move(ranges)] {
            if (guard && generation == guard->m_searchGeneration)
                guard->searchFinished(ranges);
        });
    });
}

void ZantoLogDetailViewController::searchFinished(const QList<Range> &ranges)
{
    m_searching = false;
    m_matches = ranges;
    m_matchIndex = 0;
    showMatch();
}

qsizetype ZantoLogDetailViewController::shownChars() const
{
    return m_textView ? m_textView->document()->characterCount() - 1 : 0;
}

void ZantoLogDetailViewController::showMatch()
{
    m_showMatchWhenRead = false;
    if (!m_textView)
        return;
    if (m_matchIndex >= 0 && m_matchIndex < m_matches.size()) {
        const Range range = m_matches.at(m_matchIndex);
        const qsizetype location = range.location + (m_charsOnTop - m_searchCharsOnTop);
        if (location + range.length > shownChars() && m_loadedStart > 0) {
            // Further down than what is read yet: on once its page is.
            m_showMatchWhenRead = true;
            readNext();
            return;
        }
        QTextCursor cursor(m_textView->document());
        cursor.setPosition(int(std::min(location, shownChars())));
        cursor.setPosition(int(std::min(location + range.length, shownChars())), QTextCursor::KeepAnchor);
        m_textView->setTextCursor(cursor);
        m_textView->ensureCursorVisible();
        return;
    }
    ++m_endReachedCount;
    ZantoToast::makeText(view(), u"已到末尾"_s);
    // The next press steps on to the first match again.
    m_matchIndex = -1;
}

double ZantoLogDetailViewController::contentOffsetY() const
{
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
    if (contentOffsetY() > 0) {
        m_hasNewLog = true;
        return;
    }
    loadNewEntries();
}

void ZantoLogDetailViewController::scrollViewDidScroll(double offsetY)
{
    if (offsetY < -5 && m_hasNewLog)
        loadNewEntries();
}

bool ZantoLogDetailViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (m_textView && watched == m_textView->viewport() && event->type() == QEvent::Wheel) {
        auto *wheel = static_cast<QWheelEvent *>(event);
        const double dy = wheel->pixelDelta().isNull() ? wheel->angleDelta().y() / 8.0 : wheel->pixelDelta().y();
        if (contentOffsetY() <= 0 && dy > 0) {
            m_pullDistance += dy;
            scrollViewDidScroll(-m_pullDistance);
            if (!m_hasNewLog)
                m_pullDistance = 0;
        } else {
            m_pullDistance = 0;
        }
    }
    return ZantoBaseViewController::eventFilter(watched, event);
}
