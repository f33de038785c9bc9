#pragma once

#include <QtCore/QObject>

#include <functional>

class QWidget;

namespace ZantoPlatform {

// Keeps taps off the screens below a navigation's top while it changes: a
// press (mouse or touch) on a widget that `covered` answers for is
// swallowed with the rest of its gesture, while `active` answers true.
// `covered` also learns whether the press is the second of a double click.
// It watches the application only between arm() and the first input after
// it went inactive.
class NavigationTapGate : public QObject
{
public:
    using Covered = std::function<bool(QWidget *widget, bool secondClick)>;
    NavigationTapGate(QObject *parent, std::function<bool()> active, Covered covered);
    ~NavigationTapGate() override;

    // Starts watching; watches first even if others came after.
    void arm();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void disarm();

    std::function<bool()> m_active;
    Covered m_covered;
    bool m_armed = false;
    bool m_swallowing = false;      // a mouse press was swallowed
    bool m_touchSwallowing = false; // a touch begin was swallowed
};

} // namespace ZantoPlatform
