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
#include <memory>

// The text of one log file, newest entries at the top. The file is read from
// its end a page at a time on a worker thread; older pages follow as the
// reader scrolls down. The search text is a case-insensitive regular
// expression, searched over the whole file on a worker, whose matches are
// stepped through. New entries for the shown file are read from where the
// text ends and put on top while the reader is at the top; a reader further
// down keeps their place until pulling down at the top.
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
    const QList<Range> &matches() const { return m_matches; }
    int matchIndex() const { return m_matchIndex; }
    // How many times "已到末尾" was shown.
    int endReachedCount() const { return m_endReachedCount; }
    int reloadCount() const { return m_reloadCount; }
    // Whether a page is being read, and whether older entries are left.
    bool isReading() const { return m_reading; }
    bool hasOlderEntries() const { return m_loadedStart > 0; }
    bool isSearching() const { return m_searching; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    double contentOffsetY() const;
    // Reads at most one thing at a time, on a worker: the file's newest
    // page, then new entries at its end, then older pages as far as the
    // reader scrolls or a search match lies.
    void readNext();
    void loadNewEntries();
    void pageRead(quint64 generation, const std::shared_ptr<const ZantoLogFileReader> &reader,
                  const ZantoLogFileReader::Page &page, bool newer, bool replaced);
    bool wantsOlderPage() const;
    void startSearch(const QString &text);
    void searchFinished(const QList<Range> &ranges);
    void showMatch();
    qsizetype shownChars() const;

    QString m_logPath;
    QPointer<ZantoPlatform::TextField> m_searchField;
    QPointer<ZantoPlatform::Button> m_searchButton;
    QPointer<QPlainTextEdit> m_textView;
    bool m_hasNewLog = false;
    QString m_searchText;
    QList<Range> m_matches;
    int m_matchIndex = 0;
    int m_endReachedCount = 0;
    int m_reloadCount = 0;
    double m_pullDistance = 0;
    bool m_newLogQueued = false;
    ZantoPlatform::NotificationCenter::Token m_observer = 0;

    qint64 m_pageBytes = 32 * 1024;
    // The open file and the part of it shown: [m_loadedStart, m_loadedEnd).
    std::shared_ptr<const ZantoLogFileReader> m_reader;
    qint64 m_loadedStart = 0;
    qint64 m_loadedEnd = 0;
    quint64 m_generation = 0; // a reload drops what earlier reads bring
    bool m_reading = false;
    bool m_openWanted = false;
    bool m_newEntriesWanted = false;
    // Characters put on top since the file was opened: a search's ranges,
    // taken from the text as it was, move down by what came on top since.
    qsizetype m_charsOnTop = 0;
    qsizetype m_searchCharsOnTop = 0;
    quint64 m_searchGeneration = 0;
    bool m_searching = false;
    bool m_searchAfterOpen = false;
    bool m_showMatchWhenRead = false;
    // Read by workers: false once the screen is gone, so a search stops.
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
};
