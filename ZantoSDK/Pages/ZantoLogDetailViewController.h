#pragma once

#include "Platform/NotificationCenter.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/TextField.h"
#include "Widgets/ZantoBaseViewController.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QPlainTextEdit>


// The text of one log file, newest entries at the top. The search text is a
// case-insensitive regular expression whose matches are stepped through. New
// entries for the shown file reload the text while the reader is at the top;
// a reader further down keeps their place until pulling down at the top.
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
    void reloadText();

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

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    double contentOffsetY() const;
    void flushAndReload();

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
};
