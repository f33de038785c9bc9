#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

class QLabel;

// The conversation's title in the navigation bar: the name on one line,
// centred and elided to the width the bar gives, with a mark before it (the
// login wheel) and one after it (the muted sign) that follow the text. The
// marks' room is kept on both sides, so the text stays centred.
class ZantoChatTitleView : public QWidget
{
    Q_OBJECT
public:
    // `leading` and `trailing` are taken as children, at the size they have.
    ZantoChatTitleView(const QString &title, QWidget *leading, QWidget *trailing, QWidget *parent = nullptr);

    QLabel *label() const { return m_label; }

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    int sideRoom() const;
    void layoutTitle();

    QString m_title;
    QLabel *m_label = nullptr;
    QPointer<QWidget> m_leading;
    QPointer<QWidget> m_trailing;
};
