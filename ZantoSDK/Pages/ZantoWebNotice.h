#pragma once

#include "Pages/ZantoWebPage.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QUrl>

#include <functional>

class QFrame;
class QLabel;
class QPushButton;
class QWidget;

// What a web screen tells its user about its page, drawn inside the screen
// over the top of the page: the page's script dialogs (answered already,
// see ZantoWebPage), each naming the page's origin, and the screen's own
// word (a page changed behind the user's back). Never modal: the screen's
// back, Esc and the notice's own button close it, and it goes with the
// screen. One notice at a time; a newer one replaces the shown one.
//
// A page gets at most kDialogsInARow dialogs in a row (with no click or key
// of the user's on the page between them); then one notice says the rest
// are blocked, and they are only counted until the user acts on the page.
class ZantoWebNotice : public QObject
{
public:
    using Dialog = ZantoWebPage::ScriptDialog;
    // `inputs`: how many gestures the user has made on the page so far.
    ZantoWebNotice(std::function<quint64()> inputs, QObject *parent);
    ~ZantoWebNotice() override;

    // Where notices show (the screen's view); below `top` in it.
    void setHost(QWidget *host);
    void setTop(int top);
    void layout();

    // A page's script dialog, already answered.
    void scriptDialog(Dialog kind, const QUrl &origin, const QString &message);
    // The screen's own word.
    void tell(const QString &title, const QString &text);

    bool isShown() const;
    // Closes the shown notice; false when none shows.
    bool close();
    // The notice's frame (null before the first one), for tests and readers.
    QWidget *view() const;
    // How a page's origin is named in a notice: scheme, host (as the
    // network spells it: a look-alike letter shows as what it is) and port.
    static QString originText(const QUrl &origin);

    static constexpr int kDialogsInARow = 3;
    // What a notice shows of a page's text at most.
    static constexpr qsizetype kMaxShownText = 500;

private:
    void show(const QString &title, const QString &text);
    void build();

    std::function<quint64()> m_inputs;
    QPointer<QWidget> m_host;
    int m_top = 0;
    QPointer<QFrame> m_frame;
    QPointer<QLabel> m_title;
    QPointer<QLabel> m_text;
    QPointer<QPushButton> m_button;
    QPointer<QWidget> m_focusBefore;
    // The run of dialogs with no gesture between them.
    quint64 m_runInputs = 0;
    int m_inRun = 0;
};
