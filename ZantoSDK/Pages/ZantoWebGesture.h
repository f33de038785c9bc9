#pragma once

#include <QtCore/QObject>

// The user's own primary clicks, taps and Enter or Space keys on a web
// page: one of them lets the page open one screen, one window or one
// outside address, for a short while. Watches the page view and every
// widget put in it; a right or middle click is no gesture.
//
// The view cannot tell where in the page a click landed: the top
// document's own world says when it saw one itself (not in a child frame).
class ZantoWebGesture : public QObject
{
public:
    explicit ZantoWebGesture(QObject *parent);

    // Watches `widget` and its widgets, those to come included.
    void watch(QObject *widget);
    // The top document saw a primary click or an Enter or Space key.
    void seenByDocument();
    // Whether a gesture came just before; used up.
    bool take();
    // The same, when the top document itself saw it too.
    bool takeInDocument();
    // What came before belongs to what came before (another document).
    // What the new document itself saw still counts for it: its word may
    // come after it was told to the screen.
    void forget();

    // How many gestures the view has seen in all: a page's dialogs in a row
    // are those with no gesture between them.
    quint64 inputs() const { return m_inputs; }

    // How long a gesture counts.
    static constexpr qint64 kWindowMs = 5000;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    qint64 m_lastMs = -1;
    qint64 m_documentMs = -1;
    qint64 m_forgottenMs = -1;
    quint64 m_inputs = 0;
};
