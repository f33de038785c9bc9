#pragma once

#include <QtCore/QObject>

// The user's own clicks, taps and Enter or Space keys on a web page: one of
// them lets the page open one screen, one window or one outside address,
// for a short while. Watches the page view and every widget put in it.
class ZantoWebGesture : public QObject
{
public:
    explicit ZantoWebGesture(QObject *parent);

    // Watches `widget` and its widgets, those to come included.
    void watch(QObject *widget);
    // Whether a gesture came just before; used up.
    bool take();
    // What came before belongs to what came before (another document).
    void forget() { m_lastMs = -1; }

    // How long a gesture counts.
    static constexpr qint64 kWindowMs = 5000;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    qint64 m_lastMs = -1;
};
