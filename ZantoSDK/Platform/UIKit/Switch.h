#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QAbstractButton>

namespace ZantoPlatform {

// An on/off switch. Screens set its state from stored data with setOn(),
// which reports nothing; a user's tap flips it and emits valueChanged (and
// clicked). Act on valueChanged or clicked, never on toggled: toggled also
// fires for states set by code. Tab reaches it; Space and Return flip it.
class Switch : public QAbstractButton
{
    Q_OBJECT
public:
    explicit Switch(QWidget *parent = nullptr);

    bool isOn() const;
    void setOn(bool on, bool animated = false);

    QColor onTintColor() const;
    void setOnTintColor(const QColor &color);

    QSize sizeHint() const override;

Q_SIGNALS:
    void valueChanged(bool on);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QColor m_onTint = QColor(0x4c, 0xd9, 0x64);
};

} // namespace ZantoPlatform
