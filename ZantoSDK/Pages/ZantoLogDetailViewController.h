#pragma once

#include "Core/ZantoLogFileReader.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/TextField.h"
#include "Widgets/ZantoBaseViewController.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QPlainTextEdit>

#include <atomic>
#include <deque>
#include <memory>

// The text of one log file, newest entries at the top. The view is a window
// over the file: it is read from its end a page at a time on a worker
// thread; older pages follow as the reader scrolls down, newer ones as the
// reader scrolls up, and pages far from view are dropped, so the text held
// stays bounded however big the file. The search text is a case-insensitive
// regular expression, searched over the whole file on a worker, whose
// matches are stepped through; a step to a match outside the window opens a
// new window around it. New entries for the shown file are read from where
// the text ends and put on top while the reader is at the top of a window
// that reaches the file's end; a reader further down keeps their place until
// pulling down at the top.
class ZantoLogDetailViewController : public ZantoBaseViewController
{
    Q_OBJECT
public:
    struct Range
    {
        qsizetype location = 0;
        qsizetype length = 0;
        friend bool operator==(const Range &, const Range &) = default;
    };

    ZantoLogDetailViewController();
    ~ZantoLogDetailViewController() override;

    QString logPath() const { return m_logPath; }
    void setLogPath(const QString &logPath) { m_logPath = logPath; }

    void viewDidLoad() override;
    void createFields() override;
    void createViews() override;
    void createEvents() override;
    void destroyEvents() override;
    // The search bar and the text follow the view's size on every resize.
    void viewDidLayoutSubviews() override;

    void searchButtonClick();
    // The search stops after this many matches: a pattern that matches
    // everywhere in a big log must not hold the GUI thread.
    static constexpr qsizetype kMaxMatches = 5000;

    // Every distinct range of every match and capture group of the pattern
    // (case-insensitive) in `text`, ordered by location then length, from at
    // most `maxMatches` matches (empty ones included in the count); none for
    // a pattern that does not compile. Empty matches are left out.
    static QList<Range> arrayOfCaptureComponentsOfString(const QString &text, const QString &pattern,
                                                         qsizetype maxMatches = kMaxMatches);
    // "{location, length}".
    static QString rangeText(const Range &range);

    // A new entry reached `fileName`.
    void hasNewLogs(const QString &fileName);
    // The text's vertical offset changed (negative: pulled down beyond the top).
    void scrollViewDidScroll(double offsetY);
    // Shows the file anew from its end.
    void reloadText();

    // Bytes of the file read for one page (32 KiB).
    void setPageBytes(qint64 bytes) { m_pageBytes = bytes; }

    // Inspection.
    QPlainTextEdit *textView() const { return m_textView; }
    ZantoPlatform::TextField *searchField() const { return m_searchField; }
    ZantoPlatform::Button *searchButton() const { return m_searchButton; }
    bool hasNewLog() const { return m_hasNewLog; }
    QString searchText() const { return m_searchText; }
    const QList<ZantoLogFileReader::Match> &matches() const { return m_matches; }
    int matchIndex() const { return m_matchIndex; }
    // How many times "已到末尾" was shown.
    int endReachedCount() const { return m_endReachedCount; }
    int reloadCount() const { return m_reloadCount; }
    // Whether a page is being read (or is due), and whether older entries
    // are left.
    bool isReading() const { return m_reading || m_openWanted || m_jumpWanted; }
    bool hasOlderEntries() const { return m_loadedStart > 0; }
    bool isSearching() const { return m_searching; }
    // The bytes of the file shown: [loadedStart, loadedEnd).
    qint64 loadedStart() const { return m_loadedStart; }
    qint64 loadedEnd() const { return m_loadedEnd; }
    // The text held stays about this size: once over it, pages far from
    // view are dropped.
    static constexpr qsizetype kMaxShownChars = 1'000'000;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Read
    {
        Open,       // the newest page of the file
        NewEntries, // what was appended past the window's end
        Newer,      // the page above the window
        Older,      // the page below the window
        Locate,     // a match in a shown page
        Window,     // a new window around a match
    };
    struct ReadResult
    {
        Read kind = Read::Open;
        std::shared_ptr<const ZantoLogFileReader> reader; // the file opened, for Open
        ZantoLogFileReader::Page page;
        qint64 fileSize = -1;
        bool replaced = false;
        quint64 searchGeneration = 0;
    };
    // A page of the window, top (newest) first.
    struct ShownPage
    {
        qint64 start = 0;
        qint64 end = 0;
        qsizetype chars = 0;
    };

    double contentOffsetY() const;
    void layoutViews();
    // Reads at most one thing at a time, on a worker: the file's newest
    // page, a match's page, new entries at its end, then newer or older
    // pages as far as the reader scrolls.
    void readNext();
    void loadNewEntries();
    void pageRead(quint64 generation, ReadResult result);
    bool wantsOlderPage() const;
    bool wantsNewerPage() const;
    bool atFileEnd() const { return m_loadedEnd >= m_fileSize; }
    void insertOnTop(const QString &text, bool keepPlace);
    void appendBelow(const QString &text);
    void showOnly(const ShownPage &shown, const QString &text);
    void dropFarPages(bool fromTop);
    void pagesChanged();
    void selectShown(qsizetype at, qsizetype length);
    const ShownPage *pageHolding(qint64 offset, qsizetype *shownBefore = nullptr) const;
    void startSearch(const QString &text);
    void searchFinished(const QList<ZantoLogFileReader::Match> &matches);
    void showMatch();
    qsizetype shownChars() const;

    QString m_logPath;
    QPointer<QWidget> m_searchBar;
    QPointer<ZantoPlatform::TextField> m_searchField;
    QPointer<ZantoPlatform::Button> m_searchButton;
    QPointer<QPlainTextEdit> m_textView;
    bool m_hasNewLog = false;
    QString m_searchText;
    QList<ZantoLogFileReader::Match> m_matches;
    int m_matchIndex = 0;
    int m_endReachedCount = 0;
    int m_reloadCount = 0;
    double m_pullDistance = 0;
    bool m_newLogQueued = false;
    ZantoPlatform::NotificationCenter::Token m_observer = 0;

    qint64 m_pageBytes = 32 * 1024;
    // The open file and the part of it shown: [m_loadedStart, m_loadedEnd),
    // page by page.
    std::shared_ptr<const ZantoLogFileReader> m_reader;
    std::deque<ShownPage> m_pages;
    qint64 m_loadedStart = 0;
    qint64 m_loadedEnd = 0;
    qint64 m_fileSize = 0; // as last read
    quint64 m_generation = 0; // a reload drops what earlier reads bring
    bool m_reading = false;
    bool m_openWanted = false;
    bool m_newEntriesWanted = false;
    bool m_jumpWanted = false;
    ZantoLogFileReader::Match m_jump;
    quint64 m_searchGeneration = 0;
    bool m_searching = false;
    bool m_searchAfterOpen = false;
    // Read by the search's worker: false once the screen is gone, or the
    // search is replaced by another, so it stops.
    std::shared_ptr<std::atomic<bool>> m_searchAlive = std::make_shared<std::atomic<bool>>(true);
};
