/*
 * Shows a PDF's pages as one column in a scroll area. Each page is as wide as the viewport, and
 * its height comes from its height-to-width ratio. The page source opens and renders
 * asynchronously, and documentOpened and pageArrived take its answers. relayout sets the scroll
 * range. follow runs after scrolls, resizes and arrivals: it picks the wanted pages, drops
 * pictures outside them, asks for missing ones and fetches the current page's text. Page tops come
 * from the default ratio plus corrections for measured pages that differ, so layout work grows
 * with the number of odd-shaped pages rather than the page count.
 */
#include "Widgets/ZantoPdfPreviewView.h"

#include "Widgets/internal/ZantoPdfPageSource.h"
#include "Widgets/internal/ZantoPdfPreviewAccessible.h"

#include <QtCore/QScopeGuard>
#include <QtGui/QAccessible>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QScrollBar>

#include <climits>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr double kMargin = 8;
constexpr double kSpacing = 8;
// Pages of stranger shapes are drawn in these bounds.
constexpr double kMinAspect = 1.0 / 64;
constexpr double kMaxAspect = 64;
// Pages kept drawn above and below the ones in view.
constexpr int kAround = 1;

// Returns height over width for a size in points, clamped to the bounds above. An empty or
// negative size gives -1, so callers keep their current ratio. A 612 by 792 page gives about 1.29.
double aspectFrom(const QSizeF &points)
{
    if (points.width() <= 0 || points.height() <= 0)
        return -1;
    return std::clamp(points.height() / points.width(), kMinAspect, kMaxAspect);
}

} // namespace

ZantoPdfPreviewView::ZantoPdfPreviewView(const QString &path, QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_source(std::make_unique<ZantoPdfPageSource>(path, this))
{
    ZantoPdfPreviewAccessible::install();
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(true);
    QPalette palette = viewport()->palette();
    palette.setColor(QPalette::Window, QColor(0xe9, 0xeb, 0xef));
    viewport()->setPalette(palette);
    verticalScrollBar()->setSingleStep(40);
    // Opening starts at once. Until documentOpened runs, the state is Loading and paint draws only
    // the focus frame.
    m_source->open([this](const ZantoPdfPageSource::Opened &opened) {
        documentOpened(opened.ok, opened.pageCount, opened.firstPageSize);
    });
}

ZantoPdfPreviewView::~ZantoPdfPreviewView()
{
    // Stops the opening or rendering under way; the document closes on the
    // PDF thread.
    m_source->close();
}

void ZantoPdfPreviewView::documentOpened(bool ok, int pageCount, const QSizeF &firstPage)
{
    // A failed open leaves the page count at 0, so paint and follow do nothing. The failed signal
    // lets the owner react.
    if (!ok) {
        m_state = State::Failed;
        Q_EMIT failed();
        return;
    }
    m_state = State::Ready;
    m_pageCount = pageCount;
    const double aspect = aspectFrom(firstPage);
    // An unusable first-page size keeps the initial default ratio.
    if (aspect > 0)
        m_defaultAspect = aspect;
    // Page 0 is marked measured here, since its ratio is the default and its arrival never needs a
    // relayout.
    m_measured.insert(0);
    // A keepTop of 0 starts the view at the top of the first page.
    relayout(0);
    follow();
    viewport()->update();
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&event);
    }
}

double ZantoPdfPreviewView::pageWidth() const
{
    // Each page is the viewport width minus both margins, with a floor of 1 so no page gets zero
    // height.
    return std::max(1.0, double(viewport()->width()) - 2 * kMargin);
}

double ZantoPdfPreviewView::aspectOf(int index) const
{
    return m_otherAspects.value(index, m_defaultAspect);
}

double ZantoPdfPreviewView::pageTop(int index) const
{
    // Pages of the first page's shape, corrected by the few measured others.
    double sum = double(index) * m_defaultAspect;
    // QMap walks keys in ascending order, so the loop stops at the first measured page at or past
    // index. For example, with default 1.25, page 1 measured at 0.5 and width 400, page 3's top is
    // 8 + 24 + 400 × (3.75 − 0.75) = 1232.
    for (auto it = m_otherAspects.constBegin(); it != m_otherAspects.constEnd() && it.key() < index; ++it)
        sum += it.value() - m_defaultAspect;
    return kMargin + double(index) * kSpacing + pageWidth() * sum;
}

QRectF ZantoPdfPreviewView::pageRect(int index) const
{
    return QRectF(kMargin, pageTop(index), pageWidth(), pageWidth() * aspectOf(index));
}

// This is a binary search that relies on pageTop growing with index. Rounding mid upward
// guarantees progress when low moves to mid. With no pages, high starts at -1 and the result is 0.
int ZantoPdfPreviewView::pageAt(double y) const
{
    // The last page whose top is at or above y.
    int low = 0;
    int high = m_pageCount - 1;
    while (low < high) {
        const int mid = low + (high - low + 1) / 2;
        if (pageTop(mid) <= y)
            low = mid;
        else
            high = mid - 1;
    }
    return std::max(0, low);
}

double ZantoPdfPreviewView::contentHeight() const
{
    // pageTop of pageCount is where a page after the last would start. Dropping its spacing and
    // adding the bottom margin gives the full height.
    return m_pageCount > 0 ? pageTop(m_pageCount) - kSpacing + kMargin : 0;
}

int ZantoPdfPreviewView::renderWidth() const
{
    // This is the width in device pixels, so pictures stay sharp on dense screens. A width of 400
    // at ratio 1.5 asks for 600.
    return int(std::ceil(pageWidth() * devicePixelRatioF()));
}

QString ZantoPdfPreviewView::pagePosition() const
{
    switch (m_state) {
    case State::Loading:
        return u"正在加载"_s;
    case State::Failed:
        return QString();
    case State::Ready:
        break;
    }
    // The page number shown is one-based.
    return u"第 %1 页，共 %2 页"_s.arg(m_currentPage + 1).arg(m_pageCount);
}

void ZantoPdfPreviewView::relayout(double keepTop)
{
    // Callers must update or follow afterwards themselves. The signal blocker stops the range and
    // value changes from running the scroll handling.
    QScrollBar *bar = verticalScrollBar();
    const double range = std::max(0.0, contentHeight() - viewport()->height());
    const QSignalBlocker blocker(bar);
    // The range is capped at half of INT_MAX because the scroll bar works in int. A negative
    // keepTop leaves whatever value the new range allows.
    bar->setRange(0, int(std::min(range, double(INT_MAX / 2))));
    // One page step leaves 40 pixels of the previous screen in view.
    bar->setPageStep(std::max(1, viewport()->height() - 40));
    if (keepTop >= 0)
        bar->setValue(int(std::min(keepTop, double(bar->maximum()))));
}

void ZantoPdfPreviewView::scrollToPage(int index)
{
    if (m_pageCount <= 0)
        return;
    // Out-of-range indices go to the first or last page. Subtracting the margin puts the page one
    // margin below the view's top, as page 0 is at scroll 0.
    verticalScrollBar()->setValue(int(pageTop(std::clamp(index, 0, m_pageCount - 1)) - kMargin));
}

void ZantoPdfPreviewView::follow()
{
    // follow keeps the wanted set, the cached pictures, the open requests and the current page's
    // text in step with what the view shows.
    if (m_state != State::Ready || m_pageCount <= 0)
        return;
    const double top = verticalScrollBar()->value();
    const double bottom = top + viewport()->height();
    // kAround extra pages on each side are prepared, so scrolling by a page shows pictures already
    // drawn.
    const int first = std::max(0, pageAt(top) - kAround);
    const int last = std::min(m_pageCount - 1, pageAt(bottom) + kAround);
    // The page in the middle; at the end, the last (it may be too short to
    // reach the middle).
    const int current = verticalScrollBar()->value() >= verticalScrollBar()->maximum() && top > 0
                            ? m_pageCount - 1
                            : pageAt((top + bottom) / 2);

    QSet<int> wanted;
    for (int i = first; i <= last; ++i)
        wanted.insert(i);
    // The source is given the whole wanted set on every call.
    m_source->setWanted(wanted);
    // Only the pages in and around the view keep their pictures.
    for (auto it = m_images.begin(); it != m_images.end();) {
        if (wanted.contains(it.key()))
            ++it;
        else
            it = m_images.erase(it);
    }
    // Requests for pages outside the set are forgotten, so returning to such a page asks for it
    // again.
    for (auto it = m_requested.begin(); it != m_requested.end();) {
        if (wanted.contains(it.key()))
            ++it;
        else
            it = m_requested.erase(it);
    }
    const int width = renderWidth();
    const auto ask = [this, width](int i) {
        // A picture within one pixel of the needed width counts as current, so small rounding
        // differences do not trigger re-rendering.
        const bool fresh = m_images.contains(i) && m_images.value(i).width() >= width - 1
                           && m_images.value(i).width() <= width + 1;
        // A page is not asked for when its picture is current, when the same width is already
        // requested, or when it failed to render before.
        if (fresh || m_requested.value(i, -1) == width || m_unrenderable.contains(i))
            return;
        m_requested.insert(i, width);
        // The answer can come after further follows; pageArrived checks again whether the picture
        // is still wanted.
        m_source->render(i, width, [this](const ZantoPdfPageSource::Page &page) {
            // A page the library cannot draw is not asked for again.
            if (!page.skipped && page.image.isNull())
                m_unrenderable.insert(page.index);
            pageArrived(page.index, page.pointSize, page.image, page.widthPx);
        });
    };
    // The page in the middle first.
    ask(current);
    for (int i = first; i <= last; ++i)
        ask(i);

    const bool moved = current != m_currentPage;
    m_currentPage = current;
    // The text is requested once per change of current page. An answer for a page that is no
    // longer current when it arrives is dropped.
    if (m_textAsked != current) {
        m_textAsked = current;
        m_source->text(current, [this](int index, const QString &text) {
            if (index != m_currentPage)
                return;
            // The previous text goes into the update event, so a screen reader can tell what
            // changed.
            const QString before = currentPageText();
            m_textPage = index;
            m_text = text;
            if (QAccessible::isActive()) {
                QAccessibleTextUpdateEvent event(this, 0, before, text);
                QAccessible::updateAccessibility(&event);
            }
        });
    }
    if (moved && QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&event);
    }
}

void ZantoPdfPreviewView::pageArrived(int index, const QSizeF &pointSize, const QImage &image, int widthPx)
{
    // The request is cleared only when the width matches. An older answer at another width leaves
    // the newer request pending.
    if (m_requested.value(index, -1) == widthPx)
        m_requested.remove(index);
    const double aspect = aspectFrom(pointSize);
    // Each page is measured once. Only a ratio that differs from the default is stored, and
    // storing it shifts the top of every later page.
    if (aspect > 0 && !m_measured.contains(index)) {
        m_measured.insert(index);
        if (std::abs(aspect - m_defaultAspect) > 1e-6) {
            // The view keeps showing what it showed: the page at its top
            // stays where it was.
            const double top = verticalScrollBar()->value();
            // Anchoring on the top page and the offset within it keeps the visible content still
            // when pages above it change height.
            const int anchor = pageAt(top);
            const double within = top - pageTop(anchor);
            m_otherAspects.insert(index, aspect);
            relayout(pageTop(anchor) + within);
        }
    }
    // A page scrolled away meanwhile is not kept.
    if (!image.isNull() && m_requested.value(index, widthPx) == widthPx) {
        const double top = verticalScrollBar()->value();
        const int first = std::max(0, pageAt(top) - kAround);
        const int last = std::min(m_pageCount - 1, pageAt(top + viewport()->height()) + kAround);
        // Pictures are kept only inside the current window plus kAround, the same rule follow uses
        // to prune.
        if (index >= first && index <= last)
            m_images.insert(index, image);
    }
    viewport()->update();
    // follow then requests anything still missing, such as pages revealed by a relayout.
    follow();
}

void ZantoPdfPreviewView::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    // The keys scroll the pages while the view has the focus: it shows.
    const auto focusFrame = qScopeGuard([this, &painter] {
        if (!hasFocus())
            return;
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(viewport()->rect()).adjusted(1, 1, -1, -1));
    });
    if (m_state != State::Ready || m_pageCount <= 0)
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const double top = verticalScrollBar()->value();
    const double bottom = top + viewport()->height();
    // Drawing starts at the page at the top and stops at a page that begins below the viewport or
    // reaches its bottom edge.
    for (int i = pageAt(top); i < m_pageCount; ++i) {
        // Content coordinates are shifted up by the scroll value to land in the viewport.
        const QRectF frame = pageRect(i).translated(0, -top);
        if (frame.top() > viewport()->height())
            break;
        painter.fillRect(frame, Qt::white);
        const auto image = m_images.constFind(i);
        if (image != m_images.constEnd())
            painter.drawImage(frame, *image);
        painter.setPen(QColor(0xd0, 0xd3, 0xd8));
        // Widening by half a pixel puts the border just outside the white fill.
        painter.drawRect(frame.adjusted(-0.5, -0.5, 0.5, 0.5));
        if (frame.bottom() + top >= bottom)
            break;
    }
}

void ZantoPdfPreviewView::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void ZantoPdfPreviewView::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void ZantoPdfPreviewView::resizeEvent(QResizeEvent *event)
{
    // The same page stays at the top, at the same fraction of it.
    const double oldTop = verticalScrollBar()->value();
    const int anchor = m_pageCount > 0 ? pageAt(oldTop) : 0;
    const QRectF before = pageRect(anchor);
    // For example, a page at 300 with height 500 and scroll 400 gives 0.2, so after the resize the
    // view lands 0.2 of the way into the page's new height.
    const double fraction = before.height() > 0 ? (oldTop - before.top()) / before.height() : 0;
    QAbstractScrollArea::resizeEvent(event);
    if (m_state != State::Ready)
        return;
    const QRectF after = pageRect(anchor);
    relayout(after.top() + fraction * after.height());
    follow();
}

void ZantoPdfPreviewView::scrollContentsBy(int, int)
{
    // Scrolling by bar, wheel or keys reaches this method, which redraws the view and updates the
    // wanted pages.
    viewport()->update();
    follow();
}

void ZantoPdfPreviewView::keyPressEvent(QKeyEvent *event)
{
    QScrollBar *bar = verticalScrollBar();
    // Home, End and Space are mapped to scroll-bar actions here. Every other key, the arrows and
    // page keys included, goes to the base class.
    switch (event->key()) {
    case Qt::Key_Home:
        bar->triggerAction(QAbstractSlider::SliderToMinimum);
        return;
    case Qt::Key_End:
        bar->triggerAction(QAbstractSlider::SliderToMaximum);
        return;
    case Qt::Key_Space:
        // Shift with Space pages back; Space alone pages forward.
        bar->triggerAction(event->modifiers() & Qt::ShiftModifier ? QAbstractSlider::SliderPageStepSub
                                                                  : QAbstractSlider::SliderPageStepAdd);
        return;
    default:
        QAbstractScrollArea::keyPressEvent(event);
    }
}
