/*
 * Wraps QTextEdit so that each user edit of the plain text passes a should-change hook before it
 * counts. ScopeGuard raises m_userScope around event(), viewportEvent(), insertFromMimeData() and
 * deleteBackward(), and onTextChanged treats a change as the user's only while that count is above
 * zero. Each accepted change is snapshotted as plain text and caret, plus a clone of the whole
 * document when a hook is set. A refused edit copies the replaced range back from that clone as
 * one edit block and clears the undo stacks.
 */
#include "Platform/UIKit/TextView.h"

#include "Platform/UIKit/Font.h"
#include "Platform/UIKit/KeyboardObserver.h"

#include <QtCore/QMimeData>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextDocumentFragment>
#include <QtGui/QTextFrame>

namespace ZantoPlatform {

namespace {
// Everything that happens inside the view's own event handling is the
// user's doing; changes made from anywhere else are code.
struct ScopeGuard
{
    // The count nests, because event() and viewportEvent() can run inside one another. Any value
    // above zero means the change comes from the view's own handling.
    explicit ScopeGuard(int &counter) : c(counter) { ++c; }
    ~ScopeGuard() { --c; }
    int &c;
};
} // namespace

TextView::TextView(QWidget *parent)
    : QTextEdit(parent)
{
    setFont(systemFont(17));
    setAcceptRichText(false);
    KeyboardObserver::shared();
    setFrameShape(QFrame::NoFrame);
    // The document margin is zeroed: horizontal room comes from the root frame's margins
    // (m_padding) and the inset from the viewport margins.
    document()->setDocumentMargin(0);
    applyFrameMargins();
    setViewportMargins(int(m_inset.left), int(m_inset.top), int(m_inset.right), int(m_inset.bottom));
    connect(this, &QTextEdit::textChanged, this, &TextView::onTextChanged);
    connect(this, &QTextEdit::cursorPositionChanged, this, [this] {
        if (!m_restoring && text() == m_acceptedText)
            m_acceptedCursor = textCursor().position();
    });
    snapshot();
}

TextView::~TextView() = default;

void TextView::setShouldChangeText(ShouldChange hook)
{
    m_hook = std::move(hook);
    snapshot();
}

void TextView::setShouldBeginEditing(ShouldBeginEditing hook)
{
    m_shouldBegin = std::move(hook);
}

QString TextView::text() const
{
    return toPlainText();
}

void TextView::setText(const QString &text)
{
    setPlainText(text);
    applyFrameMargins(); // clearing the document resets its root frame
}

void TextView::insertText(const QString &text)
{
    // Outside the view's event handling m_userScope is zero, so onTextChanged takes this change as
    // code and only snapshots it.
    textCursor().insertText(text);
}

void TextView::deleteBackward()
{
    ScopeGuard scope(m_userScope);
    QTextCursor c = textCursor();
    // With no selection, the character before the caret is selected and removed. At position 0
    // nothing can be selected, so nothing changes.
    if (!c.hasSelection())
        c.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor);
    if (c.hasSelection())
        c.removeSelectedText();
}

TextView::Range TextView::selectedRange() const
{
    const QTextCursor c = textCursor();
    return Range{c.selectionStart(), c.selectionEnd() - c.selectionStart()};
}

void TextView::setSelectedRange(const Range &range)
{
    QTextCursor c = textCursor();
    // characterCount() counts the final paragraph separator, so the last caret position is count -
    // 1. Example: for "abc", end is 3, and the range {2, 10} becomes 2..3.
    const int end = int(document()->characterCount()) - 1;
    const int start = std::clamp(range.start, 0, end);
    c.setPosition(start);
    c.setPosition(std::clamp(start + range.length, 0, end), QTextCursor::KeepAnchor);
    setTextCursor(c);
}

EdgeInsets TextView::textContainerInset() const
{
    return m_inset;
}

void TextView::setTextContainerInset(const EdgeInsets &insets)
{
    m_inset = insets;
    setViewportMargins(int(insets.left), int(insets.top), int(insets.right), int(insets.bottom));
}

double TextView::lineFragmentPadding() const
{
    return m_padding;
}

void TextView::setLineFragmentPadding(double padding)
{
    // A negative padding is clamped to 0.
    m_padding = std::max(0.0, padding);
    applyFrameMargins();
}

void TextView::applyFrameMargins()
{
    QTextFrame *root = document()->rootFrame();
    QTextFrameFormat fmt = root->frameFormat();
    fmt.setLeftMargin(m_padding);
    fmt.setRightMargin(m_padding);
    fmt.setTopMargin(0);
    fmt.setBottomMargin(0);
    root->setFrameFormat(fmt);
}

bool TextView::isEditable() const
{
    return !isReadOnly();
}

void TextView::setEditable(bool editable)
{
    setReadOnly(!editable);
}

void TextView::setTextColor(const QColor &color)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Text, color);
    setPalette(pal);
}

void TextView::snapshot()
{
    m_acceptedText = text();
    m_acceptedCursor = textCursor().position();
    // The clone is kept only when a hook can refuse an edit, because restoring formats and inline
    // images needs the old document. Without a hook the plain text is enough.
    if (m_hook)
        m_accepted.reset(document()->clone());
    else
        m_accepted.reset();
}

void TextView::onTextChanged()
{
    if (m_restoring)
        return;
    const QString current = text();
    // A change that leaves the plain text unchanged, such as a format-only change, is neither
    // snapshotted nor reported.
    if (current == m_acceptedText)
        return;
    // Code changes, and user changes with no hook, fall through to the snapshot.
    if (m_userScope > 0 && m_hook) {
        // An edit at the caret ends at the new caret: that settles where a
        // run of equal characters changed.
        const int delta = int(current.size()) - int(m_acceptedText.size());
        const int limit = std::max(0, textCursor().position() - std::max(0, delta));
        const TextEditRange edit = TextEditRange::between(m_acceptedText, current, limit);
        if (!m_hook(edit)) {
            m_restoring = true;
            // The live cursor selects the inserted replacement and the old cursor selects the
            // replaced range in the clone. The fragment puts the old characters back with their
            // formats. An empty old range means a pure insertion, which is simply removed.
            QTextCursor live(document());
            live.setPosition(edit.start);
            live.setPosition(edit.start + int(edit.replacement.size()), QTextCursor::KeepAnchor);
            QTextCursor old(m_accepted.get());
            old.setPosition(edit.start);
            old.setPosition(edit.start + edit.length, QTextCursor::KeepAnchor);
            live.beginEditBlock();
            if (old.hasSelection())
                live.insertFragment(old.selection());
            else
                live.removeSelectedText();
            live.endEditBlock();
            // The undo stacks would otherwise still hold the refused edit, and undoing it would
            // reapply it outside the hook.
            document()->clearUndoRedoStacks();
            QTextCursor caret = textCursor();
            // The saved caret is clamped to the restored document's last position.
            caret.setPosition(std::clamp(m_acceptedCursor, 0, int(document()->characterCount()) - 1));
            setTextCursor(caret);
            m_restoring = false;
            return;
        }
    }
    snapshot();
    Q_EMIT textDidChange();
}

bool TextView::event(QEvent *e)
{
    // Key presses, input method events and shortcuts such as undo and redo arrive here, so their
    // changes count as the user's.
    ScopeGuard scope(m_userScope);
    return QTextEdit::event(e);
}

bool TextView::viewportEvent(QEvent *e)
{
    // Mouse events on the viewport, drops among them, are also the user's doing.
    ScopeGuard scope(m_userScope);
    return QTextEdit::viewportEvent(e);
}

void TextView::insertFromMimeData(const QMimeData *source)
{
    // Paste and drop insert through this method.
    ScopeGuard scope(m_userScope);
    QTextEdit::insertFromMimeData(source);
}

void TextView::focusInEvent(QFocusEvent *event)
{
    // A refused focus is cleared and the base handler is skipped, so neither the caret nor
    // didBeginEditing appears.
    if (m_shouldBegin && !m_shouldBegin()) {
        clearFocus();
        return;
    }
    QTextEdit::focusInEvent(event);
    Q_EMIT didBeginEditing();
}

void TextView::focusOutEvent(QFocusEvent *event)
{
    QTextEdit::focusOutEvent(event);
    Q_EMIT didEndEditing();
}

} // namespace ZantoPlatform
