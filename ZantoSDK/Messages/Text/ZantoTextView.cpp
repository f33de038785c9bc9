/*
 * A composing editor built on TextView. Text goes in and out through ZantoEmojiTextAttachment, so
 * emoji show as images on screen but appear as names in plainText, copies and drags. A mention is
 * a token made of TokenMark, "@", the name and TokenMark. m_atUserDict maps each token's text to a
 * user id, m_atUserList holds one id per mention added, and adjustAtNames prunes both against the
 * tokens still in the text. Pastes and line-height changes detach the change filter kept in
 * m_changeHook and then restore it. showWholeLines sets the scroll position and the root frame's
 * bottom margin after caret moves and resizes.
 */
#include "Messages/Text/ZantoTextView.h"

#include "Messages/Text/ZantoEmojiTextAttachment.h"
#include "Core/ZantoDisplayText.h"
#include "Core/ZantoStringUtil.h"

#include <QtCore/QMimeData>
#include <QtCore/QRegularExpression>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QClipboard>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QTextBlock>
#include <QtGui/QTextFrame>
#include <QtGui/QTextLayout>
#include <QtWidgets/QScrollBar>

using namespace Qt::Literals::StringLiterals;

namespace {

// The lazy ".*?" makes two adjacent tokens match separately; captured(0) includes both marks, the
// same form getAtFullName builds for dictionary keys.
const QRegularExpression &tokenPattern()
{
    static const QRegularExpression pattern(QString(ZantoTextView::TokenMark) + u"@(.*?)"_s
                                                + QString(ZantoTextView::TokenMark),
                                            QRegularExpression::CaseInsensitiveOption
                                                | QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

} // namespace

ZantoTextView::ZantoTextView(QWidget *parent)
    : TextView(parent), m_placeholderColor(QColor(0xcd, 0xcd, 0xcd))
{
    // Pushes the default grey into the palette so the placeholder uses it from the start.
    setPlaceholderColor(m_placeholderColor);
    // After the edit's own scroll to the caret (which may cut a line at the
    // top), once the layout has settled.
    connect(this, &QTextEdit::cursorPositionChanged, this, [this] {
        // Each caret move posts its own call; the call runs on a later event-loop pass.
        QMetaObject::invokeMethod(this, &ZantoTextView::showWholeLines, Qt::QueuedConnection);
    });
}

// extra is the bottom margin an earlier call added beyond documentMargin; subtracting it gives the
// real text height. Only text taller than the viewport looks for a target line: caret coordinates
// are moved into document space by adding the scroll value, and the search takes the first line
// whose top is at least caretBottom - view. Example: view 100 and caret bottom 230 accept lines
// from top 130, so a line at 140 becomes the target and the bar scrolls to 140.
void ZantoTextView::showWholeLines()
{
    QScrollBar *bar = verticalScrollBar();
    QTextFrame *root = document()->rootFrame();
    QTextFrameFormat frame = root->frameFormat();
    const double margin = document()->documentMargin();
    const double extra = frame.bottomMargin() - margin;
    const double view = viewport()->height();
    const double textHeight = document()->size().height() - extra;
    double target = -1;
    if (textHeight > view) {
        const QRect caret = cursorRect();
        const double caretTop = caret.top() + bar->value();
        const double caretBottom = caret.top() + caret.height() + bar->value();
        // The first line from which the caret's line still fits in whole.
        QAbstractTextDocumentLayout *layout = document()->documentLayout();
        for (QTextBlock block = document()->begin(); block.isValid() && target < 0; block = block.next()) {
            const QRectF blockRect = layout->blockBoundingRect(block);
            const QTextLayout *lines = block.layout();
            for (int i = 0; lines && i < lines->lineCount(); ++i) {
                const double top = blockRect.top() + lines->lineAt(i).y();
                if (top > caretTop + 0.5)
                    break;
                if (top + 0.5 >= caretBottom - view) {
                    target = top;
                    break;
                }
            }
        }
    }
    // The last lines shown whole may leave a gap under them: room for it
    // below the text, only while the field scrolls.
    const double wanted = target >= 0 ? std::max(0.0, std::ceil(target + view - textHeight)) : 0;
    // The 1 + offset keeps qFuzzyCompare usable when both values are 0; the frame format is
    // rewritten only when the margin changes.
    if (!qFuzzyCompare(1 + extra, 1 + wanted)) {
        frame.setBottomMargin(margin + wanted);
        root->setFrameFormat(frame);
    }
    if (target >= 0)
        bar->setValue(int(std::ceil(target - 0.5)));
}

// Lays out a clone so the visible document keeps its width, and leaves out the margin
// showWholeLines added.
double ZantoTextView::textHeightForWidth(double width) const
{
    const double extra = document()->rootFrame()->frameFormat().bottomMargin() - document()->documentMargin();
    std::unique_ptr<QTextDocument> doc(document()->clone());
    doc->setTextWidth(width);
    return doc->size().height() - extra;
}

ZantoTextView::~ZantoTextView() = default;

void ZantoTextView::setPlaceholder(const QString &placeholder)
{
    // Read before the placeholder changes, so the check below can see whether the accessible name
    // still equals the old placeholder.
    const QString before = placeholderText();
    setPlaceholderText(placeholder);
    // Named by what it asks for, unless the screen named it otherwise.
    if (accessibleName().isEmpty() || accessibleName() == before)
        setAccessibleName(placeholder);
}

void ZantoTextView::setPlaceholderColor(const QColor &color)
{
    // An invalid colour falls back to the default grey.
    m_placeholderColor = color.isValid() ? color : QColor(0xcd, 0xcd, 0xcd);
    QPalette pal = palette();
    pal.setColor(QPalette::PlaceholderText, m_placeholderColor);
    setPalette(pal);
}

QString ZantoTextView::plainText() const
{
    return ZantoEmojiTextAttachment::plainString(document());
}

QString ZantoTextView::finalText() const
{
    QString text = plainText();
    // Dropping every mark turns each token into plain "@name".
    if (m_isNeedAt)
        text.remove(TokenMark);
    return text;
}

void ZantoTextView::setTextWithEmoji(const QString &text)
{
    QTextCursor c(document());
    c.select(QTextCursor::Document);
    c.removeSelectedText();
    // Starts from an empty document; the caret ends after the inserted text.
    ZantoEmojiTextAttachment::insertTextWithEmoji(c, text);
    setTextCursor(c);
    if (m_fixedLineHeight)
        applyLineHeight();
}

void ZantoTextView::insertEmoji(const QString &emojiName, const QString &faceImage)
{
    const Range selected = selectedRange();
    QTextCursor c(document());
    // The cursor has no selection, so the selected text stays; the selection then moves one
    // position right, past the image.
    c.setPosition(selected.start);
    ZantoEmojiTextAttachment::insertEmoji(c, emojiName, faceImage);
    setSelectedRange(Range{selected.start + 1, selected.length});
}

QString ZantoTextView::getAtFullName(const QString &name)
{
    QString clean = ZantoDisplayText::name(name);
    clean.remove(TokenMark); // a mark inside a name would split its token
    return QString(TokenMark) + u'@' + clean + QString(TokenMark);
}

// Replaces the editor's selection; an image format under the caret is dropped so the text is not
// formatted as an image.
void ZantoTextView::insertAtSelection(const QString &text)
{
    QTextCursor c = textCursor();
    QTextCharFormat fmt = c.charFormat();
    if (fmt.isImageFormat())
        fmt = QTextCharFormat();
    c.insertText(text, fmt);
    setTextCursor(c);
}

bool ZantoTextView::addAtName(const QString &name, const QString &value)
{
    // Stale mentions are pruned first so they do not count toward the limit.
    adjustAtNames();
    if (!m_isNeedAt || m_atUserList.size() >= m_maxAtNum)
        return false;
    // The id is listed on every call, but a token already in the dictionary gets no new text, so
    // adding the same name twice counts two mentions and shows one token.
    m_atUserList.append(value);
    const QString token = getAtFullName(name);
    if (!m_atUserDict.contains(token)) {
        m_atUserDict.insert(token, value);
        insertAtSelection(token + u' ');
    }
    return true;
}

bool ZantoTextView::addAtNames(const std::optional<QList<QVariantMap>> &users)
{
    if (!m_isNeedAt)
        return false;
    QString text;
    if (users) {
        // All or nothing: with a limit of 10, 8 listed ids and three users, 11 > 10 refuses them
        // all and inserts nothing.
        if (users->size() + m_atUserList.size() > m_maxAtNum)
            return false;
        for (const QVariantMap &user : *users) {
            const QString userId = user.value(u"userId"_s).toString();
            const QString token = getAtFullName(user.value(u"realName"_s).toString());
            m_atUserList.append(userId);
            // Unlike addAtName, there is no pruning first, and every user's token is inserted with
            // its entry overwritten even when already present.
            m_atUserDict.insert(token, userId);
            text += token + u' ';
        }
    } else {
        text = u"@"_s;
    }
    setFocus();
    insertAtSelection(text);
    return true;
}

void ZantoTextView::adjustAtNames()
{
    adjustAtNames(std::nullopt);
}

void ZantoTextView::adjustAtNames(const std::optional<QStringList> &userIds)
{
    // With the list empty nothing is pruned, whatever the dictionary holds.
    if (!m_isNeedAt || m_atUserList.isEmpty())
        return;
    const QStringList present = searchAtList(text());
    // Keys are copied first because removeAtName edits the dictionary during the loop.
    const QStringList keys = m_atUserDict.keys();
    for (const QString &key : keys) {
        if (!present.contains(key) || (userIds && !userIds->contains(m_atUserDict.value(key))))
            removeAtName(key, true);
    }
}

QStringList ZantoTextView::searchAtList(const QString &text)
{
    QStringList out;
    auto it = tokenPattern().globalMatch(text);
    while (it.hasNext())
        out.append(it.next().captured(0));
    return out;
}

bool ZantoTextView::removeAtName(const QString &token, bool allSameValue)
{
    // Always true; a missing token or an empty list changes nothing.
    if (m_atUserList.isEmpty() || !m_atUserDict.contains(token))
        return true;
    const QString userId = m_atUserDict.value(token);
    if (allSameValue) {
        m_atUserDict.remove(token);
        m_atUserList.removeAll(userId);
    } else {
        // One mention at a time: a list [u1, u1] becomes [u1] with the key kept, and the next call
        // empties the list and removes the key.
        m_atUserList.removeOne(userId);
        if (!m_atUserList.contains(userId))
            m_atUserDict.remove(token);
    }
    return true;
}

void ZantoTextView::removeAllAtNames()
{
    m_atUserDict.clear();
    m_atUserList.clear();
}

void ZantoTextView::restoreAtNames(const QMap<QString, QString> &atUserDict, const QStringList &atUserList)
{
    // The view's text must already be set: after the lists are rebuilt, adjustAtNames prunes them
    // against it.
    removeAllAtNames();
    if (!m_isNeedAt)
        return;
    const QStringList values = atUserDict.values();
    for (const QString &userId : atUserList) {
        // Listed ids survive only when some token maps to them, and no more than m_maxAtNum of
        // them.
        if (values.contains(userId) && m_atUserList.size() < m_maxAtNum)
            m_atUserList.append(userId);
    }
    // Dictionary entries survive only when their id survived in the list.
    for (auto it = atUserDict.cbegin(); it != atUserDict.cend(); ++it) {
        if (m_atUserList.contains(it.value()))
            m_atUserDict.insert(it.key(), it.value());
    }
    adjustAtNames();
}

void ZantoTextView::replaceRange(int start, int length, const QString &text)
{
    QTextCursor c(document());
    // Both ends are clamped to [0, characterCount - 1]: start 5 with length 100 in a 20-character
    // text replaces [5, 20), and a negative start becomes 0.
    const int end = int(document()->characterCount()) - 1;
    c.setPosition(std::clamp(start, 0, end));
    c.setPosition(std::clamp(start + length, 0, end), QTextCursor::KeepAnchor);
    c.insertText(text);
    setTextCursor(c);
}

QString ZantoTextView::selectionPlainText() const
{
    const QTextCursor c = textCursor();
    QString text = ZantoEmojiTextAttachment::plainString(document(), c.selectionStart(), c.selectionEnd());
    if (m_isNeedAt)
        text.remove(TokenMark);
    return text;
}

QMimeData *ZantoTextView::createMimeDataFromSelection() const
{
    auto *data = new QMimeData; // handed to the clipboard or the drag
    // Only text is handed over, so emoji leave as their names and formatting is dropped.
    data->setText(selectionPlainText());
    return data;
}

void ZantoTextView::insertFromMimeData(const QMimeData *source)
{
    // Drops and pastes share pasteText, with its limit and name-to-image conversion; non-text data
    // is ignored.
    if (source && source->hasText())
        pasteText(source->text());
}

void ZantoTextView::pasteText(const QString &pasted)
{
    // A null argument means the clipboard; an empty but non-null string pastes nothing.
    QString text = pasted.isNull() ? QGuiApplication::clipboard()->text() : pasted;
    if (text.isEmpty())
        return;
    if (m_maxPasteNum > 0) {
        // Room left under the limit: a limit of 500 with 480 characters present leaves 20, and the
        // paste is cut to that.
        const qint64 room = qint64(m_maxPasteNum) - qint64(this->text().size());
        if (room <= 0)
            return;
        text = ZantoStringUtil::cutString(text, room);
    }
    // A paste is the edit menu's own insertion: it does not pass the filter.
    auto hook = m_changeHook;
    TextView::setShouldChangeText(nullptr);
    QTextCursor c = textCursor();
    ZantoEmojiTextAttachment::insertTextWithEmoji(c, text);
    setTextCursor(c);
    if (m_fixedLineHeight)
        applyLineHeight();
    TextView::setShouldChangeText(hook);
}

void ZantoTextView::setShouldChangeText(ShouldChange hook)
{
    // Kept here so pasteText and applyLineHeight can restore the filter after detaching it.
    m_changeHook = hook;
    TextView::setShouldChangeText(std::move(hook));
}

void ZantoTextView::contextMenuEvent(QContextMenuEvent *event)
{
    // A message row's menu is up: its items are the ones offered.
    if (m_overrideNextResponder) {
        // Ignoring the event passes it on to the parent widget.
        event->ignore();
        return;
    }
    TextView::contextMenuEvent(event);
}

void ZantoTextView::mousePressEvent(QMouseEvent *event)
{
    // Any click hands the edit actions back to this view.
    m_overrideNextResponder = nullptr;
    TextView::mousePressEvent(event);
}

void ZantoTextView::resizeEvent(QResizeEvent *event)
{
    TextView::resizeEvent(event);
    // The viewport's size changed, so the caret is brought into view and lines are snapped at once
    // instead of waiting for a caret move.
    ensureCursorVisible();
    showWholeLines();
}

void ZantoTextView::adjustLineHeight()
{
    // The flag makes later setTextWithEmoji and pasteText calls apply the height again.
    m_fixedLineHeight = true;
    applyLineHeight();
}

void ZantoTextView::applyLineHeight()
{
    // Example: a line spacing of 17 gives a fixed height of 27.
    const double lineHeight = QFontMetricsF(font()).lineSpacing() + 10;
    QTextCursor c(document());
    c.select(QTextCursor::Document);
    QTextBlockFormat block;
    block.setLineHeight(lineHeight, QTextBlockFormat::FixedHeight);
    // alignment() is that of the current paragraph; merging it spreads it to every block.
    block.setAlignment(alignment());
    auto hook = m_changeHook;
    TextView::setShouldChangeText(nullptr);
    c.mergeBlockFormat(block);
    TextView::setShouldChangeText(hook);
}
