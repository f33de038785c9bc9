/*
 * Serves a ZantoPdfPreviewView to screen readers through Qt's accessibility factory. install()
 * registers a factory that builds the accessible object for a preview view. Through
 * interface_cast, that object answers both as a widget and as a text interface. Every text offset
 * refers to the string the view gives for its current page, and that string is fetched again on
 * each call, so a page change shows on the next query. Selection, caret, character geometry and
 * hit testing answer with empty or fixed values.
 */
#include "Widgets/internal/ZantoPdfPreviewAccessible.h"

#include "Widgets/ZantoPdfPreviewView.h"

#include <utility>

namespace {
QAccessibleInterface *pdfPreviewFactory(const QString &className, QObject *object)
{
    // The static_cast below depends on this class-name check. Returning null leaves the object to
    // other factories and to Qt's own handling.
    if (object && className == QLatin1StringView(ZantoPdfPreviewView::staticMetaObject.className()))
        return new ZantoPdfPreviewAccessible(static_cast<ZantoPdfPreviewView *>(object));
    return nullptr;
}
} // namespace

ZantoPdfPreviewAccessible::ZantoPdfPreviewAccessible(ZantoPdfPreviewView *view)
    : QAccessibleWidget(view, QAccessible::Document)
{
}

void ZantoPdfPreviewAccessible::install()
{
    static bool installed = false;
    // std::exchange hands back the old flag and sets it in one step, so only the first call
    // registers the factory.
    if (!std::exchange(installed, true))
        QAccessible::installFactory(pdfPreviewFactory);
}

ZantoPdfPreviewView *ZantoPdfPreviewAccessible::view() const
{
    return static_cast<ZantoPdfPreviewView *>(widget());
}

QString ZantoPdfPreviewAccessible::pageText() const
{
    return view()->currentPageText();
}

void *ZantoPdfPreviewAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State ZantoPdfPreviewAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    // The page text can be read but not edited, and it has no caret, which matches the empty
    // selection and cursor methods below.
    state.readOnly = true;
    state.multiLine = true;
    // Busy follows the view's Loading state, while the page text may not be there yet.
    state.busy = view()->state() == ZantoPdfPreviewView::State::Loading;
    return state;
}

QString ZantoPdfPreviewAccessible::text(QAccessible::Text type) const
{
    switch (type) {
    case QAccessible::Name:
        return view()->accessibleName();
    case QAccessible::Description:
        return view()->pagePosition();
    case QAccessible::Value:
        // The page text is served through the text interface, not as a value.
        return QString();
    default:
        return QAccessibleWidget::text(type);
    }
}

int ZantoPdfPreviewAccessible::childCount() const
{
    return 0;
}

QAccessibleInterface *ZantoPdfPreviewAccessible::child(int) const
{
    return nullptr;
}

int ZantoPdfPreviewAccessible::indexOfChild(const QAccessibleInterface *) const
{
    return -1;
}

void ZantoPdfPreviewAccessible::selection(int, int *startOffset, int *endOffset) const
{
    *startOffset = 0;
    *endOffset = 0;
}

int ZantoPdfPreviewAccessible::selectionCount() const
{
    return 0;
}

void ZantoPdfPreviewAccessible::addSelection(int, int) {}

void ZantoPdfPreviewAccessible::removeSelection(int) {}

void ZantoPdfPreviewAccessible::setSelection(int, int, int) {}

int ZantoPdfPreviewAccessible::cursorPosition() const
{
    return 0;
}

void ZantoPdfPreviewAccessible::setCursorPosition(int) {}

QString ZantoPdfPreviewAccessible::text(int startOffset, int endOffset) const
{
    const QString all = pageText();
    // Offsets are clamped to the page text. For a 10-character page, text(3, -1) gives start 3 and
    // end 10, so 7 characters. text(12, 5) clamps start to 10 and end to 10, giving an empty
    // string. An end below the start is raised to the start, which also gives an empty string.
    const int start = std::clamp(startOffset, 0, int(all.size()));
    const int end = endOffset < 0 ? int(all.size()) : std::clamp(endOffset, start, int(all.size()));
    return all.mid(start, end - start);
}

int ZantoPdfPreviewAccessible::characterCount() const
{
    // The count is taken in the same UTF-16 units as the offsets in text(), from a fresh copy of
    // the page text.
    return int(pageText().size());
}

QRect ZantoPdfPreviewAccessible::characterRect(int) const
{
    return QRect();
}

int ZantoPdfPreviewAccessible::offsetAtPoint(const QPoint &) const
{
    return -1;
}

void ZantoPdfPreviewAccessible::scrollToSubstring(int, int) {}

QString ZantoPdfPreviewAccessible::attributes(int, int *startOffset, int *endOffset) const
{
    *startOffset = 0;
    *endOffset = characterCount();
    // The whole page is one run with no attributes, so the run spans 0 to the character count
    // whatever offset is asked.
    return QString();
}
