#pragma once

#include <QtGui/QAccessible>
#include <QtWidgets/QAccessibleWidget>

class ZantoPdfPreviewView;

// A PDF preview for screen readers: a read-only document named by its file
// (the view's accessible name), described by the position ("第 2 页，共 10
// 页"), whose text is the current page's. A reader's review of it reads
// that page; scrolling on brings the next one.
class ZantoPdfPreviewAccessible : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit ZantoPdfPreviewAccessible(ZantoPdfPreviewView *view);

    // Installs the factory that serves ZantoPdfPreviewView (once).
    static void install();

    void *interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text type) const override;
    // The pages are drawn, not widgets: nothing inside to walk.
    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;

    // QAccessibleTextInterface: the current page's text, read-only, no caret.
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

private:
    ZantoPdfPreviewView *view() const;
    QString pageText() const;
};
