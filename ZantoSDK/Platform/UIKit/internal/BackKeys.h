#pragma once

#include <QtCore/QObject>

namespace ZantoPlatform {

class ViewController;

// Esc and Alt+Left (the desktop's back keys) go back one screen: Esc that
// no widget under the focus took, reaching a window, and Alt+Left wherever
// the focus is, are offered to the screen in front in that window (the top of the navigation stacks, above
// them what is presented), through ViewController::backKeyPressed; a shown
// row menu closes first, an alert keeps its keys. One watcher serves the
// application; windows install it.
class BackKeys : public QObject
{
public:
    static void install();

    // The screen the user sees in front of `root`'s hierarchy.
    static ViewController *frontScreen(ViewController *root);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit BackKeys(QObject *parent);
};

} // namespace ZantoPlatform
