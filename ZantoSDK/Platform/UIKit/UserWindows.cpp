/*
 * Keeps a process-wide list of windows, each held by a QPointer together with an optional close
 * callback. track() adds or updates an entry, and closeAll() empties the list before closing every
 * entry that still exists, in reverse order of tracking.
 */
#include "Platform/UIKit/UserWindows.h"

#include "Platform/PlatformLog.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace ZantoPlatform {

namespace {

struct Tracked
{
    QPointer<QWidget> window;
    std::function<void()> close;
};

QList<Tracked> &tracked()
{
    static QList<Tracked> list;
    return list;
}

void prune()
{
    // Entries whose window was destroyed are dropped, so the list never grows with dead windows.
    tracked().removeIf([](const Tracked &t) { return t.window.isNull(); });
}

} // namespace

void UserWindows::track(QWidget *window, std::function<void()> close)
{
    if (!window)
        return;
    prune();
    QList<Tracked> &list = tracked();
    // Tracking the same window again only replaces its close callback, and its place in the order
    // is kept.
    const auto same = std::find_if(list.begin(), list.end(), [window](const Tracked &t) { return t.window == window; });
    if (same != list.end()) {
        same->close = std::move(close);
        return;
    }
    list.append({window, std::move(close)});
}

void UserWindows::closeAll()
{
    // Closing one may open or close others (a menu's own close, a dialog
    // handing the focus back): work on what was open when this began.
    QList<Tracked> open = std::exchange(tracked(), {});
    // Entries are appended, so reversing the list closes the newest first.
    std::reverse(open.begin(), open.end());
    int closed = 0;
    for (const Tracked &t : std::as_const(open)) {
        // A window may be deleted by an earlier close in this loop, and such an entry is skipped.
        if (!t.window)
            continue;
        ++closed;
        if (t.close)
            t.close();
        else
            t.window->close();
    }
    if (closed > 0)
        ZPLOG_DEBUG(u"closed %1 window(s) of the user"_s.arg(closed));
}

} // namespace ZantoPlatform
