/*
 * Draws every page of the emoji keyboard side by side in one widget, and turns presses, keys and
 * timer ticks into insertions and deletions. layoutPages splits the shared face list into pages of
 * perPage entries and sizes the widget; cellRect and faceTouch map between slots and positions
 * using that geometry. A press selects a face or starts the delete key, and a release hands the
 * selection to m_block. One QTimer steps a held delete key through three intervals. The key and
 * screen-reader path numbers every emoji and delete key as an item and keeps a current page and
 * slot.
 */
#include "Chat/Emoji/EmotionView.h"

#include "Chat/Emoji/EmotionViewAccessible.h"

#include "Messages/Text/ZantoEmojiTextAttachment.h"
#include "Engine/ZantoFaceUtil.h"
#include "Platform/UIKit/BundleImage.h"
#include "Platform/UIKit/PagingScrollView.h"
#include "Platform/UIKit/ScrollView.h"
#include "Platform/UIKit/TextView.h"

#include <QtCore/QTimer>
#include <QtGui/QAccessible>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

// Fallback drawing for the delete key when its bundle image is missing; the offsets are in points
// inside the cell.
void drawDeleteKey(QPainter &p, const QRectF &r)
{
    // A backspace key: a pointed outline with a cross.
    QPainterPath key;
    key.moveTo(r.left() + 2, r.center().y());
    key.lineTo(r.left() + 8, r.top() + 5);
    key.lineTo(r.right() - 2, r.top() + 5);
    key.lineTo(r.right() - 2, r.bottom() - 5);
    key.lineTo(r.left() + 8, r.bottom() - 5);
    key.closeSubpath();
    QPen pen(QColor(0x7b, 0x7b, 0x7b), 1.5);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(key);
    const QPointF c(r.center().x() + 2.5, r.center().y());
    p.drawLine(c + QPointF(-3, -3), c + QPointF(3, 3));
    p.drawLine(c + QPointF(-3, 3), c + QPointF(3, -3));
}

} // namespace

EmotionView::EmotionView(double pageWidth, QWidget *parent)
    : QWidget(parent), m_pageWidth(pageWidth)
{
    // Before anything asks for this grid's interface (and Qt keeps the
    // first one it made).
    EmotionViewAccessible::install();
    // Made here, not among the initialisers: adding a child sends this widget
    // an event, and event() reads members that must be initialised by then.
    m_delTimer = new QTimer(this);
    // m_images follows the face list's order, so index base + slot in paintEvent finds a cell's
    // image; it is built once here, and layoutPages does not rebuild it.
    const QList<QVariantMap> &all = ZantoFaceUtil::sharedFaceUtil()->getFaceIconList();
    for (const QVariantMap &item : all)
        m_images.append(ZantoEmojiTextAttachment::emojiImage(item.value(u"faceIcon"_s).toString()));
    m_deleteImage = ZantoPlatform::BundleImage::named(u"icon_delete_emoji"_s);
    // Sets every layout field and the fixed size before the widget is ever shown.
    layoutPages(pageWidth);
    setAttribute(Qt::WA_TranslucentBackground);
    // Tab reaches the grid; a tap leaves the focus in the text view.
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(u"表情"_s);
    // The interval last started tells which stage ticked: the 600 ms single shot begins the
    // repeat, 150 ms deletes once and counts, and anything else (the 250 ms stage) deletes twice
    // per tick.
    connect(m_delTimer, &QTimer::timeout, this, [this] {
        if (m_deleteInterval == FirstRepeatMs)
            longPressDeleteContent();
        else if (m_deleteInterval == RepeatMs)
            deleteContent();
        else
            deleteContent2();
    });
}

EmotionView::~EmotionView() = default;

void EmotionView::setPageWidth(double pageWidth)
{
    // A non-positive width would break the column arithmetic, and an unchanged width keeps the
    // current pages.
    if (pageWidth <= 0 || qFuzzyCompare(pageWidth, m_pageWidth))
        return;
    layoutPages(pageWidth);
    update();
}

void EmotionView::layoutPages(double pageWidth)
{
    m_pageWidth = pageWidth;
    // Worked for 375: (375 − 15) / 39 ≈ 9.2, so 9 columns; the margins are (375 − 9·24) / 10 =
    // 15.9 and each column step is 39.9.
    m_numPerLine = std::max(1, int(std::lround((pageWidth - 15) / 39)));
    m_offsetLeft = (pageWidth - EmojiSize * m_numPerLine) / (m_numPerLine + 1);
    m_emotionWidth = m_offsetLeft + EmojiSize;
    const QList<QVariantMap> &all = ZantoFaceUtil::sharedFaceUtil()->getFaceIconList();
    // A page holds perPage faces plus its delete key: 3·9 − 1 = 26 faces at nine columns, so a
    // full page fills all 27 cells, and the last page takes the remainder.
    const int per = perPage();
    m_items.clear();
    for (qsizetype i = 0; i < all.size(); i += per)
        m_items.append(all.mid(i, per));
    // The width is one page width per page (four pages at 375 give 1500) and the height is three
    // rows; an empty face list gives width 0.
    setFixedSize(int(std::ceil(pageWidth * pageNumber())), int(3 * RowHeight));
}

int EmotionView::emojiOnPage(int page) const
{
    // Out-of-range pages count as empty, so callers may pass unchecked page numbers.
    return page >= 0 && page < m_items.size() ? int(m_items.at(page).size()) : 0;
}

QRectF EmotionView::cellRect(int page, int index) const
{
    // The delete key's slot equals the page's emoji count, so on a short page it sits right after
    // the last emoji; on a full page, slot 26 lands at column 8, row 2.
    const int column = index % m_numPerLine;
    const int row = (index / m_numPerLine) % 3;
    return QRectF(m_offsetLeft + column * m_emotionWidth + m_pageWidth * page, RowHeight * row + TopInset, EmojiSize,
                  EmojiSize);
}

void EmotionView::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF exposed = event->rect();
    // base counts the faces on earlier pages, turning a page slot into an index into m_images.
    int base = 0;
    for (int page = 0; page < pageNumber(); ++page) {
        const int count = emojiOnPage(page);
        // Inclusive bound: slot == count is the delete key.
        for (int i = 0; i <= count; ++i) {
            const QRectF cell = cellRect(page, i);
            // Only cells touching the exposed rectangle are painted.
            if (!exposed.intersects(cell))
                continue;
            if (i < count)
                p.drawImage(cell, m_images.value(base + i));
            else if (!m_deleteImage.isNull())
                p.drawImage(cell, m_deleteImage);
            else
                drawDeleteKey(p, cell);
        }
        base += count;
    }
    if (hasFocus()) {
        // -1 when the key page or slot lies outside the grid; then no ring is drawn.
        const int item = currentItem();
        if (item >= 0) {
            const auto [page, slot] = pageAndSlot(item);
            // The ring the controls show around the keyboard's place.
            p.save();
            p.setPen(QPen(QColor(0x20, 0x7a, 0xf0), 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(cellRect(page, slot).adjusted(-5, -5, 5, 5), 6, 6);
            p.restore();
        }
    }
    if (m_magnifierShown && !m_selectImage.isEmpty()) {
        // The emoji under the finger, raised above it.
        const QRectF bubble = m_magnifierRect.adjusted(-8, -20, 8, -4);
        p.setPen(QColor(0xdd, 0xdd, 0xdd));
        p.setBrush(Qt::white);
        p.drawRoundedRect(bubble, 6, 6);
        p.drawImage(bubble.adjusted(6, 6, -6, -6), ZantoEmojiTextAttachment::emojiImage(m_selectImage));
    }
}

void EmotionView::faceTouch(const QPointF &point)
{
    // At pageWidth 375, x = 400 gives page 1 and column int((400 − 375 − 15.9) / 39.9) = 0;
    // clamping sends touches in margins to the nearest page and column.
    const int page = std::clamp(int(point.x() / m_pageWidth), 0, std::max(0, pageNumber() - 1));
    const int column =
        std::clamp(int((point.x() - m_pageWidth * page - m_offsetLeft) / m_emotionWidth), 0, m_numPerLine - 1);
    const int row = std::clamp(int((point.y() - m_offsetLeft) / RowHeight), 0, 3);
    const int index = column + row * m_numPerLine;
    // Any slot at or past the emoji count (the delete key or an empty cell after it) clears the
    // selection and acts as delete: one deletion now, then the 600 ms single shot that starts the
    // repeat.
    if (index >= emojiOnPage(page)) {
        m_selectName.clear();
        m_selectImage.clear();
        if (m_textView) {
            deleteBackward();
            startDeleteTimer(FirstRepeatMs, true);
        }
        return;
    }
    const QVariantMap &item = m_items.at(page).at(index);
    m_selectName = item.value(u"faceName"_s).toString();
    m_selectImage = item.value(u"faceIcon"_s).toString();
    // The magnifier's source rect is the touched cell, raised 10 points.
    m_magnifierRect = QRectF(m_emotionWidth * column + m_pageWidth * page + m_offsetLeft, RowHeight * row - 10 + TopInset,
                             EmojiSize, EmojiSize);
    update();
}

void EmotionView::touchBegan(const QPointF &point)
{
    m_pressed = true;
    faceTouch(point);
    // Paging is held off so that a finger sliding across faces does not turn the page.
    if (m_scrollView)
        m_scrollView->setScrollEnabled(false);
}

void EmotionView::touchMoved(const QPointF &point)
{
    // With no face selected, as after a press that began on the delete key, a move only hides the
    // magnifier and selects nothing.
    if (!m_selectName.isEmpty()) {
        m_magnifierShown = true;
        faceTouch(point);
    } else {
        m_magnifierShown = false;
    }
    update();
}

void EmotionView::touchEnded()
{
    m_pressed = false;
    m_magnifierShown = false;
    if (m_scrollView)
        m_scrollView->setScrollEnabled(true);
    // Insertion happens here, on release, with the face the finger last rested on; m_selectName is
    // not cleared afterwards.
    if (m_block && !m_selectName.isEmpty())
        m_block(m_selectName, m_selectImage);
    stopDeleteTimer();
    update();
}

void EmotionView::touchCancelled()
{
    m_pressed = false;
    m_magnifierShown = false;
    if (m_scrollView)
        m_scrollView->setScrollEnabled(true);
    stopDeleteTimer();
    update();
}

void EmotionView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    touchBegan(event->position());
    // Unlike touchBegan alone, a mouse press shows the magnifier at once when it lands on a face.
    m_magnifierShown = !m_selectName.isEmpty();
    update();
}

void EmotionView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_pressed)
        touchMoved(event->position());
}

void EmotionView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_pressed)
        touchEnded();
}

bool EmotionView::event(QEvent *event)
{
    // A lost grab or a hidden keyboard must not leave the delete key running.
    if (m_pressed
        && (event->type() == QEvent::UngrabMouse || event->type() == QEvent::Hide
            || event->type() == QEvent::WindowDeactivate || event->type() == QEvent::TouchCancel))
        touchCancelled();
    return QWidget::event(event);
}

void EmotionView::deleteBackward()
{
    if (m_textView)
        m_textView->deleteBackward();
}

void EmotionView::startDeleteTimer(int intervalMs, bool singleShot)
{
    m_deleteInterval = intervalMs;
    // The interval is recorded even in manual mode, so deleteInterval() still reports the stage.
    if (m_manualTiming)
        return;
    m_delTimer->setSingleShot(singleShot);
    m_delTimer->start(intervalMs);
}

void EmotionView::stopDeleteTimer()
{
    m_delTimer->stop();
    // Resetting the stage and the count makes the next hold start again at the 600 ms delay.
    m_deleteInterval = 0;
    m_delTimeCount = 0;
}

void EmotionView::longPressDeleteContent()
{
    // The single shot has fired; the same timer restarts as a repeating 150 ms one.
    m_delTimer->stop();
    startDeleteTimer(RepeatMs, false);
}

void EmotionView::deleteContent()
{
    // m_delTimeCount adds each 150 ms tick in seconds; once it reaches 2.1 (about fourteen ticks),
    // the timer switches to 250 ms ticks that delete two characters each.
    m_delTimeCount += 0.15;
    deleteBackward();
    if (m_delTimeCount >= 2.1) {
        m_delTimer->stop();
        startDeleteTimer(FastRepeatMs, false);
    }
}

void EmotionView::deleteContent2()
{
    deleteBackward();
    deleteBackward();
}

// --- keys and screen readers ------------------------------------------------

int EmotionView::itemCount() const
{
    // Each page adds its emojis plus one delete key: 100 faces at nine columns give 27 + 27 + 27 +
    // 23 = 104 items.
    int count = 0;
    for (int page = 0; page < pageNumber(); ++page)
        count += emojiOnPage(page) + 1;
    return count;
}

std::pair<int, int> EmotionView::pageAndSlot(int item) const
{
    if (item < 0)
        return {-1, -1};
    // Walks the pages, subtracting each page's cell count; with 27 cells on page 0, item 30 is
    // page 1, slot 3.
    for (int page = 0; page < pageNumber(); ++page) {
        const int cells = emojiOnPage(page) + 1;
        if (item < cells)
            return {page, item};
        item -= cells;
    }
    return {-1, -1};
}

int EmotionView::itemAt(int page, int slot) const
{
    // slot may equal the emoji count, which is the delete key; anything outside the grid gives -1.
    if (page < 0 || page >= pageNumber() || slot < 0 || slot > emojiOnPage(page))
        return -1;
    int item = slot;
    for (int p = 0; p < page; ++p)
        item += emojiOnPage(p) + 1;
    return item;
}

QString EmotionView::itemName(int item) const
{
    const auto [page, slot] = pageAndSlot(item);
    if (page < 0)
        return QString();
    if (slot == emojiOnPage(page))
        return u"删除"_s;
    QString name = m_items.at(page).at(slot).value(u"faceName"_s).toString();
    // Only a name wrapped in both brackets is trimmed; any other name is returned as it is.
    if (name.startsWith(u'[') && name.endsWith(u']'))
        name = name.mid(1, name.size() - 2);
    return name;
}

int EmotionView::shownPage() const
{
    // The paging scroll view's page is clamped to the grid; without such a view, the key page is
    // returned.
    if (auto *paging = qobject_cast<ZantoPlatform::PagingScrollView *>(m_scrollView.data()))
        return std::clamp(paging->currentPage(), 0, std::max(0, pageNumber() - 1));
    return m_keyPage;
}

void EmotionView::pressItem(int item)
{
    const auto [page, slot] = pageAndSlot(item);
    if (page < 0)
        return;
    // The delete key deletes once here, with no repeat timer.
    if (slot == emojiOnPage(page)) {
        deleteBackward();
        return;
    }
    const QVariantMap &face = m_items.at(page).at(slot);
    if (m_block)
        m_block(face.value(u"faceName"_s).toString(), face.value(u"faceIcon"_s).toString());
}

void EmotionView::setCurrent(int page, int slot)
{
    // Clamping makes PageUp on the first page, PageDown on the last, and a slot past a shorter
    // page's end all land on valid cells.
    page = std::clamp(page, 0, std::max(0, pageNumber() - 1));
    slot = std::clamp(slot, 0, emojiOnPage(page));
    // Compared before m_keyPage changes, so the scroll view moves only when the new page is not
    // the one on screen, and it jumps there without animation.
    const bool turned = page != shownPage();
    m_keyPage = page;
    m_keySlot = slot;
    if (turned) {
        if (auto *paging = qobject_cast<ZantoPlatform::PagingScrollView *>(m_scrollView.data()))
            paging->scrollToPage(page, false);
    }
    update();
    // Screen readers hear the new current item as the focused child, numbered as itemAt numbers
    // it.
    if (hasFocus() && QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::Focus);
        event.setChild(currentItem());
        QAccessible::updateAccessibility(&event);
    }
}

void EmotionView::keyPressEvent(QKeyEvent *event)
{
    // The keypad flag is dropped so that keypad arrows and Enter work; any other modifier passes
    // the key on to QWidget's handling.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (mods != Qt::NoModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    const int n = m_numPerLine;
    const int last = emojiOnPage(m_keyPage); // the delete key's slot
    switch (event->key()) {
    case Qt::Key_Left:
        // At slot 0, Left moves to the previous page's delete key; Right from a delete key moves
        // to the next page's first emoji.
        if (m_keySlot > 0)
            setCurrent(m_keyPage, m_keySlot - 1);
        else if (m_keyPage > 0)
            setCurrent(m_keyPage - 1, emojiOnPage(m_keyPage - 1));
        break;
    case Qt::Key_Right:
        if (m_keySlot < last)
            setCurrent(m_keyPage, m_keySlot + 1);
        else if (m_keyPage + 1 < pageNumber())
            setCurrent(m_keyPage + 1, 0);
        break;
    case Qt::Key_Up:
        // Up and Down stay on the page; Up from the top row does nothing.
        if (m_keySlot >= n)
            setCurrent(m_keyPage, m_keySlot - n);
        break;
    case Qt::Key_Down:
        // A short last page: down from above its end lands on the delete key.
        if (m_keySlot + n <= last)
            setCurrent(m_keyPage, m_keySlot + n);
        else if (m_keySlot / n < last / n)
            setCurrent(m_keyPage, last);
        break;
    case Qt::Key_PageUp:
        setCurrent(m_keyPage - 1, m_keySlot);
        break;
    case Qt::Key_PageDown:
        setCurrent(m_keyPage + 1, m_keySlot);
        break;
    case Qt::Key_Home:
        setCurrent(m_keyPage, 0);
        break;
    case Qt::Key_End:
        setCurrent(m_keyPage, last);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // A held key repeats only the delete key, as a held finger does.
        if (!event->isAutoRepeat() || m_keySlot == last)
            pressItem(currentItem());
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void EmotionView::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // Where the user paged with the finger, the keys start.
    const int page = shownPage();
    // Coming back to the page the keys left keeps the old slot; any other page starts at its first
    // emoji.
    setCurrent(page, page == m_keyPage ? m_keySlot : 0);
}

void EmotionView::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    // Repaints so that the focus ring, drawn only while focused, disappears.
    update();
}
