/*
 * Keyboard helpers shared by the controls: tests for activation keys, a painter for the focus
 * ring, and a Tab order. The order is built by collecting the reachable widgets under a scope and
 * grouping them into lines by position. nextInReadingOrder rebuilds that order on every call and
 * steps through it, wrapping at the ends.
 */
#include "Platform/UIKit/internal/KeyboardFocus.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

#include <algorithm>

namespace ZantoPlatform::KeyboardFocus {

namespace {
const QColor kRingColor(0x20, 0x7a, 0xf0);

bool reachable(const QWidget *w)
{
    // A widget that passes its focus to a proxy is not a stop itself. Zero-sized and
    // mouse-transparent widgets are left out too.
    return (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !w->focusProxy() && w->isVisible()
        && w->isEnabled() && !w->testAttribute(Qt::WA_TransparentForMouseEvents) && w->width() > 0 && w->height() > 0;
}

void collect(QWidget *parent, QList<QWidget *> *out)
{
    const QObjectList &children = parent->children();
    for (QObject *o : children) {
        if (!o->isWidgetType())
            continue;
        auto *w = static_cast<QWidget *>(o);
        // A hidden widget or a separate window is skipped together with its whole subtree. A
        // reachable widget's children are still searched, after the widget itself.
        if (w->isWindow() || !w->isVisible())
            continue;
        if (reachable(w))
            out->append(w);
        collect(w, out);
    }
}
} // namespace

bool isActivationKey(const QKeyEvent *event)
{
    // The keypad flag is masked out so that keypad Enter counts as Enter.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && mods == Qt::NoModifier;
}

bool clickOnActivationKey(QAbstractButton *button, const QKeyEvent *event)
{
    // A held key does not click again.
    if (!isActivationKey(event) || event->isAutoRepeat())
        return false;
    button->click();
    return true;
}

void paintFocusRing(QPainter *painter, const QWidget *widget, const QRectF &rect, double radius)
{
    if (!widget->hasFocus())
        return;
    painter->save();
    // Clipping is turned off so the ring shows even where the current clip would cut it. save and
    // restore keep these settings from reaching the caller.
    painter->setClipping(false);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(kRingColor, 2));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(rect.adjusted(1, 1, -1, -1), radius, radius);
    painter->restore();
}

QList<QWidget *> readingOrder(QWidget *scope)
{
    QList<QWidget *> widgets;
    if (!scope)
        return widgets;
    collect(scope, &widgets);
    struct Placed
    {
        QWidget *widget;
        QRect rect;
    };
    std::vector<Placed> placed;
    placed.reserve(size_t(widgets.size()));
    for (QWidget *w : widgets)
        placed.push_back({w, QRect(w->mapTo(scope, QPoint(0, 0)), w->size())});
    // A stable sort keeps tree order for widgets with equal tops.
    std::stable_sort(placed.begin(), placed.end(),
                     [](const Placed &a, const Placed &b) { return a.rect.top() < b.rect.top(); });
    // A widget whose middle lies above the bottom of the line's first widget
    // reads on that line. A stop that holds others (a list with buttons in
    // its rows) is a line of its own: what it holds reads after it, by its
    // own lines.
    const auto holdsOthers = [&widgets](const QWidget *w) {
        return std::any_of(widgets.cbegin(), widgets.cend(),
                           [w](const QWidget *other) { return other != w && w->isAncestorOf(other); });
    };
    QList<QWidget *> ordered;
    size_t start = 0;
    while (start < placed.size()) {
        size_t end = start + 1;
        // Take a first widget at top 10 with height 30 (bottom 39). A widget at top 20 with height
        // 20 (centre 29) joins its line, while one at top 35 with height 20 (centre 44) starts the
        // next line. When the line bottom is the holder's top, only a widget centred at or above
        // that top can join.
        const int lineBottom = holdsOthers(placed[start].widget) ? placed[start].rect.top() : placed[start].rect.bottom();
        while (end < placed.size() && placed[end].rect.center().y() <= lineBottom)
            ++end;
        // Within a line, widgets go left to right, and ties keep their vertical order.
        std::stable_sort(placed.begin() + qsizetype(start), placed.begin() + qsizetype(end),
                         [](const Placed &a, const Placed &b) { return a.rect.left() < b.rect.left(); });
        for (size_t i = start; i < end; ++i)
            ordered.append(placed[i].widget);
        start = end;
    }
    return ordered;
}

QWidget *nextInReadingOrder(QWidget *scope, QWidget *from, bool forward)
{
    const QList<QWidget *> chain = readingOrder(scope);
    if (chain.isEmpty())
        return nullptr;
    // The focus may sit in a widget's proxy target or inside a compound
    // widget: find the chain member that holds it.
    qsizetype at = -1;
    // Walks up from the focused widget and stops at the scope.
    for (QWidget *w = from; w && at < 0 && w != scope; w = w->parentWidget())
        at = chain.indexOf(w);
    if (at < 0)
        return forward ? chain.first() : chain.last();
    const qsizetype n = chain.size();
    // Adding n - 1 steps back one place with wrap-around. With n = 5, going back from 0 gives 4,
    // and going forward from 4 gives 0.
    return chain.at((at + (forward ? 1 : n - 1)) % n);
}

} // namespace ZantoPlatform::KeyboardFocus
