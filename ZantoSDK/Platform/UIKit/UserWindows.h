#pragma once

#include <functional>

class QWidget;

namespace ZantoPlatform {

// The windows and overlays the component opens for its signed-in user:
// pickers and file dialogs, alerts and sheets, menus, the picture viewer.
// They belong to no screen (they lie over the host's window, some of them
// window-modal), so closing the user's screens leaves them open. A session's
// end closes them all: nothing of one user stays over the next one's window
// or answers for the first one later. GUI thread only.
class UserWindows
{
public:
    // `window` is closed at the next closeAll() unless it is gone before.
    // `close` closes it as the user's cancel would; by default
    // QWidget::close(). Tracking a window twice keeps one entry.
    static void track(QWidget *window, std::function<void()> close = {});
    // Closes every tracked window that is still there, newest first. A
    // window opened while they close waits for the next call.
    static void closeAll();
};

} // namespace ZantoPlatform
