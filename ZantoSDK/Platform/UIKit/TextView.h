#pragma once

#include "Platform/UIKit/EdgeInsets.h"
#include "Platform/UIKit/TextEditRange.h"

#include <QtWidgets/QTextEdit>

#include <functional>
#include <memory>

namespace ZantoPlatform {

// A multi-line text view whose should-change hook sees every edit a user
// makes (typing, input method, paste, drop, cut, undo and redo, and
// deleteBackward()) with its range in the plain text; text set by code
// (setText, insertText) does not pass the hook. A refused edit restores the
// text, its formats (inline images included) and the caret, and clears the
// undo history. textDidChange reports accepted user edits and text set by
// code; didBeginEditing/didEndEditing follow the focus, and the
// should-begin hook can refuse the focus.
class TextView : public QTextEdit
{
    Q_OBJECT
public:
    using ShouldChange = std::function<bool(const TextEditRange &edit)>;
    using ShouldBeginEditing = std::function<bool()>;

    struct Range
    {
        int start = 0;
        int length = 0;
    };

    explicit TextView(QWidget *parent = nullptr);
    ~TextView() override;

    void setShouldChangeText(ShouldChange hook);
    void setShouldBeginEditing(ShouldBeginEditing hook);

    // The plain text (line breaks as "\n", an inline image as U+FFFC).
    QString text() const;
    void setText(const QString &text);
    // Inserts at the caret, replacing the selection, as code.
    void insertText(const QString &text);
    // The keyboard's delete key: a user edit.
    void deleteBackward();

    Range selectedRange() const;
    void setSelectedRange(const Range &range);

    EdgeInsets textContainerInset() const;
    void setTextContainerInset(const EdgeInsets &insets);
    // Extra room at both ends of every line.
    double lineFragmentPadding() const;
    void setLineFragmentPadding(double padding);

    bool isEditable() const;
    void setEditable(bool editable);
    void setTextColor(const QColor &color);

Q_SIGNALS:
    void textDidChange();
    void didBeginEditing();
    void didEndEditing();

protected:
    bool event(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void onTextChanged();
    void snapshot();
    void applyFrameMargins();

    ShouldChange m_hook;
    ShouldBeginEditing m_shouldBegin;
    std::unique_ptr<QTextDocument> m_accepted;
    QString m_acceptedText;
    int m_acceptedCursor = 0;
    int m_userScope = 0;
    bool m_restoring = false;
    EdgeInsets m_inset = EdgeInsets(8, 0, 8, 0);
    double m_padding = 5;
};

} // namespace ZantoPlatform
