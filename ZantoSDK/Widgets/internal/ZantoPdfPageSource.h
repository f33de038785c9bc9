#pragma once

#include <QtCore/QSet>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtGui/QImage>

#include <functional>
#include <memory>

class QObject;

// A PDF file read on the PDF thread. Qt PDF's back end sits behind one
// library-wide lock, so every call on it (opening, page sizes, rendering,
// text) runs there, one at a time for all documents, and none on the GUI
// thread: a document of a hundred thousand pages takes seconds to open.
// Answers come back on the GUI thread, to a context object (nothing comes
// once it is gone). close(), or the source's end, stops the work: a file
// read under way fails at once, so an opening ends early, and queued work
// is skipped.
class ZantoPdfPageSource
{
public:
    struct Opened
    {
        bool ok = false;
        int pageCount = 0;
        QSizeF firstPageSize; // points
    };
    struct Page
    {
        int index = -1;
        QSizeF pointSize; // invalid when the page could not be read
        QImage image;     // null when skipped or not rendered
        int widthPx = 0;  // the width it was asked for
        bool skipped = false; // no longer wanted when its turn came
    };

    ZantoPdfPageSource(const QString &path, QObject *context);
    ~ZantoPdfPageSource();
    ZantoPdfPageSource(const ZantoPdfPageSource &) = delete;
    ZantoPdfPageSource &operator=(const ZantoPdfPageSource &) = delete;

    void open(std::function<void(const Opened &)> done);
    // The page's size and picture `widthPx` device pixels wide, unless it
    // is no longer among the wanted pages when its turn comes.
    void render(int index, int widthPx, std::function<void(const Page &)> done);
    void setWanted(const QSet<int> &pages);
    // The text of one page (bounded), for screen readers; nothing comes for
    // a page no longer wanted when its turn comes.
    void text(int index, std::function<void(int index, const QString &text)> done);
    void close();

    // Longest page text handed out.
    static constexpr int kMaxTextChars = 64 * 1024;

    // Tests: the number of tasks queued or running on the PDF thread; the
    // pages whose size the documents were asked for so far, and the bytes
    // read from their files; a function each opening runs on the PDF
    // thread before it reads.
    static int pendingTasks();
    static int pagesAsked();
    static qint64 bytesRead();
    static void setOpenHookForTesting(std::function<void()> hook);

    struct State; // shared with the tasks on the PDF thread

private:
    std::shared_ptr<State> m_state;
};
