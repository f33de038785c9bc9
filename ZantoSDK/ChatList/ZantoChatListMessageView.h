#pragma once

#include <QtWidgets/QWidget>

#include <memory>

class ZantoTextLayout;

// The last message of a row: one line of text with emoji images, laid out
// once per text and width (layouts are shared between rows through a small
// cache) and drawn vertically centred.
class ZantoChatListMessageView : public QWidget
{
    Q_OBJECT
public:
    explicit ZantoChatListMessageView(QWidget *parent = nullptr);
    ~ZantoChatListMessageView() override;

    // Lays `text` out in a box `width` wide (13 pt, "#888888", one row,
    // no address or phone detection).
    void setText(const QString &text, double width);
    // Shows nothing (no layout is made for it).
    void clear();
    QString text() const { return m_text; }
    std::shared_ptr<const ZantoTextLayout> textLayout() const { return m_layout; }

    // Layouts built since start (the cache's misses), for tests.
    static int layoutCount();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    std::shared_ptr<const ZantoTextLayout> m_layout;
};
