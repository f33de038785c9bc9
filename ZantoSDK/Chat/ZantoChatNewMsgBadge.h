#pragma once

#include <QtWidgets/QWidget>

#include <functional>

// The badge over the conversation that counts new messages arriving while
// the reader is further up. It draws its own bubble: the count on top and a
// small chevron under it, so neither covers the other at any scale. A tap
// (press and release inside) runs the tap block.
class ZantoChatNewMsgBadge : public QWidget
{
    Q_OBJECT
public:
    explicit ZantoChatNewMsgBadge(QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);

    std::function<void()> tapBlock;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString m_text;
    bool m_pressed = false;
};
