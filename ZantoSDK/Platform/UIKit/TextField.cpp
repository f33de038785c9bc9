/*
 * Wraps QLineEdit so that each user edit is checked before it counts. textEdited is diffed against
 * the last accepted text into a TextEditRange and handed to the hook. A refusal writes back the
 * accepted text, caret and selection. Text set by code is adopted in the textChanged handler.
 * Caret and selection are recorded only while the shown text equals the accepted text, and
 * m_restoring keeps every handler out while the field rewrites itself.
 */
#include "Platform/UIKit/TextField.h"

#include "Platform/UIKit/Font.h"
#include "Platform/UIKit/KeyboardObserver.h"

#include <QtGui/QAction>
#include <QtGui/QPainter>

namespace ZantoPlatform {

namespace {
// Draws on a 28x28 pixel image at device pixel ratio 2, which is 14x14 logical units: a grey disc
// with a white cross.
QIcon defaultClearIcon()
{
    QImage img(28, 28, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(2.0);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xc7, 0xc7, 0xcc));
    p.drawEllipse(QRectF(0, 0, 14, 14));
    p.setPen(QPen(Qt::white, 1.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(4.5, 4.5), QPointF(9.5, 9.5));
    p.drawLine(QPointF(9.5, 4.5), QPointF(4.5, 9.5));
    p.end();
    return QIcon(QPixmap::fromImage(img));
}
} // namespace

TextField::TextField(QWidget *parent)
    : QLineEdit(parent)
{
    setFont(systemFont(17));
    setFrame(false);
    // Keyboard notifications follow the focus of text inputs.
    KeyboardObserver::shared();
    connect(this, &QLineEdit::textEdited, this, &TextField::onEdited);
    // Text set by code becomes the new accepted state.
    // (textEdited comes first for user edits, so by now they are settled.)
    connect(this, &QLineEdit::textChanged, this, [this](const QString &) {
        const QString current = this->text();
        if (!m_restoring && current != m_accepted) {
            m_accepted = current;
            m_acceptedCursor = cursorPosition();
        }
        updateClearButton();
    });
    connect(this, &QLineEdit::cursorPositionChanged, this, [this](int, int pos) {
        // The caret is recorded only while the shown text is the accepted one, so a caret inside a
        // not yet settled edit is never saved as the position to restore.
        if (!m_restoring && text() == m_accepted) {
            m_acceptedCursor = pos;
            m_acceptedSelStart = selectionStart();
            m_acceptedSelLength = int(selectedText().size());
        }
    });
    connect(this, &QLineEdit::selectionChanged, this, [this] {
        if (!m_restoring && text() == m_accepted) {
            m_acceptedSelStart = selectionStart();
            m_acceptedSelLength = int(selectedText().size());
        }
    });
}

void TextField::setShouldChangeCharacters(ShouldChange hook)
{
    m_hook = std::move(hook);
    // Resets the baseline to what is shown now, so the first edit under the new hook is diffed
    // against the current text.
    m_accepted = text();
    m_acceptedCursor = cursorPosition();
}

void TextField::onEdited(const QString &text)
{
    if (m_restoring)
        return;
    // Edits at the caret end at the new caret: that pins where a run of
    // equal characters changed.
    const int delta = int(text.size()) - int(m_accepted.size());
    // Example: with accepted text "aa", typing "a" at position 0 gives "aaa" with the caret at 1.
    // Delta is 1, so limit is 0 and the edit is start 0, length 0, replacement "a". For a deletion
    // delta is negative, so the limit is the caret itself.
    const int limit = std::max(0, cursorPosition() - std::max(0, delta));
    const TextEditRange edit = TextEditRange::between(m_accepted, text, limit);
    if (m_hook && !m_hook(edit)) {
        // setText moves the caret to the end and emits cursorPositionChanged. Without m_restoring,
        // that end position and the cleared selection would overwrite the recorded ones before
        // they are used below.
        m_restoring = true;
        setText(m_accepted);
        // A recorded selection takes precedence. Otherwise the caret is clamped to the length of
        // the restored text.
        if (m_acceptedSelStart >= 0 && m_acceptedSelLength > 0)
            setSelection(m_acceptedSelStart, m_acceptedSelLength);
        else
            setCursorPosition(std::min(m_acceptedCursor, int(m_accepted.size())));
        m_restoring = false;
        return;
    }
    m_accepted = text;
    m_acceptedCursor = cursorPosition();
    // The selection is forgotten after an accepted edit. A later selectionChanged records a new
    // one.
    m_acceptedSelStart = -1;
    m_acceptedSelLength = 0;
    updateClearButton();
    Q_EMIT editingChanged(text);
}

TextField::ClearButtonMode TextField::clearButtonMode() const
{
    return m_clearMode;
}

void TextField::setClearButtonMode(ClearButtonMode mode)
{
    m_clearMode = mode;
    // The action is created once, on the first mode other than Never. Later mode changes only
    // alter its visibility through updateClearButton().
    if (!m_clearAction && mode != ClearButtonMode::Never) {
        m_clearAction = addAction(defaultClearIcon(), QLineEdit::TrailingPosition);
        m_clearAction->setObjectName(QStringLiteral("clearButton"));
        // Its button is named by the action's text for a screen reader.
        m_clearAction->setText(QStringLiteral("清除"));
        connect(m_clearAction, &QAction::triggered, this, [this] {
            // m_restoring makes onEdited and the change handlers ignore this clear, so the hook is
            // bypassed. The accepted state is then emptied by hand and the clear is reported as an
            // edit.
            m_restoring = true;
            clear();
            m_restoring = false;
            m_accepted.clear();
            m_acceptedCursor = 0;
            updateClearButton();
            Q_EMIT editingChanged(QString());
        });
    }
    updateClearButton();
}

void TextField::setClearButtonImage(const QImage &image)
{
    // An image with no button yet creates one: Never becomes WhileEditing, while any other mode is
    // kept.
    if (!m_clearAction)
        setClearButtonMode(m_clearMode == ClearButtonMode::Never ? ClearButtonMode::WhileEditing : m_clearMode);
    m_clearAction->setIcon(image.isNull() ? defaultClearIcon() : QIcon(QPixmap::fromImage(image)));
}

QAction *TextField::clearButtonAction() const
{
    return m_clearAction;
}

void TextField::setTextColor(const QColor &color)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Text, color);
    setPalette(pal);
}

void TextField::updateClearButton()
{
    if (!m_clearAction)
        return;
    const bool editing = hasFocus();
    bool visible = false;
    switch (m_clearMode) {
    case ClearButtonMode::Never:
        break;
    case ClearButtonMode::WhileEditing:
        visible = editing;
        break;
    case ClearButtonMode::UnlessEditing:
        visible = !editing;
        break;
    case ClearButtonMode::Always:
        visible = true;
        break;
    }
    // In every mode the button stays hidden while the text is empty.
    m_clearAction->setVisible(visible && !text().isEmpty());
}

void TextField::focusInEvent(QFocusEvent *event)
{
    // The base handler runs first, so hasFocus() already reflects the new focus when the button is
    // updated.
    QLineEdit::focusInEvent(event);
    updateClearButton();
    Q_EMIT editingDidBegin();
}

void TextField::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    updateClearButton();
    Q_EMIT editingDidEnd();
}

} // namespace ZantoPlatform
