#pragma once

#include <QtWidgets/QWidget>

// A channel the user opens: a row of the channel table or a module of the
// grid. A Tab stop that Return, Enter or Space opens, ringed while it has
// the focus; the arrows move to the tile before or after it; a screen
// reader hears a button named by what the tile shows.
class ChannelTile : public QWidget
{
    Q_OBJECT
public:
    explicit ChannelTile(QWidget *parent = nullptr);

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    // The shown tile beside this one among its siblings, or nullptr.
    ChannelTile *neighbour(bool next) const;
};
