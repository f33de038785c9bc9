#pragma once

#include "Platform/UIKit/TextEditRange.h"

#include <QtGui/QImage>
#include <QtWidgets/QLineEdit>

#include <functional>

class QAction;

namespace ZantoPlatform {

// A one-line text field whose should-change hook sees every edit a user
// makes (typing, input method, paste, drop, cut, undo and redo) before the
// field reports it; text set by code does not pass the hook. A refused edit
// leaves the text, the caret and the selection as they were (and clears the
// undo history). Listen to editingChanged (accepted user edits) rather than
// textChanged/textEdited, which also see refused edits.
class TextField : public QLineEdit
{
    Q_OBJECT
public:
    // Answers false to refuse the edit.
    using ShouldChange = std::function<bool(const TextEditRange &edit)>;
    enum class ClearButtonMode { Never, WhileEditing, UnlessEditing, Always };

    explicit TextField(QWidget *parent = nullptr);

    void setShouldChangeCharacters(ShouldChange hook);

    ClearButtonMode clearButtonMode() const;
    void setClearButtonMode(ClearButtonMode mode);
    // The image of the clear button (a default cross without one).
    void setClearButtonImage(const QImage &image);
    QAction *clearButtonAction() const;

    void setTextColor(const QColor &color);

Q_SIGNALS:
    void editingChanged(const QString &text);
    void editingDidBegin();
    void editingDidEnd();

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void onEdited(const QString &text);
    void updateClearButton();

    ShouldChange m_hook;
    QString m_accepted;
    int m_acceptedCursor = 0;
    int m_acceptedSelStart = -1;
    int m_acceptedSelLength = 0;
    bool m_restoring = false;
    ClearButtonMode m_clearMode = ClearButtonMode::Never;
    QAction *m_clearAction = nullptr;
};

} // namespace ZantoPlatform
