/*
 * Opens a PDF file on one shared worker thread and answers page renders and page text on the GUI
 * thread through callbacks. Each source owns a shared State holding the path, the GUI context, the
 * set of wanted pages under a mutex, and the file and document that only the PDF thread touches.
 * open must have succeeded before render or text do anything, because both return without an
 * answer while there is no document. close sets the cancel flag, which makes file reads fail and
 * drops answers not yet delivered, then queues the document's release on the PDF thread. At
 * application end the thread object cancels and releases every state still alive.
 */
#include "Widgets/internal/ZantoPdfPageSource.h"

#include "Core/ZantoLog.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QMutex>
#include <QtCore/QPointer>
#include <QtCore/QThreadPool>
#include <QtPdf/QPdfDocument>
#include <QtPdf/QPdfSelection>

#include <atomic>

using namespace Qt::Literals::StringLiterals;

namespace {

// A rendered page is never taller than this (a strip-shaped page is drawn
// from a smaller picture instead).
constexpr int kMaxPageImagePx = 8192;

// Tasks submitted but not yet finished: raised before the pool gets a task and lowered after it
// ran, read by pendingTasks.
std::atomic<int> g_pending{0};
// One per successful open and one per wanted, in-range render, each counting a page-size query.
std::atomic<int> g_pagesAsked{0};
std::atomic<qint64> g_bytesRead{0};

// Guards the open hook, which open copies under this lock and runs on the PDF thread before it
// loads anything.
QMutex &hookLock()
{
    static QMutex mutex;
    return mutex;
}

std::function<void()> &openHook()
{
    static std::function<void()> hook;
    return hook;
}

// The document's file: once the preview closed, every read fails, and the
// PDF library gives up on whatever it was parsing.
class CancellableFile : public QFile
{
public:
    CancellableFile(const QString &path, const std::atomic_bool *cancelled)
        : QFile(path)
        , m_cancelled(cancelled)
    {
    }

protected:
    // Once the preview is cancelled every read returns -1; only positive reads are added to the
    // byte counter.
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (*m_cancelled)
            return -1;
        const qint64 read = QFile::readData(data, maxSize);
        if (read > 0)
            g_bytesRead += read;
        return read;
    }

private:
    const std::atomic_bool *m_cancelled;
};

// The PDF thread: one pool thread that never expires (the documents live on
// it), owned by the application. Its end stops every document and waits
// for the thread, which then closes them.
class PdfThread : public QObject
{
public:
    explicit PdfThread(QObject *application)
        : QObject(application)
        , pool(std::make_unique<QThreadPool>())
    {
        // A single thread that never expires, so the thread that made a QPdfDocument is the one
        // that later renders and destroys it.
        pool->setMaxThreadCount(1);
        pool->setExpiryTimeout(-1);
    }
    ~PdfThread() override;

    std::unique_ptr<QThreadPool> pool;
    QList<std::weak_ptr<ZantoPdfPageSource::State>> live;
};

// close passes false so it never makes a thread; the QPointer turns null once the application
// deleted the thread object, and without an application instance none is made.
PdfThread *pdfThread(bool create)
{
    static QPointer<PdfThread> thread;
    if (!thread && create && QCoreApplication::instance())
        thread = new PdfThread(QCoreApplication::instance()); // owned by the application
    return thread;
}

} // namespace

struct ZantoPdfPageSource::State
{
    QString path;
    QPointer<QObject> context; // read on the GUI thread only
    PdfThread *owner = nullptr;  // answers are posted to it; it outlives every task
    std::atomic_bool cancelled{false};
    QMutex mutex;
    // Pages the view still wants, replaced whole by setWanted and read by tasks on the PDF thread.
    QSet<int> wanted;
    // The PDF thread's alone.
    std::unique_ptr<CancellableFile> file;
    std::unique_ptr<QPdfDocument> document;

    void release()
    {
        document.reset();
        file.reset();
    }
};

namespace {

void submit(const std::shared_ptr<ZantoPdfPageSource::State> &state, std::function<void()> task)
{
    // With no PDF thread the task is dropped and its callback is never called.
    if (!state->owner)
        return;
    ++g_pending;
    state->owner->pool->start([task = std::move(task)] {
        task();
        --g_pending;
    });
}

// Runs `answer` on the GUI thread while the state's context lives.
void post(const std::shared_ptr<ZantoPdfPageSource::State> &state, std::function<void()> answer)
{
    // Checked here to avoid queuing, and again in the queued call, since close or the context's
    // deletion may come in between.
    if (state->cancelled)
        return;
    QMetaObject::invokeMethod(
        state->owner,
        [state, answer = std::move(answer)] {
            if (!state->cancelled && state->context)
                answer();
        },
        Qt::QueuedConnection);
}

// Each state still alive is cancelled and its release queued behind any running task; waiting lets
// every document be destroyed on the PDF thread before the pool goes.
PdfThread::~PdfThread()
{
    for (const std::weak_ptr<ZantoPdfPageSource::State> &weak : std::as_const(live)) {
        if (std::shared_ptr<ZantoPdfPageSource::State> state = weak.lock()) {
            state->cancelled = true;
            pool->start([state] { state->release(); });
        }
    }
    pool->waitForDone();
}

} // namespace

ZantoPdfPageSource::ZantoPdfPageSource(const QString &path, QObject *context)
    : m_state(std::make_shared<State>())
{
    m_state->path = path;
    m_state->context = context;
    m_state->owner = pdfThread(true);
    // live holds weak pointers, so the list never keeps a state alive.
    if (m_state->owner)
        m_state->owner->live.append(m_state);
}

ZantoPdfPageSource::~ZantoPdfPageSource()
{
    close();
}

void ZantoPdfPageSource::close()
{
    // exchange makes close run once: the destructor after an explicit close returns here.
    if (m_state->cancelled.exchange(true))
        return;
    {
        QMutexLocker locker(&m_state->mutex);
        m_state->wanted.clear();
    }
    PdfThread *owner = pdfThread(false);
    if (!owner)
        return; // the application is ending; its PDF thread closed the document
    // Drops this state and any expired entries alike.
    owner->live.removeIf([this](const std::weak_ptr<State> &weak) {
        const std::shared_ptr<State> state = weak.lock();
        return !state || state == m_state;
    });
    // The document was made on the PDF thread and goes there.
    std::shared_ptr<State> state = m_state;
    // The task's shared_ptr keeps the state alive after the source is gone, until the release has
    // run.
    submit(state, [state] { state->release(); });
}

void ZantoPdfPageSource::open(std::function<void(const Opened &)> done)
{
    std::shared_ptr<State> state = m_state;
    submit(state, [state, done = std::move(done)] {
        if (state->cancelled)
            return;
        std::function<void()> hook;
        {
            QMutexLocker locker(&hookLock());
            hook = openHook();
        }
        if (hook)
            hook();
        Opened opened;
        auto file = std::make_unique<CancellableFile>(state->path, &state->cancelled);
        auto document = std::make_unique<QPdfDocument>();
        if (file->open(QIODevice::ReadOnly)) {
            document->load(file.get());
            // ok needs no cancellation, a Ready status and at least one page.
            opened.ok = !state->cancelled && document->status() == QPdfDocument::Status::Ready
                        && document->pageCount() > 0;
        }
        if (state->cancelled) {
            ZLOG_DEBUG(u"PDF opening stopped, the preview closed: "_s + state->path);
            return;
        }
        if (!opened.ok) {
            ZLOG_WARN(u"PDF not readable (%1): "_s.arg(int(document->error())) + state->path);
        } else {
            opened.pageCount = document->pageCount();
            opened.firstPageSize = document->pagePointSize(0);
            ++g_pagesAsked;
            // The file is kept alongside the document, which reads from it while loaded.
            state->file = std::move(file);
            state->document = std::move(document);
        }
        // A failed open answers too, with ok false.
        post(state, [done, opened] { done(opened); });
    });
}

void ZantoPdfPageSource::setWanted(const QSet<int> &pages)
{
    QMutexLocker locker(&m_state->mutex);
    m_state->wanted = pages;
}

void ZantoPdfPageSource::render(int index, int widthPx, std::function<void(const Page &)> done)
{
    std::shared_ptr<State> state = m_state;
    submit(state, [state, index, widthPx, done = std::move(done)] {
        if (state->cancelled || !state->document)
            return;
        Page page;
        page.index = index;
        page.widthPx = widthPx;
        bool wanted = false;
        {
            QMutexLocker locker(&state->mutex);
            wanted = state->wanted.contains(index);
        }
        // A page not in the wanted set is answered as skipped, without an image.
        page.skipped = !wanted;
        if (wanted && index >= 0 && index < state->document->pageCount()) {
            page.pointSize = state->document->pagePointSize(index);
            ++g_pagesAsked;
            if (page.pointSize.width() > 0 && page.pointSize.height() > 0 && widthPx > 0) {
                // Height follows the page's aspect: a 612×792 point page at 1000 px wide becomes
                // 1000×1294; a 100×10000 point strip at 1000 px would be 100000 tall and is scaled
                // to about 82×8192.
                QSizeF pixels(widthPx, widthPx * page.pointSize.height() / page.pointSize.width());
                if (pixels.height() > kMaxPageImagePx)
                    pixels.scale(QSizeF(widthPx, kMaxPageImagePx), Qt::KeepAspectRatio);
                // expandedTo keeps the size at least 1×1 when rounding would give an empty one.
                page.image = state->document->render(index, pixels.toSize().expandedTo(QSize(1, 1)));
            }
        }
        // Also a skipped page answers: the view may ask for it again.
        post(state, [done, page] { done(page); });
    });
}

void ZantoPdfPageSource::text(int index, std::function<void(int index, const QString &text)> done)
{
    std::shared_ptr<State> state = m_state;
    submit(state, [state, index, done = std::move(done)] {
        if (state->cancelled || !state->document || index < 0 || index >= state->document->pageCount())
            return;
        {
            // Paged past meanwhile: nobody reads it.
            QMutexLocker locker(&state->mutex);
            // Unlike render, a page not wanted or out of range gets no answer at all.
            if (!state->wanted.contains(index))
                return;
        }
        QString text = state->document->getAllText(index).text();
        if (text.size() > kMaxTextChars)
            text.truncate(text.at(kMaxTextChars - 1).isHighSurrogate() ? kMaxTextChars - 1 : kMaxTextChars);
        post(state, [done, index, text] { done(index, text); });
    });
}

int ZantoPdfPageSource::pendingTasks()
{
    return g_pending;
}

int ZantoPdfPageSource::pagesAsked()
{
    return g_pagesAsked;
}

qint64 ZantoPdfPageSource::bytesRead()
{
    return g_bytesRead;
}

void ZantoPdfPageSource::setOpenHookForTesting(std::function<void()> hook)
{
    QMutexLocker locker(&hookLock());
    openHook() = std::move(hook);
}
