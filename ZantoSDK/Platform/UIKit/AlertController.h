#pragma once

#include "Platform/UIKit/AlertAction.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

class QKeyEvent;
class QPushButton;
class QVBoxLayout;

namespace ZantoPlatform {

class ViewController;

// An alert (a centred box with title, message and buttons) or an action
// sheet (buttons at the bottom, the cancel button apart), drawn over the
// whole window that contains the host widget and above every presented
// screen. A tap on a button closes it, runs the action's handler and emits
// buttonClicked with the button's index (the order of addAction; add the
// cancel button first for the classic index 0 = cancel). Tests find open
// alerts with visibleAlerts() and answer them with tapButton().
class AlertController : public QWidget
{
    Q_OBJECT
public:
    enum class Style { Alert, ActionSheet };

    // `host`: any widget of the window to cover (the key window when
    // nullptr). The alert belongs to that window and deletes itself when
    // answered.
    AlertController(QWidget *host, const QString &title, const QString &message, Style style = Style::Alert);
    ~AlertController() override;

    static AlertController *alert(ViewController *from, const QString &title, const QString &message,
                                  Style style = Style::Alert);

    void addAction(const AlertAction &action);
    void addAction(const QString &title, AlertAction::Style style = AlertAction::Style::Default,
                   std::function<void()> handler = {});

    QString title() const;
    QString message() const;
    Style style() const;
    QStringList buttonTitles() const;
    int tag() const;
    void setTag(int tag);
    bool isOpen() const;

    void present();
    // Closes without running any action (the cancel action of a sheet when
    // the dimmed area is tapped is tapButton()).
    void dismiss();
    // As if the user tapped button `index` / the button titled `title`.
    bool tapButton(int index);
    bool tapButton(const QString &title);

    static QList<AlertController *> visibleAlerts();

Q_SIGNALS:
    void buttonClicked(int index);
    void closed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void rebuild();
    void layoutBox();
    int escapeIndex() const;
    // The action whose button has the focus when the alert opens; -1: none.
    int startIndex() const;
    bool escapePressed(QKeyEvent *event);
    void closeAndRefocus();

    QString m_title;
    QString m_message;
    Style m_style;
    QList<AlertAction> m_actions;
    int m_tag = 0;
    bool m_open = false;
    QWidget *m_box = nullptr;
    QWidget *m_cancelBox = nullptr;
    QHash<int, QPushButton *> m_buttons; // by action index
    QPointer<QWidget> m_focusBefore;
};

} // namespace ZantoPlatform
